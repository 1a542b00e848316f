#include "render/text_shaders.h"

#include "render/gl_entry_points.h"

// "coord" as in the cross-fade: high precision for the atlas coordinate where the ES
// fragment stage has it, nothing in GLSL 1.10.
#define TEXT_FRAGMENT_BODY                                                 \
  "varying coord vec2 tcoord;\n"                                           \
  "uniform sampler2D atlas;\n"                                             \
  "uniform coord vec4 glyph;\n"                                            \
  "uniform vec4 colour;\n"                                                 \
  "void main()\n"                                                          \
  "{\n"                                                                    \
  "  float coverage = texture2D(atlas, glyph.xy + tcoord * glyph.zw).r;\n" \
  "  gl_FragColor = vec4(colour.rgb, colour.a * coverage);\n"              \
  "}\n"

const char text_fragment_source[] = "#define coord\n" TEXT_FRAGMENT_BODY;

const char text_es_fragment_source[] =
    "precision mediump float;\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "#define coord highp\n"
    "#else\n"
    "#define coord mediump\n"
    "#endif\n" TEXT_FRAGMENT_BODY;

#undef TEXT_FRAGMENT_BODY

const char* text_fragment_source_for_context() {
  return gl_path == gl_path_es ? text_es_fragment_source : text_fragment_source;
}
