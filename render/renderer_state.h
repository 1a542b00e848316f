// The renderer's process-wide state and its start-up.
#pragma once

#include <cstdint>

#include "render/gl_entry_points.h"

struct ShaderProgram;
struct Texture;

// Texture units whose bound texture is tracked; the demo binds only unit 0.
inline constexpr int bound_texture_count = 8;

struct RendererState {
  // The view as renderer_init records it, for a projection the flat full-screen quad never
  // needs: nothing draws from these four; the renderer's tests read them.
  int32_t viewport_width;  // as given to renderer_init
  int32_t viewport_height;
  float field_of_view;  // vertical, degrees
  float aspect_ratio;
  ShaderProgram* current_program;  // last made current by program_use; null after unuse
  Texture* bound_textures[bound_texture_count];  // by unit; set by texture_bind
};

extern RendererState renderer_state;

// Resets renderer_state, takes gl_path from the current context and loads gl_entry_points
// (and on the ES path gl_es_entry_points) through lookup. Call once, with the GL context
// current, before anything else of the renderer.
void renderer_init(int32_t width, int32_t height, GlProcLookup lookup);

// After renderer_init: null when the current context offers every call the renderer
// makes; otherwise one line telling the user what is missing (valid until the next call).
// Drawing with a context it rejects may call through an empty slot.
const char* renderer_check_context();
