// The OpenGL 2.0 and ARB functions the renderer calls, fetched once the GL context is
// current. Every other GL call is an OpenGL 1.1 export.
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

// All slots null until gl_entry_points_load.
extern GlEntryPoints gl_entry_points;

// Fills the slots in order with lookup's results, stopping at the first name it does not
// find; that slot and all later ones stay null. An empty name counts as not found without
// asking lookup, so loading always stops at slot 20.
void gl_entry_points_load(GlProcLookup lookup);

// The address held in a slot (0..31); null when empty or out of range.
void* gl_entry_point_address(int slot);

// Null when slots 0 to 19 are all filled; otherwise the name of the first empty one.
const char* gl_missing_entry_point();

// Whether a context with these GL_VERSION and GL_EXTENSIONS texts offers what the renderer
// calls: desktop OpenGL 2.0 or later, GL_ARB_shader_objects and GL_ARB_multitexture. Null
// when it does; otherwise a one-line explanation for the user (valid until the next call).
// Some lookups (GLX, SDL on Mesa) return an address even for names the driver lacks, so a
// filled slot alone does not prove a function is there.
const char* gl_context_problem(const char* version, const char* extensions);
