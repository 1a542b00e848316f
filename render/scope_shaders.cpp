#include "render/scope_shaders.h"

#include "render/gl_entry_points.h"

// "coord" as in the cross-fade: high precision where the ES fragment stage has it, for the
// 16-bit values and the column's coordinate; nothing in GLSL 1.10.
#define SCOPE_FRAGMENT_BODY                                                                       \
  "varying coord vec2 tcoord;\n"                                                                  \
  "uniform sampler2D wave;\n"                                                                     \
  "uniform coord float row;\n"                                                                    \
  "uniform coord float points;\n"                                                                 \
  "uniform coord float thickness;\n"                                                              \
  "uniform float level;\n"                                                                        \
  "coord float height_at(coord float column)\n"                                                   \
  "{\n"                                                                                           \
  "  coord vec4 texel = texture2D(wave, vec2((column + 0.5) / points, row));\n"                   \
  "  coord float stored = floor(texel.r * 255.0 + 0.5) * 256.0 + floor(texel.a * 255.0 + 0.5);\n" \
  "  return 0.5 + 0.45 * (stored - 32768.0) / 32768.0;\n"                                         \
  "}\n"                                                                                           \
  "void main()\n"                                                                                 \
  "{\n"                                                                                           \
  "  coord float column = min(floor(tcoord.x * points), points - 1.0);\n"                         \
  "  coord float a = height_at(column);\n"                                                        \
  "  coord float b = height_at(min(column + 1.0, points - 1.0));\n"                               \
  "  coord float y = 1.0 - tcoord.y;\n"                                                           \
  "  if (y < min(a, b) - thickness || y > max(a, b) + thickness) discard;\n"                      \
  "  gl_FragColor = vec4(level, level, level, 1.0);\n"                                            \
  "}\n"

const char scope_fragment_source[] = "#define coord\n" SCOPE_FRAGMENT_BODY;

const char scope_es_fragment_source[] =
    "precision mediump float;\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "#define coord highp\n"
    "#else\n"
    "#define coord mediump\n"
    "#endif\n" SCOPE_FRAGMENT_BODY;

#undef SCOPE_FRAGMENT_BODY

const char* scope_fragment_source_for_context() {
  return gl_path == gl_path_es ? scope_es_fragment_source : scope_fragment_source;
}
