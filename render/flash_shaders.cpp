#include "render/flash_shaders.h"

#include "render/gl_entry_points.h"

// No version directive: GLSL 1.10, for the built-ins ftransform and gl_FragColor.
const char flash_vertex_source[] =
    "varying vec2 tcoord;\n"
    "void main()\n"
    "{\n"
    "  gl_Position = ftransform();\n"
    "  tcoord.x = gl_Vertex.x * 0.5 + 0.5;\n"
    "  tcoord.y = 1.0 - (gl_Vertex.y * 0.5 + 0.5);\n"
    "}\n";

const char flash_fragment_source[] =
    "uniform sampler2D textura;\n"
    "uniform float flashMix;\n"
    "uniform float fadeOut;\n"
    "varying vec2 tcoord;\n"
    "void main()\n"
    "{\n"
    "  vec3 sample = texture2D(textura, vec2(fract(abs(tcoord.x)), fract(abs(tcoord.y)))).rgb;\n"
    "  vec3 inverz = vec3(1.0, 1.0, 1.0) - sample;\n"
    "  float m = clamp(flashMix, 0.0, 1.0);\n"
    "  float lit = 1.0 - clamp(fadeOut, 0.0, 1.0);\n"
    "  gl_FragColor = vec4((inverz * (1.0 - m) + sample * m) * lit, 1.0);\n"
    "}\n";

// GLSL ES 1.00 has no default float precision in the fragment stage; medium carries the
// 8-bit colours and the flash level with room to spare. Not so the image coordinate: a
// 16-bit float (what medium may be) is off by up to a quarter of a texel across 512 texels,
// enough to sample the neighbour, so it is high where the fragment stage has high.
const char flash_es_vertex_source[] =
    "attribute vec3 cai_Vertex;\n"
    "varying vec2 tcoord;\n"
    "void main()\n"
    "{\n"
    "  gl_Position = vec4(cai_Vertex, 1.0);\n"
    "  tcoord.x = cai_Vertex.x * 0.5 + 0.5;\n"
    "  tcoord.y = 1.0 - (cai_Vertex.y * 0.5 + 0.5);\n"
    "}\n";

const char flash_es_fragment_source[] =
    "precision mediump float;\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "varying highp vec2 tcoord;\n"
    "#else\n"
    "varying vec2 tcoord;\n"
    "#endif\n"
    "uniform sampler2D textura;\n"
    "uniform float flashMix;\n"
    "uniform float fadeOut;\n"
    "void main()\n"
    "{\n"
    "  vec3 plain = texture2D(textura, vec2(fract(abs(tcoord.x)), fract(abs(tcoord.y)))).rgb;\n"
    "  vec3 inverz = vec3(1.0, 1.0, 1.0) - plain;\n"
    "  float m = clamp(flashMix, 0.0, 1.0);\n"
    "  float lit = 1.0 - clamp(fadeOut, 0.0, 1.0);\n"
    "  gl_FragColor = vec4((inverz * (1.0 - m) + plain * m) * lit, 1.0);\n"
    "}\n";

// One text for both paths: "coord" is the precision of the picture coordinates, high where
// the ES fragment stage has it, for the reason above, and nothing in GLSL 1.10.
#define CROSSFADE_FRAGMENT_BODY                                                         \
  "varying coord vec2 tcoord;\n"                                                        \
  "uniform sampler2D textura;\n"                                                        \
  "uniform sampler2D texturb;\n"                                                        \
  "uniform coord vec4 boxa;\n"                                                          \
  "uniform coord vec4 boxb;\n"                                                          \
  "uniform float crossMix;\n"                                                           \
  "uniform float flashMix;\n"                                                           \
  "uniform float fadeOut;\n"                                                            \
  "vec3 shown(sampler2D image, coord vec4 box, float m)\n"                              \
  "{\n"                                                                                 \
  "  coord vec2 at = (tcoord - box.xy) / box.zw;\n"                                     \
  "  if (at.x < 0.0 || at.y < 0.0 || at.x >= 1.0 || at.y >= 1.0) return vec3(0.0);\n"   \
  "  vec3 plain = texture2D(image, at).rgb;\n"                                          \
  "  return (vec3(1.0, 1.0, 1.0) - plain) * (1.0 - m) + plain * m;\n"                   \
  "}\n"                                                                                 \
  "void main()\n"                                                                       \
  "{\n"                                                                                 \
  "  float c = clamp(crossMix, 0.0, 1.0);\n"                                            \
  "  float m = clamp(flashMix, 0.0, 1.0);\n"                                            \
  "  float lit = 1.0 - clamp(fadeOut, 0.0, 1.0);\n"                                     \
  "  vec3 mixed = shown(textura, boxa, m) * (1.0 - c) + shown(texturb, boxb, m) * c;\n" \
  "  gl_FragColor = vec4(mixed * lit, 1.0);\n"                                          \
  "}\n"

const char crossfade_fragment_source[] = "#define coord\n" CROSSFADE_FRAGMENT_BODY;

const char crossfade_es_fragment_source[] =
    "precision mediump float;\n"
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "#define coord highp\n"
    "#else\n"
    "#define coord mediump\n"
    "#endif\n" CROSSFADE_FRAGMENT_BODY;

#undef CROSSFADE_FRAGMENT_BODY

const char* flash_vertex_source_for_context() {
  return gl_path == gl_path_es ? flash_es_vertex_source : flash_vertex_source;
}

const char* flash_fragment_source_for_context() {
  return gl_path == gl_path_es ? flash_es_fragment_source : flash_fragment_source;
}

const char* crossfade_fragment_source_for_context() {
  return gl_path == gl_path_es ? crossfade_es_fragment_source : crossfade_fragment_source;
}
