#include "render/renderer_state.h"

#include <cstdio>
#include <cstring>

RendererState renderer_state;

void renderer_init(int32_t width, int32_t height, GlProcLookup lookup) {
  std::memset(&renderer_state, 0, sizeof renderer_state);
  renderer_state.viewport_width = width;
  renderer_state.viewport_height = height;
  renderer_state.field_of_view = 45.0f;
  renderer_state.aspect_ratio = 1.3333334f;
  // The context says what it is made for; without a current one this is the desktop path.
  gl_path = gl_path_of(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  gl_entry_points_load(lookup);
}

const char* renderer_check_context() {
  static char message[256];
  if (const char* name = gl_missing_entry_point()) {
    std::snprintf(message, sizeof message, "the OpenGL function %s is missing", name);
    return message;
  }
  // Without a current context glGetString gives null, reported as no version.
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return gl_context_problem(version, extensions);
}
