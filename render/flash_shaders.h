// The demo's two shaders (GLSL 1.10): the image over the whole viewport, blended with its
// colour inverse by the flash level.
#pragma once

// Passes the position through the fixed-function transform and derives the image
// coordinate tcoord from it: x -1..1 to 0..1, y 1..-1 to 0..1 so that the top of the
// viewport shows the image's first row.
extern const char flash_vertex_source[];

// Uniforms: textura, the image's sampler; flashMix, the flash level, clamped to 0..1:
// 0 shows the inverse, 1 the plain image, values between blend linearly.
extern const char flash_fragment_source[];
