#include "render/flash_shaders.h"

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
    "varying vec2 tcoord;\n"
    "void main()\n"
    "{\n"
    "  vec3 sample = texture2D(textura, vec2(fract(abs(tcoord.x)), fract(abs(tcoord.y)))).rgb;\n"
    "  vec3 inverz = vec3(1.0, 1.0, 1.0) - sample;\n"
    "  float m = clamp(flashMix, 0.0, 1.0);\n"
    "  gl_FragColor = vec4(inverz * (1.0 - m) + sample * m, 1.0);\n"
    "}\n";
