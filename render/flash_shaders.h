// The demo's two shaders (GLSL 1.10): the image over the whole viewport, blended with its
// colour inverse by the flash level and darkened by the end's fade.
#pragma once

// Passes the position through the fixed-function transform and derives the image
// coordinate tcoord from it: x -1..1 to 0..1, y 1..-1 to 0..1 so that the top of the
// viewport shows the image's first row.
extern const char flash_vertex_source[];

// Uniforms: textura, the image's sampler; flashMix, the flash level, clamped to 0..1:
// 0 shows the inverse, 1 the plain image, values between blend linearly; fadeOut, clamped
// to 0..1, darkens the result towards black: 0 (a uniform's first value) leaves it as it is,
// exactly, and 1 is black.
extern const char flash_fragment_source[];

// The same two stages in GLSL ES 1.00, for contexts without the fixed-function transform
// (OpenGL ES 2.0, WebGL 1): the position comes in through the attribute cai_Vertex (the
// first of the standard attribute names, so program_build finds its location) and, with the
// identity transform of this system, goes out unchanged.
extern const char flash_es_vertex_source[];
extern const char flash_es_fragment_source[];

// The fragment stage of a cross-fade between two pictures, drawn with the same vertex stage
// over the whole screen. Uniforms: textura and texturb, the picture faded from and the one
// faded to; boxa and boxb, where each lies on the screen (x and y of its top-left corner,
// its width and height, as fractions of the screen's, from its top-left; black outside it);
// crossMix, clamped to 0..1: 0 shows textura's picture alone, 1 texturb's, values between
// blend linearly. flashMix acts on each picture in its box as on a single one, the black
// around it left black, and fadeOut on the blend: where both boxes cover the screen that is
// the flash of the blend, and the bars around a picture stay black through a flash.
extern const char crossfade_fragment_source[];
extern const char crossfade_es_fragment_source[];

// The vertex and the fragment text for the path of the current context (gl_path).
const char* flash_vertex_source_for_context();
const char* flash_fragment_source_for_context();
const char* crossfade_fragment_source_for_context();
