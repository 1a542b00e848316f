// The demo's picture: the renderer resources of the start-up (the show's image textures, the
// quad and the shader program) and the drawing of one frame of the slideshow. The demo and
// the capture tool both draw through these, so that a captured frame is the demo's frame.
#pragma once

#include <cstdint>

#include "app/image_table.h"
#include "app/show.h"
#include "app/time_line.h"

struct Thread;
struct QuadMesh;
struct ShaderProgram;

// The images' decoding and resampling need no GL: worker threads do them ahead of the window
// and its context, each taking every worker_count-th image of the table.
struct ImageWorker {
  ImageEntry* images;
  int32_t image_count;
  int32_t first_image;
  int32_t image_stride;
};

// At most image_table_size workers.
struct ImagePreparation {
  Thread* threads[image_table_size];
  ImageWorker workers[image_table_size];
  int32_t worker_count;
  ImageEntry* images;  // the table the workers fill
  int32_t image_count;
};

// Starts up to processor_count workers (at most one per image) through the platform's thread
// entries in thread_platform (thread/thread.h); none where there are none. Each puts a decoded
// image, resampled to 512 × 512 with nearest filtering chosen, into its entry's image_texture.
void scene_prepare_images(ImagePreparation& preparation, int32_t processor_count,
                          ImageEntry* images = image_table, int32_t image_count = image_table_size);

// Waits for the workers, then releases the textures they made: for a start-up that stops
// before scene_create.
void scene_drop_images(ImagePreparation& preparation);

struct Scene {
  ImageEntry* images;  // the table whose textures the scene holds
  int32_t image_count;
  QuadMesh* quad;
  ShaderProgram* program;
  ShaderProgram* crossfade_program;  // the two pictures of a cross-fade at once; null: none
  // How the pictures meet the drawable, and the drawable's size, which a host whose
  // drawable changes size keeps up to date. scene_create makes the screen the whole
  // drawable with every picture stretched over it.
  ShowScreen screen;
  int32_t drawable_width;
  int32_t drawable_height;
  int32_t max_viewport_width;  // the context's largest viewport
  int32_t max_viewport_height;
};

// With the GL context current and renderer_init done: decodes each image of the table,
// resamples it to 512 × 512 and uploads it with nearest filtering into the entry's texture
// (waiting for the workers of preparation, when given, and doing what they did not do; the
// uploads go in table order on the calling thread),
// sets up the full-screen quad and builds the flash shader program, its logs on the
// console. An image that fails to decode is still uploaded, empty, and draws black; a
// program that fails to build leaves its logs and draws with whatever it made. Ends the
// process with code 1 when there is no memory for a record.
Scene scene_create(ImagePreparation* preparation = nullptr, ImageEntry* images = image_table,
                   int32_t image_count = image_table_size);

// Builds the cross-fade's program (its logs on the console) for a show whose time line
// cross-fades; without it a cross-fade's frames show the new picture alone. A show without one
// builds no more programs than ours, and prints no more logs.
void scene_add_crossfade(Scene& scene);

// One frame of the slideshow, short of presenting it: clears the drawable to black, binds the
// chosen image's texture on unit 0, uses the program with its sampler on unit 0, the flash
// level and the fade, draws the quad over the picture's box (app/screen_layout.h; what falls
// outside the screen cut off by the scissor test) and unbinds it all again. It leaves the
// viewport on that box and the scissor test off. Within a cross-fade (a previous image and a
// level below 1) it draws both pictures at once over the screen with the cross-fade program,
// the one it fades from on unit 0 and the other on unit 1, and leaves the viewport on the
// screen.
void scene_draw(const Scene& scene, FrameChoice choice);

// Releases the scene's textures and makes those of another table in their place, as
// scene_create does; the quad and the program stay. For a host that shows an edited show.
void scene_replace_images(Scene& scene, ImagePreparation* preparation, ImageEntry* images,
                          int32_t image_count);

// Releases the textures (the table's entries become null again), the quad and the program
// record. The GL program and shaders go with the context.
void scene_release(Scene& scene);
