#include "render/shader_program.h"

#include <cstdio>

#include "render/gl_entry_points.h"
#include "render/renderer_state.h"

static_assert(sizeof(GLuint) == sizeof(uint32_t) && sizeof(GLint) == sizeof(int32_t));

const char* const standard_attribute_names[standard_attribute_count] = {
    "cai_Vertex", "cai_MultiTexCoord0", "cai_Color", "cai_Normal", "cai_Tangent",
};
const char* const standard_uniform_names[standard_uniform_count] = {
    "cai_ModelviewMatrix",
    "cai_ProjectionMatrix",
};

static GLuint compile_shader(GLenum kind, const char* source) {
  GLuint shader = gl_entry_points.glCreateShader(kind);
  gl_entry_points.glShaderSource(shader, 1, &source, nullptr);
  gl_entry_points.glCompileShader(shader);
  return shader;
}

int32_t program_build(ShaderProgram* program) {
  if (program->vertex_source == nullptr || program->fragment_source == nullptr) return 1;

  program->vertex_shader = compile_shader(GL_VERTEX_SHADER, program->vertex_source);
  if (print_shader_log(program->vertex_shader)) return 1;
  program->fragment_shader = compile_shader(GL_FRAGMENT_SHADER, program->fragment_source);
  if (print_shader_log(program->fragment_shader)) return 1;

  program->program_handle = gl_entry_points.glCreateProgram();
  gl_entry_points.glAttachShader(program->program_handle, program->vertex_shader);
  gl_entry_points.glAttachShader(program->program_handle, program->fragment_shader);
  gl_entry_points.glLinkProgram(program->program_handle);
  if (print_program_log(program->program_handle)) return 1;

  for (int i = 0; i < standard_attribute_count; ++i) {
    program->attribute_locations[i] =
        gl_entry_points.glGetAttribLocation(program->program_handle, standard_attribute_names[i]);
  }
  for (int i = 0; i < standard_uniform_count; ++i) {
    program->uniform_locations[i] =
        gl_entry_points.glGetUniformLocation(program->program_handle, standard_uniform_names[i]);
  }
  return 0;
}

// The log buffer of one compile or link; the log is cut at 4,095 bytes.
struct ObjectLog {
  GLint status;  // 0: failed
  char text[4096];
};

// On the ES path the two slots hold glGetShaderiv and glGetShaderInfoLog, which take the
// same status names for shaders.
static_assert(GL_OBJECT_COMPILE_STATUS_ARB == GL_COMPILE_STATUS);

static void fetch_object_log(uint32_t object, GLenum status_name, ObjectLog* log) {
  log->status = 0;
  log->text[0] = '\0';
  gl_entry_points.glGetObjectParameterivARB(object, status_name, &log->status);
  gl_entry_points.glGetInfoLogARB(object, 4095, nullptr, log->text);
}

bool print_shader_log(uint32_t shader) {
  ObjectLog log;
  fetch_object_log(shader, GL_OBJECT_COMPILE_STATUS_ARB, &log);
  std::printf("%d:shader:\n%s\n", static_cast<int>(shader), log.text);
  std::fflush(stdout);
  return log.status == 0;
}

// ES keeps programs' status and log apart from shaders'.
static void fetch_es_program_log(uint32_t program, ObjectLog* log) {
  log->status = 0;
  log->text[0] = '\0';
  gl_es_entry_points.glGetProgramiv(program, GL_LINK_STATUS, &log->status);
  gl_es_entry_points.glGetProgramInfoLog(program, 4095, nullptr, log->text);
}

bool print_program_log(uint32_t program) {
  ObjectLog log;
  if (gl_path == gl_path_es) {
    fetch_es_program_log(program, &log);
  } else {
    fetch_object_log(program, GL_OBJECT_LINK_STATUS_ARB, &log);
  }
  std::printf("%d:program:\n%s\n", static_cast<int>(program), log.text);
  std::fflush(stdout);
  return log.status == 0;
}

void program_use(ShaderProgram* program) {
  gl_entry_points.glUseProgram(program->program_handle);
  renderer_state.current_program = program;
}

void program_unuse() {
  gl_entry_points.glUseProgram(0);
  renderer_state.current_program = nullptr;
}
