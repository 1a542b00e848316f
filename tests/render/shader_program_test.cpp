// Building shader programs against a real GL, with the logs on standard output.
#include "render/shader_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/flash_shaders.h"
#include "render/gl_entry_points.h"
#include "render/renderer_state.h"
#include "tests/render/gl_test_context.h"

namespace {

std::string info_log(GLuint object) {
  char text[4096] = {};
  gl_entry_points.glGetInfoLogARB(object, 4095, nullptr, text);
  return text;
}

// The block print_*_log writes for the object, with the log GL holds for it.
std::string log_block(GLuint object, const char* word) {
  return std::to_string(object) + ":" + word + ":\n" + info_log(object) + "\n";
}

struct BuildResult {
  int32_t result;
  std::string output;
};

BuildResult build(ShaderProgram* program) {
  ::testing::internal::CaptureStdout();
  int32_t result = program_build(program);
  return {result, ::testing::internal::GetCapturedStdout()};
}

GLint object_status(GLuint object, GLenum status) {
  GLint value = -1;
  gl_entry_points.glGetObjectParameterivARB(object, status, &value);
  return value;
}

const char* const good_vertex = "void main() { gl_Position = ftransform(); }\n";
const char* const good_fragment = "void main() { gl_FragColor = vec4(1.0); }\n";

using ShaderProgramTest = GlTest;

}  // namespace

TEST_F(ShaderProgramTest, DemoShadersBuildWithTwoShaderLogsThenTheProgramLog) {
  ShaderProgram program{};
  program.vertex_source = flash_vertex_source;
  program.fragment_source = flash_fragment_source;
  BuildResult built = build(&program);
  ASSERT_EQ(built.result, 0) << built.output;
  EXPECT_NE(program.vertex_shader, 0u);
  EXPECT_NE(program.fragment_shader, 0u);
  EXPECT_NE(program.program_handle, 0u);
  EXPECT_EQ(object_status(program.vertex_shader, GL_OBJECT_COMPILE_STATUS_ARB), GL_TRUE);
  EXPECT_EQ(object_status(program.fragment_shader, GL_OBJECT_COMPILE_STATUS_ARB), GL_TRUE);
  EXPECT_EQ(object_status(program.program_handle, GL_OBJECT_LINK_STATUS_ARB), GL_TRUE);
  EXPECT_EQ(built.output, log_block(program.vertex_shader, "shader") +
                              log_block(program.fragment_shader, "shader") +
                              log_block(program.program_handle, "program"));
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(program.attribute_locations[i], i < 5 ? -1 : 0);
    EXPECT_EQ(program.uniform_locations[i], i < 2 ? -1 : 0);
  }
  // The demo's uniforms are there to be set.
  EXPECT_GE(gl_entry_points.glGetUniformLocation(program.program_handle, "textura"), 0);
  EXPECT_GE(gl_entry_points.glGetUniformLocation(program.program_handle, "flashMix"), 0);
}

TEST_F(ShaderProgramTest, StandardLocationsGoToTheirEntries) {
  ShaderProgram program{};
  program.vertex_source =
      "attribute vec4 cai_Color;\n"
      "uniform mat4 cai_ProjectionMatrix;\n"
      "varying vec4 colour;\n"
      "void main() { colour = cai_Color; gl_Position = cai_ProjectionMatrix * gl_Vertex; }\n";
  program.fragment_source = "varying vec4 colour;\nvoid main() { gl_FragColor = colour; }\n";
  BuildResult built = build(&program);
  ASSERT_EQ(built.result, 0) << built.output;
  const int32_t* a = program.attribute_locations;
  EXPECT_EQ(a[0], -1);
  EXPECT_EQ(a[1], -1);
  EXPECT_GE(a[2], 0);
  EXPECT_EQ(a[3], -1);
  EXPECT_EQ(a[4], -1);
  EXPECT_EQ(program.uniform_locations[0], -1);
  EXPECT_EQ(program.uniform_locations[1],
            gl_entry_points.glGetUniformLocation(program.program_handle, "cai_ProjectionMatrix"));
  EXPECT_GE(program.uniform_locations[1], 0);
}

TEST_F(ShaderProgramTest, VertexSyntaxErrorStopsAfterOneBlock) {
  ShaderProgram program{};
  program.vertex_source = "void main() { gl_Position = ftransform() }\n";  // no semicolon
  program.fragment_source = flash_fragment_source;
  BuildResult built = build(&program);
  EXPECT_EQ(built.result, 1);
  ASSERT_NE(program.vertex_shader, 0u);
  EXPECT_EQ(program.fragment_shader, 0u);
  EXPECT_EQ(program.program_handle, 0u);
  EXPECT_EQ(built.output, log_block(program.vertex_shader, "shader"));
  EXPECT_FALSE(info_log(program.vertex_shader).empty());  // the compiler's message
  EXPECT_EQ(program.attribute_locations[0], 0);
}

TEST_F(ShaderProgramTest, FragmentSyntaxErrorStopsAfterTwoBlocks) {
  ShaderProgram program{};
  program.vertex_source = flash_vertex_source;
  program.fragment_source = "void main() { gl_FragColor = vec4(1.0, ); }\n";
  BuildResult built = build(&program);
  EXPECT_EQ(built.result, 1);
  ASSERT_NE(program.fragment_shader, 0u);
  EXPECT_EQ(program.program_handle, 0u);
  EXPECT_EQ(built.output, log_block(program.vertex_shader, "shader") +
                              log_block(program.fragment_shader, "shader"));
  EXPECT_FALSE(info_log(program.fragment_shader).empty());
}

TEST_F(ShaderProgramTest, LinkFailureKeepsTheProgramAndSkipsTheLookups) {
  ShaderProgram program{};
  // The two stages disagree on the varying's type: each compiles, the link fails.
  program.vertex_source =
      "varying vec2 v;\nvoid main() { v = vec2(0.0); gl_Position = ftransform(); }\n";
  program.fragment_source = "varying vec3 v;\nvoid main() { gl_FragColor = vec4(v, 1.0); }\n";
  BuildResult built = build(&program);
  EXPECT_EQ(built.result, 1);
  ASSERT_NE(program.program_handle, 0u);
  EXPECT_EQ(object_status(program.program_handle, GL_OBJECT_LINK_STATUS_ARB), GL_FALSE);
  EXPECT_EQ(built.output, log_block(program.vertex_shader, "shader") +
                              log_block(program.fragment_shader, "shader") +
                              log_block(program.program_handle, "program"));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(program.attribute_locations[i], 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(program.uniform_locations[i], 0);
}

TEST_F(ShaderProgramTest, LogPrintersReportFailure) {
  ShaderProgram program{};
  program.vertex_source = good_vertex;
  program.fragment_source = good_fragment;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(program_build(&program), 0);
  // Printed again: the same blocks, and the status read back as success.
  EXPECT_FALSE(print_shader_log(program.vertex_shader));
  EXPECT_FALSE(print_program_log(program.program_handle));
  std::string output = ::testing::internal::GetCapturedStdout();
  const std::string vertex_block = log_block(program.vertex_shader, "shader");
  const std::string program_block = log_block(program.program_handle, "program");
  EXPECT_EQ(output, vertex_block + log_block(program.fragment_shader, "shader") + program_block +
                        vertex_block + program_block);

  // An object that was never compiled or linked has status 0.
  GLuint fresh = gl_entry_points.glCreateShader(GL_VERTEX_SHADER);
  GLuint fresh_program = gl_entry_points.glCreateProgram();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(print_shader_log(fresh));
  EXPECT_TRUE(print_program_log(fresh_program));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            log_block(fresh, "shader") + log_block(fresh_program, "program"));
}

TEST_F(ShaderProgramTest, UseAndUnuse) {
  ShaderProgram program{};
  program.vertex_source = flash_vertex_source;
  program.fragment_source = flash_fragment_source;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(program_build(&program), 0);
  ::testing::internal::GetCapturedStdout();

  program_use(&program);
  EXPECT_EQ(renderer_state.current_program, &program);
  GLint current = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, static_cast<GLint>(program.program_handle));

  program_unuse();
  EXPECT_EQ(renderer_state.current_program, nullptr);
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0);
}

// Without a text nothing is made: a table of counting stand-ins proves no GL object is
// created and nothing is printed (no context needed).
namespace {
int created_objects = 0;
GLuint APIENTRY counting_create_shader(GLenum) { return static_cast<GLuint>(++created_objects); }
GLuint APIENTRY counting_create_program() { return static_cast<GLuint>(++created_objects); }
}  // namespace

TEST(ShaderProgramSources, MissingTextCreatesNothing) {
  const GlEntryPoints saved = gl_entry_points;
  std::memset(&gl_entry_points, 0, sizeof gl_entry_points);
  gl_entry_points.glCreateShader = counting_create_shader;
  gl_entry_points.glCreateProgram = counting_create_program;
  struct Case {
    const char* vertex;
    const char* fragment;
  };
  for (Case c :
       {Case{nullptr, good_fragment}, Case{good_vertex, nullptr}, Case{nullptr, nullptr}}) {
    SCOPED_TRACE(::testing::Message() << (c.vertex != nullptr) << (c.fragment != nullptr));
    ShaderProgram program{};
    program.vertex_source = c.vertex;
    program.fragment_source = c.fragment;
    created_objects = 0;
    BuildResult built = build(&program);
    EXPECT_EQ(built.result, 1);
    EXPECT_EQ(built.output, "");
    EXPECT_EQ(created_objects, 0);
    EXPECT_EQ(program.vertex_shader, 0u);
    EXPECT_EQ(program.fragment_shader, 0u);
    EXPECT_EQ(program.program_handle, 0u);
  }
  gl_entry_points = saved;
}

// The logs on both paths: the same blocks in the same order, each with the log GL holds for
// the object, fetched here through the path's own queries.
namespace {

std::string path_program_log(GLuint program) {
  char text[4096] = {};
  if (gl_path == gl_path_es) {
    gl_es_entry_points.glGetProgramInfoLog(program, 4095, nullptr, text);
  } else {
    gl_entry_points.glGetInfoLogARB(program, 4095, nullptr, text);
  }
  return text;
}

GLint path_link_status(GLuint program) {
  GLint value = -1;
  if (gl_path == gl_path_es) {
    gl_es_entry_points.glGetProgramiv(program, GL_LINK_STATUS, &value);
  } else {
    gl_entry_points.glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &value);
  }
  return value;
}

struct LogCase {
  const char* what;
  // Per path: the desktop text, then the ES one; null: the demo's shader for the context.
  const char* vertex[2];
  const char* fragment[2];
  int32_t result;
  int shader_blocks;  // then a program block when the link was reached
  bool program_block;
};

class ShaderLogs : public GlPathTest {};
INSTANTIATE_ON_BOTH_GL_PATHS(ShaderLogs);

}  // namespace

TEST_P(ShaderLogs, PrintedTheSameWayOnBothPaths) {
  const int path = GetParam() == gl_path_es ? 1 : 0;
  const LogCase cases[] = {
      {"the demo's shaders", {nullptr, nullptr}, {nullptr, nullptr}, 0, 2, true},
      {"a vertex syntax error",
       {"void main() { gl_Position = ftransform() }\n",
        "attribute vec4 p;\nvoid main() { gl_Position = p }\n"},
       {nullptr, nullptr},
       1,
       1,
       false},
      {"a fragment syntax error",
       {nullptr, nullptr},
       {"void main() { gl_FragColor = vec4(1.0, ); }\n",
        "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0, ); }\n"},
       1,
       2,
       false},
      {"stages that disagree on a varying",
       {"varying vec2 v;\nvoid main() { v = vec2(0.0); gl_Position = ftransform(); }\n",
        "attribute vec4 p;\nvarying vec2 v;\nvoid main() { v = vec2(0.0); gl_Position = p; }\n"},
       {"varying vec3 v;\nvoid main() { gl_FragColor = vec4(v, 1.0); }\n",
        "precision mediump float;\nvarying vec3 v;\nvoid main() { gl_FragColor = vec4(v, 1.0); "
        "}\n"},
       1,
       2,
       true},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderProgram program{};
    program.vertex_source =
        c.vertex[path] != nullptr ? c.vertex[path] : flash_vertex_source_for_context();
    program.fragment_source =
        c.fragment[path] != nullptr ? c.fragment[path] : flash_fragment_source_for_context();
    BuildResult built = build(&program);
    EXPECT_EQ(built.result, c.result) << built.output;
    std::string expected = log_block(program.vertex_shader, "shader");
    if (c.shader_blocks == 2) expected += log_block(program.fragment_shader, "shader");
    if (c.program_block) {
      expected += std::to_string(program.program_handle) + ":program:\n" +
                  path_program_log(program.program_handle) + "\n";
      EXPECT_EQ(path_link_status(program.program_handle), c.result == 0 ? GL_TRUE : GL_FALSE);
    } else {
      EXPECT_EQ(program.program_handle, 0u);
    }
    EXPECT_EQ(built.output, expected);
    // A failure comes with the compiler's or the linker's words.
    if (c.result != 0 && !c.program_block) {
      const GLuint failed = c.shader_blocks == 1 ? program.vertex_shader : program.fragment_shader;
      EXPECT_FALSE(info_log(failed).empty());
    }
    if (c.result == 0) {
      // The ES shader's position is the first standard attribute; the desktop one's is
      // built in.
      EXPECT_EQ(program.attribute_locations[0] >= 0, path == 1);
      for (int i = 1; i < 5; ++i) EXPECT_EQ(program.attribute_locations[i], -1);
      EXPECT_GE(gl_entry_points.glGetUniformLocation(program.program_handle, "textura"), 0);
      EXPECT_GE(gl_entry_points.glGetUniformLocation(program.program_handle, "flashMix"), 0);
    }
  }
}
