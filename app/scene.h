// The demo's picture: the renderer resources of the start-up (the 23 image textures, the
// quad and the shader program) and the drawing of one frame of the slideshow. The demo and
// the capture tool both draw through these, so that a captured frame is the demo's frame.
#pragma once

#include "app/time_line.h"

struct QuadMesh;
struct ShaderProgram;

struct Scene {
  QuadMesh* quad;
  ShaderProgram* program;
};

// With the GL context current and renderer_init done: decodes each image of image_table,
// resamples it to 512 × 512 and uploads it with nearest filtering into the entry's texture,
// sets up the full-screen quad and builds the flash shader program, its logs on the
// console. An image that fails to decode is still uploaded, empty, and draws black; a
// program that fails to build leaves its logs and draws with whatever it made. Ends the
// process with code 1 when there is no memory for a record.
Scene scene_create();

// One frame of the slideshow, short of presenting it: clears to black, binds the chosen
// image's texture on unit 0, uses the program with its sampler on unit 0 and the flash
// level, draws the quad and unbinds it all again.
void scene_draw(const Scene& scene, FrameChoice choice);

// Releases the textures (the table's entries become null again), the quad and the program
// record. The GL program and shaders go with the context.
void scene_release(Scene& scene);
