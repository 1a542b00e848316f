// The OpenGL 2.0 and ARB functions the renderer calls, fetched once the GL context is
// current. Every other GL call is an OpenGL 1.1 export.
//
// Two paths: desktop OpenGL (2.0 or later with the ARB shader objects, immediate mode and
// GLSL 1.10), and OpenGL ES 2.0 (and WebGL 1), which has no ARB names, no immediate mode
// and GLSL ES 1.00. The renderer takes the path the current context is made for.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

// Finds a GL function by name in the current context; null when there is none. Each
// platform supplies one (wglGetProcAddress, SDL_GL_GetProcAddress, eglGetProcAddress).
using GlProcLookup = void* (*)(const char* name);

inline constexpr int gl_entry_point_count = 32;
// Slots 0 to 19 have names; the rest have empty names and are never filled.
inline constexpr int gl_named_entry_point_count = 20;

// One slot per entry point, in the order of entry_point_names.
struct GlEntryPoints {
  PFNGLCREATEPROGRAMPROC glCreateProgram;
  PFNGLCREATESHADERPROC glCreateShader;
  PFNGLSHADERSOURCEPROC glShaderSource;
  PFNGLCOMPILESHADERPROC glCompileShader;
  PFNGLATTACHSHADERPROC glAttachShader;
  PFNGLLINKPROGRAMPROC glLinkProgram;
  PFNGLUSEPROGRAMPROC glUseProgram;
  PFNGLUNIFORM4FVPROC glUniform4fv;
  PFNGLUNIFORM1IPROC glUniform1i;
  PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation;
  PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB;
  PFNGLGETINFOLOGARBPROC glGetInfoLogARB;
  PFNGLGETATTRIBLOCATIONPROC glGetAttribLocation;
  PFNGLUNIFORM1FPROC glUniform1f;
  PFNGLUNIFORM2FPROC glUniform2f;
  PFNGLUNIFORM3FPROC glUniform3f;
  PFNGLUNIFORM4FPROC glUniform4f;
  PFNGLUNIFORMMATRIX3FVPROC glUniformMatrix3fv;
  PFNGLUNIFORMMATRIX4FVPROC glUniformMatrix4fv;
  PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
  void* unnamed[gl_entry_point_count - gl_named_entry_point_count];
};

// The slots' names; "" for slots 20 to 31.
extern const char* const entry_point_names[gl_entry_point_count];

// The name a slot (0..31) is filled from on the ES path: that of entry_point_names but for
// the three ARB functions, which ES has under their core names with the same parameters:
// slot 10 glGetShaderiv, slot 11 glGetShaderInfoLog, slot 19 glActiveTexture. Slots 10 and
// 11 then serve shader objects only; programs go through gl_es_entry_points. "" out of range.
const char* es_entry_point_name(int slot);

// All slots null until gl_entry_points_load.
extern GlEntryPoints gl_entry_points;

enum GlPath : int32_t {
  gl_path_desktop,  // immediate mode, GLSL 1.10, the ARB object calls
  gl_path_es,       // vertex buffers, GLSL ES 1.00, the core object calls
};

// The path of the context the entry points were last loaded for; set by renderer_init.
extern GlPath gl_path;

// The path for a context reporting this GL_VERSION: ES for "OpenGL ES ..." (WebGL reports
// itself so too), desktop for anything else, a missing version included.
GlPath gl_path_of(const char* version);

// What the ES path calls beyond the slots: the program queries and the vertex buffer.
struct GlEsEntryPoints {
  PFNGLGETPROGRAMIVPROC glGetProgramiv;
  PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog;
  PFNGLGENBUFFERSPROC glGenBuffers;
  PFNGLBINDBUFFERPROC glBindBuffer;
  PFNGLBUFFERDATAPROC glBufferData;
  PFNGLVERTEXATTRIBPOINTERPROC glVertexAttribPointer;
  PFNGLENABLEVERTEXATTRIBARRAYPROC glEnableVertexAttribArray;
  PFNGLDISABLEVERTEXATTRIBARRAYPROC glDisableVertexAttribArray;
};

inline constexpr int gl_es_entry_point_count = 8;
extern const char* const es_extra_entry_point_names[gl_es_entry_point_count];

// All null until gl_entry_points_load fills them for an ES context.
extern GlEsEntryPoints gl_es_entry_points;

// Empties the slots, then fills them in order with lookup's results, stopping at the first
// name it does not find; that slot and all later ones stay null. An empty name counts as not found
// without asking lookup, so loading always stops at slot 20. The names are those of gl_path; on the
// ES path gl_es_entry_points is filled too (each entry on its own), else it is cleared.
void gl_entry_points_load(GlProcLookup lookup);

// The address held in a slot (0..31); null when empty or out of range.
void* gl_entry_point_address(int slot);

// Null when slots 0 to 19 are all filled (and on the ES path gl_es_entry_points too);
// otherwise the name of the first empty one.
const char* gl_missing_entry_point();

// Whether a context with these GL_VERSION and GL_EXTENSIONS texts offers what the renderer
// calls: desktop OpenGL 2.0 or later, GL_ARB_shader_objects and GL_ARB_multitexture; or
// OpenGL ES 2.0 or later, which has all of it in its core. Null when it does; otherwise a
// one-line explanation for the user (valid until the next call).
// Some lookups (GLX, SDL on Mesa) return an address even for names the driver lacks, so a
// filled slot alone does not prove a function is there.
const char* gl_context_problem(const char* version, const char* extensions);
