#include "render/gl_entry_points.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

GlEntryPoints gl_entry_points;

const char* const entry_point_names[gl_entry_point_count] = {
    "glCreateProgram",
    "glCreateShader",
    "glShaderSource",
    "glCompileShader",
    "glAttachShader",
    "glLinkProgram",
    "glUseProgram",
    "glUniform4fv",
    "glUniform1i",
    "glGetUniformLocation",
    "glGetObjectParameterivARB",
    "glGetInfoLogARB",
    "glGetAttribLocation",
    "glUniform1f",
    "glUniform2f",
    "glUniform3f",
    "glUniform4f",
    "glUniformMatrix3fv",
    "glUniformMatrix4fv",
    "glActiveTextureARB",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

// The slots are reached by number as well as by name: the record must be 32 pointer-sized
// slots with nothing in between, and a function address must fit a data pointer (as the
// lookups that return void* already assume).
static_assert(std::is_standard_layout_v<GlEntryPoints>);
static_assert(sizeof(GlEntryPoints) == gl_entry_point_count * sizeof(void*));
static_assert(sizeof(PFNGLCREATEPROGRAMPROC) == sizeof(void*));
static_assert(offsetof(GlEntryPoints, glActiveTextureARB) == 19 * sizeof(void*));
static_assert(offsetof(GlEntryPoints, unnamed) == 20 * sizeof(void*));

static unsigned char* slot_bytes(int slot) {
  return reinterpret_cast<unsigned char*>(&gl_entry_points) + slot * sizeof(void*);
}

void gl_entry_points_load(GlProcLookup lookup) {
  for (int slot = 0; slot < gl_entry_point_count; ++slot) {
    const char* name = entry_point_names[slot];
    // Asking for "" could still give an address (GLX answers any name), which would
    // fill the slots meant to stay empty.
    void* address = name[0] != '\0' ? lookup(name) : nullptr;
    if (address == nullptr) return;
    std::memcpy(slot_bytes(slot), &address, sizeof address);
  }
}

void* gl_entry_point_address(int slot) {
  if (slot < 0 || slot >= gl_entry_point_count) return nullptr;
  void* address;
  std::memcpy(&address, slot_bytes(slot), sizeof address);
  return address;
}

const char* gl_missing_entry_point() {
  for (int slot = 0; slot < gl_named_entry_point_count; ++slot) {
    if (gl_entry_point_address(slot) == nullptr) return entry_point_names[slot];
  }
  return nullptr;
}

// Whether the space-separated list holds exactly this name.
static bool has_extension(const char* extensions, const char* name) {
  size_t length = std::strlen(name);
  for (const char* at = extensions; (at = std::strstr(at, name)) != nullptr; at += length) {
    bool starts = at == extensions || at[-1] == ' ';
    bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

const char* gl_context_problem(const char* version, const char* extensions) {
  static char message[256];
  if (version == nullptr || version[0] == '\0') return "the OpenGL context reports no version";
  // Desktop GL versions start with the major number; OpenGL ES ones with "OpenGL ES".
  int major = 0;
  const char* digit = version;
  while (*digit >= '0' && *digit <= '9' && major < 100) major = major * 10 + (*digit++ - '0');
  if (digit == version || *digit != '.' || major < 2) {
    std::snprintf(message, sizeof message,
                  "OpenGL 2.0 or later is needed; this context offers \"%.160s\"", version);
    return message;
  }
  static const char* const required[] = {"GL_ARB_shader_objects", "GL_ARB_multitexture"};
  for (const char* name : required) {
    if (extensions == nullptr || !has_extension(extensions, name)) {
      std::snprintf(message, sizeof message, "the OpenGL extension %s is missing", name);
      return message;
    }
  }
  return nullptr;
}
