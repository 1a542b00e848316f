#include "app/scene.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/image_table.h"
#include "app/screen_layout.h"
#include "render/flash_shaders.h"
#include "render/gl_entry_points.h"
#include "render/quad_mesh.h"
#include "render/renderer_state.h"
#include "render/shader_program.h"
#include "render/texture.h"
#include "thread/thread.h"

namespace {

constexpr uint32_t texture_size = 512;

// Records are allocated zero-filled and released with free; without memory for a few
// hundred bytes there is nothing sensible left to do.
template <typename Record>
Record* allocate_record() {
  Record* record = static_cast<Record*>(calloc(1, sizeof(Record)));
  if (record == nullptr) {
    fputs("out of memory\n", stderr);
    exit(1);
  }
  return record;
}

// A texture that fails to decode or resample is still uploaded, empty, and draws black.
void prepare_image(ImageEntry& entry, Texture* texture) {
  texture_decode(texture, entry.png_bytes, entry.png_length);
  texture_resample(texture, texture_size, texture_size);
  texture->filter_mode = 0;
  entry.image_texture = texture;
}

uint32_t image_worker_run(void* argument) {
  const ImageWorker& worker = *static_cast<const ImageWorker*>(argument);
  for (int32_t i = worker.first_image; i < worker.image_count; i += worker.image_stride) {
    // Without memory for the record the image is left to scene_create, which ends the
    // process on the main thread if there is still none.
    Texture* texture = static_cast<Texture*>(calloc(1, sizeof(Texture)));
    if (texture != nullptr) prepare_image(worker.images[i], texture);
  }
  return 0;
}

// The preparation whose workers may still run, for the exit below.
ImagePreparation* running_preparation = nullptr;

// After this every image a worker made is in its entry: joining orders the workers' writes
// before what follows.
void image_workers_join(ImagePreparation& preparation) {
  for (int32_t w = 0; w < preparation.worker_count; ++w) {
    if (preparation.threads[w] != nullptr) thread_platform.thread_join(preparation.threads[w]);
    preparation.threads[w] = nullptr;
  }
  preparation.worker_count = 0;
  if (running_preparation == &preparation) running_preparation = nullptr;
}

// The window layer ends the process with exit when the window cannot open, while the workers
// may still be decoding: they are waited for, so that none runs on into the process's teardown.
void image_workers_join_at_exit() {
  if (running_preparation != nullptr) image_workers_join(*running_preparation);
}

// Where the picture lies on the screen, as the cross-fade program takes it: fractions of the
// screen from its top-left corner.
void set_picture_box(uint32_t program, const char* name, const Texture* texture,
                     const PixelBox& room, int32_t fit) {
  const PixelBox box = picture_box(room, texture->image_width, texture->image_height, fit);
  const float width = static_cast<float>(room.width);
  const float height = static_cast<float>(room.height);
  gl_entry_points.glUniform4f(
      gl_entry_points.glGetUniformLocation(program, name),
      static_cast<float>(box.x - room.x) / width,
      static_cast<float>(room.y + room.height - box.y - box.height) / height,
      static_cast<float>(box.width) / width, static_cast<float>(box.height) / height);
}

void set_uniform(uint32_t program, const char* name, float value) {
  gl_entry_points.glUniform1f(gl_entry_points.glGetUniformLocation(program, name), value);
}

void draw_crossfade(const Scene& scene, const FrameChoice& choice, const PixelBox& room) {
  Texture* from = scene.images[choice.previous_image].image_texture;
  Texture* to = scene.images[choice.image_index].image_texture;
  glViewport(room.x, room.y, room.width, room.height);
  texture_bind(from, 0);
  texture_bind(to, 1);
  program_use(scene.crossfade_program);
  const uint32_t program = scene.crossfade_program->program_handle;
  gl_entry_points.glUniform1i(gl_entry_points.glGetUniformLocation(program, "textura"), 0);
  gl_entry_points.glUniform1i(gl_entry_points.glGetUniformLocation(program, "texturb"), 1);
  set_picture_box(program, "boxa", from, room, scene.screen.fit);
  set_picture_box(program, "boxb", to, room, scene.screen.fit);
  set_uniform(program, "crossMix", choice.crossfade_level);
  set_uniform(program, "flashMix", choice.flash_level);
  set_uniform(program, "fadeOut", 1.0f - choice.fade_level);
  mesh_draw(scene.quad);
  // Unit 0 active again last, as the single picture leaves it.
  texture_unbind(to);
  texture_unbind(from);
  program_unuse();
  mesh_disable_arrays(scene.quad);
}

}  // namespace

void scene_prepare_images(ImagePreparation& preparation, int32_t processor_count,
                          ImageEntry* images, int32_t image_count) {
  preparation = ImagePreparation{};
  preparation.images = images;
  preparation.image_count = image_count;
  if (thread_platform.thread_create == nullptr || thread_platform.thread_join == nullptr) return;
  const int32_t count = processor_count < 1                  ? 1
                        : processor_count > image_table_size ? image_table_size
                                                             : processor_count;
  for (int32_t w = 0; w < count; ++w) {
    preparation.workers[w] = ImageWorker{images, image_count, w, count};
    // A worker that cannot start leaves its images to scene_create.
    preparation.threads[w] =
        thread_platform.thread_create(image_worker_run, &preparation.workers[w]);
  }
  preparation.worker_count = count;
  static bool exit_handler_set = false;
  if (!exit_handler_set) exit_handler_set = std::atexit(image_workers_join_at_exit) == 0;
  running_preparation = &preparation;
}

void scene_drop_images(ImagePreparation& preparation) {
  image_workers_join(preparation);
  for (int32_t i = 0; i < preparation.image_count; ++i) {
    texture_release(preparation.images[i].image_texture);
    preparation.images[i].image_texture = nullptr;
  }
}

namespace {

// The uploads of scene_create, for its images and for those that replace them.
void images_upload(ImagePreparation* preparation, ImageEntry* images, int32_t image_count) {
  if (preparation != nullptr) image_workers_join(*preparation);
  for (int32_t i = 0; i < image_count; ++i) {
    ImageEntry& entry = images[i];
    if (entry.image_texture == nullptr) prepare_image(entry, allocate_record<Texture>());
    texture_upload(entry.image_texture);
  }
}

void images_release(Scene& scene) {
  for (int32_t i = 0; i < scene.image_count; ++i) {
    texture_release(scene.images[i].image_texture);
    scene.images[i].image_texture = nullptr;
  }
}

}  // namespace

Scene scene_create(ImagePreparation* preparation, ImageEntry* images, int32_t image_count) {
  images_upload(preparation, images, image_count);

  Scene scene{};
  scene.images = images;
  scene.image_count = image_count;
  scene.quad = allocate_record<QuadMesh>();
  scene.quad->vertices = quad_vertices;
  scene.quad->vertex_value_count = 12;
  scene.quad->texcoords = quad_texcoords;
  scene.quad->indices = quad_indices;
  scene.quad->element_count = 6;
  // On an ES context the quad is drawn from buffers.
  mesh_upload(scene.quad);

  // A failed build leaves its logs on the console; the loop draws with what it made.
  scene.program = allocate_record<ShaderProgram>();
  scene.program->vertex_source = flash_vertex_source_for_context();
  scene.program->fragment_source = flash_fragment_source_for_context();
  program_build(scene.program);
  scene.screen = ShowScreen{picture_stretch, 0, 0, display_desktop, 0, 0};
  scene.drawable_width = renderer_state.viewport_width;
  scene.drawable_height = renderer_state.viewport_height;
  GLint max_viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_viewport);
  scene.max_viewport_width = max_viewport[0];
  scene.max_viewport_height = max_viewport[1];
  return scene;
}

void scene_add_crossfade(Scene& scene) {
  if (scene.crossfade_program != nullptr) return;
  scene.crossfade_program = allocate_record<ShaderProgram>();
  scene.crossfade_program->vertex_source = flash_vertex_source_for_context();
  scene.crossfade_program->fragment_source = crossfade_fragment_source_for_context();
  program_build(scene.crossfade_program);
}

void scene_draw(const Scene& scene, FrameChoice choice) {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  Texture* texture = scene.images[choice.image_index].image_texture;
  const ShowScreen& screen = scene.screen;
  const PixelBox room = screen_box(scene.drawable_width, scene.drawable_height, screen.aspect_width,
                                   screen.aspect_height);
  if (scene.crossfade_program != nullptr && choice.previous_image >= 0 &&
      choice.crossfade_level < 1.0f) {
    draw_crossfade(scene, choice, room);
    return;
  }
  const PixelBox box =
      box_within(texture == nullptr
                     ? room
                     : picture_box(room, texture->image_width, texture->image_height, screen.fit),
                 scene.max_viewport_width, scene.max_viewport_height);
  // A box larger than the screen (a filling picture) is cut at the screen's edges.
  const bool cut = box.width > room.width || box.height > room.height;
  if (cut) {
    glScissor(room.x, room.y, room.width, room.height);
    glEnable(GL_SCISSOR_TEST);
  }
  glViewport(box.x, box.y, box.width, box.height);
  texture_bind(texture, 0);
  program_use(scene.program);
  // Looked up by name in every frame, as the program may have failed to link.
  gl_entry_points.glUniform1i(
      gl_entry_points.glGetUniformLocation(scene.program->program_handle, "textura"), 0);
  gl_entry_points.glUniform1f(
      gl_entry_points.glGetUniformLocation(scene.program->program_handle, "flashMix"),
      choice.flash_level);
  gl_entry_points.glUniform1f(
      gl_entry_points.glGetUniformLocation(scene.program->program_handle, "fadeOut"),
      1.0f - choice.fade_level);
  mesh_draw(scene.quad);
  texture_unbind(texture);
  program_unuse();
  mesh_disable_arrays(scene.quad);
  if (cut) glDisable(GL_SCISSOR_TEST);
}

void scene_replace_images(Scene& scene, ImagePreparation* preparation, ImageEntry* images,
                          int32_t image_count) {
  images_release(scene);
  images_upload(preparation, images, image_count);
  scene.images = images;
  scene.image_count = image_count;
}

void scene_release(Scene& scene) {
  images_release(scene);
  free(scene.quad);
  // The GL program and shaders go with the context.
  free(scene.program);
  free(scene.crossfade_program);
  scene = Scene{};
}
