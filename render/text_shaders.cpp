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

// The outline: the glyph's coverage spread by the largest of it at the fragment, on a circle
// of the outline's radius and on one of half of it, 16 ways round. The glyph's box in the
// atlas ends where its neighbours' begin, so what lies beyond it counts as nothing.
#define TEXT_OUTLINE_FRAGMENT_BODY                                                   \
  "varying coord vec2 tcoord;\n"                                                     \
  "uniform sampler2D atlas;\n"                                                       \
  "uniform coord vec4 glyph;\n"                                                      \
  "uniform coord vec2 spread;\n"                                                     \
  "uniform vec4 colour;\n"                                                           \
  "float covered(coord vec2 at)\n"                                                   \
  "{\n"                                                                              \
  "  coord vec2 inside = step(vec2(0.0), at) * step(at, vec2(1.0));\n"               \
  "  coord vec2 texel = glyph.xy + clamp(at, 0.0, 1.0) * glyph.zw;\n"                \
  "  return inside.x * inside.y * texture2D(atlas, texel).r;\n"                      \
  "}\n"                                                                              \
  "void main()\n"                                                                    \
  "{\n"                                                                              \
  "  coord vec2 at = tcoord * (1.0 + 2.0 * spread) - spread;\n"                      \
  "  float coverage = covered(at);\n"                                                \
  "  for (int i = 0; i < 16; ++i) {\n"                                               \
  "    coord float angle = float(i) * 0.39269908;\n"                                 \
  "    coord vec2 way = vec2(cos(angle), sin(angle)) * spread;\n"                    \
  "    coverage = max(coverage, max(covered(at + way), covered(at + 0.5 * way)));\n" \
  "  }\n"                                                                            \
  "  gl_FragColor = vec4(colour.rgb, colour.a * coverage);\n"                        \
  "}\n"

#define ES_PRECISION                    \
  "precision mediump float;\n"          \
  "#ifdef GL_FRAGMENT_PRECISION_HIGH\n" \
  "#define coord highp\n"               \
  "#else\n"                             \
  "#define coord mediump\n"             \
  "#endif\n"

const char text_fragment_source[] = "#define coord\n" TEXT_FRAGMENT_BODY;
const char text_es_fragment_source[] = ES_PRECISION TEXT_FRAGMENT_BODY;
const char text_outline_fragment_source[] = "#define coord\n" TEXT_OUTLINE_FRAGMENT_BODY;
const char text_outline_es_fragment_source[] = ES_PRECISION TEXT_OUTLINE_FRAGMENT_BODY;

#undef ES_PRECISION
#undef TEXT_OUTLINE_FRAGMENT_BODY
#undef TEXT_FRAGMENT_BODY

const char* text_fragment_source_for_context() {
  return gl_path == gl_path_es ? text_es_fragment_source : text_fragment_source;
}

const char* text_outline_fragment_source_for_context() {
  return gl_path == gl_path_es ? text_outline_es_fragment_source : text_outline_fragment_source;
}
