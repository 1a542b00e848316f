// A program of one vertex and one fragment shader, built from their texts with the
// compile and link logs printed on the console.
#pragma once

#include <cstdint>

inline constexpr int standard_attribute_count = 5;
inline constexpr int standard_uniform_count = 2;

// Inputs looked up after every successful link, by entry.
extern const char* const standard_attribute_names[standard_attribute_count];
extern const char* const standard_uniform_names[standard_uniform_count];

// Allocated zero-filled by its owner, who sets the two texts before program_build.
struct ShaderProgram {
  const char* vertex_source;  // NUL-terminated GLSL
  const char* fragment_source;
  uint32_t program_handle;  // GL object names; 0 until created
  uint32_t vertex_shader;
  uint32_t fragment_shader;
  int32_t attribute_locations[16];  // 0..4: standard_attribute_names; -1 when absent
  int32_t uniform_locations[16];    // 0..1: standard_uniform_names; -1 when absent
};

// Compiles both shaders, links them and looks up the standard locations: 0 when done, 1
// when a text is missing or a compile or the link fails. Objects made before a failure
// stay in the record and in GL.
int32_t program_build(ShaderProgram* program);

// Print the object's log as "<name>:shader:\n<log>\n" (or ":program:") on standard
// output; true when the compile (link) failed.
bool print_shader_log(uint32_t shader);
bool print_program_log(uint32_t program);

// Makes the program current and records it in renderer_state.current_program.
void program_use(ShaderProgram* program);
// Makes no program current.
void program_unuse();
