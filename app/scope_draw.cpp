/*
 * Uploads a frame's channel values as a texture with one row per channel, then has the scope
 * program draw the quad once for each shown channel, with the viewport set to that channel's box.
 * The boxes and label texts come from the scope layout, and the labels go through the text
 * renderer after all the lines. Creation makes the texture, the upload buffer and the program
 * together or leaves all three null, and drawing tests the program alone to know whether the rest
 * exist. The progress line needs none of them, so it is drawn even for layers without scopes.
 */
#include "app/scope_draw.h"

#include <cstdint>
#include <cstdlib>

#include "app/allocate.h"
#include "app/scope_layout.h"
#include "render/flash_shaders.h"
#include "render/gl_entry_points.h"
#include "render/quad_mesh.h"
#include "render/scope_shaders.h"
#include "render/shader_program.h"

namespace {

// The shown channels of the frame, in order.
int32_t shown_count(const ShowLayers& layers, const ScopeFrame& frame) {
  // Bit c of the mask shows channel c. A mask of binary 1011 gives 3 for a frame of four channels,
  // but 2 for a frame of three, whose missing channel must not claim a box.
  int32_t count = 0;
  for (int32_t c = 0; c < frame.channel_count && c < scope_max_channels; ++c) {
    count += (layers.scope_channels >> c) & 1u;
  }
  return count;
}

void draw_progress(const PixelBox& screen, float progress, float fade_level) {
  const float done = progress < 0.0f ? 0.0f : progress > 1.0f ? 1.0f : progress;
  const int32_t height = screen.height / 180 > 2 ? screen.height / 180 : 2;
  const int32_t width = static_cast<int32_t>(static_cast<float>(screen.width) * done);
  if (width <= 0) return;
  glScissor(screen.x, screen.y, width, height);
  glEnable(GL_SCISSOR_TEST);
  const float grey = 0.8f * fade_level;
  glClearColor(grey, grey, grey, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  // The clear colour is context state, so it goes back to black for later clears that do not set
  // their own.
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

}  // namespace

ScopeRenderer scope_renderer_create(const ShowLayers* layers) {
  ScopeRenderer scopes{layers, 0, nullptr, nullptr};
  // The record still carries the layers here, because scope_draw reads the progress setting from
  // them.
  if (layers == nullptr || layers->scopes == scopes_none) return scopes;
  scopes.upload = static_cast<uint8_t*>(
      allocate_or_exit(static_cast<size_t>(scope_points) * scope_max_channels * 2));
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Each texel holds the two bytes of one value. Linear filtering would blend the high and low
  // bytes separately: halfway between 0x00ff and 0x0100 it would give about half in both, which is
  // no value between the two.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // The rows lie in the buffer with no padding between them, so GL must not round their starts up
  // to a larger alignment. The earlier setting is put back for other uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // This call fixes the texture's size for the most channels a frame can show; scope_draw then
  // replaces rows in place without allocating.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, scope_points, scope_max_channels, 0,
               GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, scopes.upload);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, 0);
  scopes.wave = name;
  scopes.program = static_cast<ShaderProgram*>(allocate_or_exit(sizeof(ShaderProgram)));
  scopes.program->vertex_source = flash_vertex_source_for_context();
  scopes.program->fragment_source = scope_fragment_source_for_context();
  program_build(scopes.program);
  return scopes;
}

void scope_draw(const ScopeRenderer& scopes, const TextRenderer& text, const QuadMesh* quad,
                const PixelBox& screen, const ScopeFrame* frame, float progress, float fade_level) {
  if (scopes.layers == nullptr) return;
  const ShowLayers& layers = *scopes.layers;
  if (layers.progress) draw_progress(screen, progress, fade_level);
  if (scopes.program == nullptr || frame == nullptr) return;
  const int32_t count = shown_count(layers, *frame);
  // Going on with no shown channel would make scope_box divide by zero columns or rows.
  if (count == 0) return;
  const int32_t channels =
      frame->channel_count < scope_max_channels ? frame->channel_count : scope_max_channels;
  const PixelBox area = scope_area(screen, layers);
  // Hidden channels are stored too, so that texture row c is channel c whatever the mask.
  for (int32_t c = 0; c < channels; ++c) {
    const int16_t* values = frame->values + static_cast<size_t>(c) * scope_points;
    uint8_t* row = scopes.upload + static_cast<size_t>(c) * scope_points * 2;
    for (int32_t i = 0; i < scope_points; ++i) {
      // The shift by 32768 makes the signed value unsigned before it is split, high byte first:
      // -32768 becomes 0x00 0x00, 0 becomes 0x80 0x00 and 32767 becomes 0xff 0xff.
      const uint32_t stored = static_cast<uint32_t>(values[i] + 32768);
      row[2 * i] = static_cast<uint8_t>(stored >> 8);
      row[2 * i + 1] = static_cast<uint8_t>(stored & 0xffu);
    }
  }
  const GlEntryPoints& gl = gl_entry_points;
  gl.glActiveTextureARB(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, scopes.wave);
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows from channels upwards keep older contents, and no line below samples them.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, scope_points, channels, GL_LUMINANCE_ALPHA,
                  GL_UNSIGNED_BYTE, scopes.upload);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  program_use(scopes.program);
  const uint32_t program = scopes.program->program_handle;
  gl.glUniform1i(gl.glGetUniformLocation(program, "wave"), 0);
  gl.glUniform1f(gl.glGetUniformLocation(program, "points"), static_cast<float>(scope_points));
  gl.glUniform1f(gl.glGetUniformLocation(program, "level"), fade_level);
  const int32_t row_uniform = gl.glGetUniformLocation(program, "row");
  const int32_t thickness_uniform = gl.glGetUniformLocation(program, "thickness");
  // Counts the shown channels passed so far, so hidden ones leave no gap: with mask 1011, channel
  // 3 goes into box 2.
  int32_t index = 0;
  for (int32_t c = 0; c < channels; ++c) {
    if (((layers.scope_channels >> c) & 1u) == 0) continue;
    const PixelBox box = scope_box(area, layers.scopes, count, index++);
    // The index has already moved on, so skipping an empty box does not shift the boxes after it.
    if (box.width <= 0 || box.height <= 0) continue;
    glViewport(box.x, box.y, box.width, box.height);
    // The middle of the channel's texture row: channel 0 of 32 gives 0.5 / 32 = 0.015625. A
    // coordinate on the edge between rows could pick the neighbour.
    gl.glUniform1f(row_uniform,
                   (static_cast<float>(c) + 0.5f) / static_cast<float>(scope_max_channels));
    // A line about a pixel and a half wide, whatever the box's height.
    gl.glUniform1f(thickness_uniform, 0.75f / static_cast<float>(box.height));
    mesh_draw(quad);
  }
  program_unuse();
  mesh_disable_arrays(quad);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The labels: the channel's number, and the instrument it plays, as the box has room.
  index = 0;
  // A second pass, because text_draw_layer changes the program, the bound texture and the viewport
  // that the lines rely on. It must skip channels exactly as the first pass does, or labels would
  // land in other channels' boxes.
  for (int32_t c = 0; c < channels; ++c) {
    if (((layers.scope_channels >> c) & 1u) == 0) continue;
    const PixelBox box = scope_box(area, layers.scopes, count, index++);
    if (layers.font == nullptr) continue;
    const int32_t instrument = frame->instruments[c];
    const char* name = instrument >= 0 && instrument < layers.instrument_count
                           ? layers.instrument_names[instrument]
                           : "";
    // The label keeps a pointer to this buffer, which therefore has to live until text_draw_layer
    // returns.
    char label_text[scope_label_capacity];
    TextLayer label{};
    if (scope_label(*layers.font, box, c, name, label_text, label)) {
      text_draw_layer(text, quad, label, box, fade_level);
    }
  }
}

// Needs the GL context current while there is a texture. The cleared record makes a second release
// harmless and a later scope_draw return at once.
void scope_renderer_release(ScopeRenderer& scopes) {
  if (scopes.wave != 0) glDeleteTextures(1, &scopes.wave);
  free(scopes.upload);
  free(scopes.program);
  scopes = ScopeRenderer{};
}
