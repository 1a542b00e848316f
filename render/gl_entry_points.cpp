#include "render/gl_entry_points.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

GlEntryPoints gl_entry_points;
GlEsEntryPoints gl_es_entry_points;
GlPath gl_path = gl_path_desktop;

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

const char* es_entry_point_name(int slot) {
  switch (slot) {
    case 10: return "glGetShaderiv";
    case 11: return "glGetShaderInfoLog";
    case 19: return "glActiveTexture";
    default: return slot >= 0 && slot < gl_entry_point_count ? entry_point_names[slot] : "";
  }
}

const char* const es_extra_entry_point_names[gl_es_entry_point_count] = {
    "glGetProgramiv",
    "glGetProgramInfoLog",
    "glGenBuffers",
    "glBindBuffer",
    "glBufferData",
    "glVertexAttribPointer",
    "glEnableVertexAttribArray",
    "glDisableVertexAttribArray",
};

// The core functions the ES path keeps in the ARB slots take the same parameters.
static_assert(std::is_same_v<PFNGLGETOBJECTPARAMETERIVARBPROC, PFNGLGETSHADERIVPROC>);
static_assert(std::is_same_v<PFNGLGETINFOLOGARBPROC, PFNGLGETSHADERINFOLOGPROC>);
static_assert(std::is_same_v<PFNGLACTIVETEXTUREARBPROC, PFNGLACTIVETEXTUREPROC>);
static_assert(sizeof(GlEsEntryPoints) == gl_es_entry_point_count * sizeof(void*));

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

static unsigned char* es_entry_bytes(int entry) {
  return reinterpret_cast<unsigned char*>(&gl_es_entry_points) + entry * sizeof(void*);
}

static void* es_entry_address(int entry) {
  void* address;
  std::memcpy(&address, es_entry_bytes(entry), sizeof address);
  return address;
}

GlPath gl_path_of(const char* version) {
  static const char es_prefix[] = "OpenGL ES";
  if (version == nullptr) return gl_path_desktop;
  return std::strncmp(version, es_prefix, sizeof es_prefix - 1) == 0 ? gl_path_es : gl_path_desktop;
}

void gl_entry_points_load(GlProcLookup lookup) {
  // What an earlier context left must not stay behind the slot where loading stops.
  gl_entry_points = GlEntryPoints{};
  gl_es_entry_points = GlEsEntryPoints{};
  const bool es = gl_path == gl_path_es;
  for (int slot = 0; slot < gl_entry_point_count; ++slot) {
    const char* name = es ? es_entry_point_name(slot) : entry_point_names[slot];
    // Asking for "" could still give an address (GLX answers any name), which would
    // fill the slots meant to stay empty.
    void* address = name[0] != '\0' ? lookup(name) : nullptr;
    if (address == nullptr) break;
    std::memcpy(slot_bytes(slot), &address, sizeof address);
  }
  if (gl_path != gl_path_es) return;
  for (int entry = 0; entry < gl_es_entry_point_count; ++entry) {
    void* address = lookup(es_extra_entry_point_names[entry]);
    std::memcpy(es_entry_bytes(entry), &address, sizeof address);
  }
}

void* gl_entry_point_address(int slot) {
  if (slot < 0 || slot >= gl_entry_point_count) return nullptr;
  void* address;
  std::memcpy(&address, slot_bytes(slot), sizeof address);
  return address;
}

const char* gl_missing_entry_point() {
  const bool es = gl_path == gl_path_es;
  for (int slot = 0; slot < gl_named_entry_point_count; ++slot) {
    if (gl_entry_point_address(slot) == nullptr) {
      return es ? es_entry_point_name(slot) : entry_point_names[slot];
    }
  }
  if (!es) return nullptr;
  for (int entry = 0; entry < gl_es_entry_point_count; ++entry) {
    if (es_entry_address(entry) == nullptr) return es_extra_entry_point_names[entry];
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

// The major number of a version text "major.minor..."; 0 when it does not start so.
static int version_major(const char* text) {
  int major = 0;
  const char* digit = text;
  while (*digit >= '0' && *digit <= '9' && major < 100) major = major * 10 + (*digit++ - '0');
  return digit == text || *digit != '.' ? 0 : major;
}

const char* gl_context_problem(const char* version, const char* extensions) {
  static char message[256];
  if (version == nullptr || version[0] == '\0') return "the OpenGL context reports no version";
  if (gl_path_of(version) == gl_path_es) {
    // ES 2.0 has the shader interface and texture units in its core; 1.x ("OpenGL ES-CM
    // 1.1") has neither.
    const char* number = version + 9;
    if (*number == ' ') ++number;
    if (version_major(number) >= 2) return nullptr;
    std::snprintf(message, sizeof message,
                  "OpenGL ES 2.0 or later is needed; this context offers \"%.160s\"", version);
    return message;
  }
  // Desktop GL versions start with the major number.
  if (version_major(version) < 2) {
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
