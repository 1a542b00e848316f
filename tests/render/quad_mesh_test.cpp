// Drawing meshes in immediate mode, checked on the drawn pixels and GL's state.
#include "render/quad_mesh.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/shader_program.h"
#include "render/texture.h"
#include "tests/render/gl_test_context.h"

namespace {

using QuadMeshTest = GlTest;

QuadMesh demo_quad() {
  QuadMesh mesh{};
  mesh.vertices = quad_vertices;
  mesh.vertex_value_count = 12;
  mesh.texcoords = quad_texcoords;
  mesh.indices = quad_indices;
  mesh.element_count = 6;
  mesh.primitive = 0;
  return mesh;
}

// Draws in plain white with the fixed-function pipeline on black.
std::vector<uint8_t> draw_white(const QuadMesh& mesh) {
  program_unuse();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1.0f, 1.0f, 1.0f);
  mesh_draw(&mesh);
  return gl_test_read_frame();
}

// The RGBA of the pixel at normalised device coordinates (x, y).
const uint8_t* pixel_at(const std::vector<uint8_t>& frame, double x, double y) {
  int column = static_cast<int>((x + 1.0) / 2.0 * test_frame_width);
  int row = static_cast<int>((y + 1.0) / 2.0 * test_frame_height);
  return &frame[(static_cast<size_t>(row) * test_frame_width + column) * 4];
}

bool drawn_at(const std::vector<uint8_t>& frame, double x, double y) {
  return pixel_at(frame, x, y)[0] == 255;
}

struct PrimitiveCase {
  const char* what;
  const uint16_t* indices;
  int32_t element_count;
  int32_t primitive;
  bool lower_right, upper_left;  // the halves either side of the diagonal y = x
};

const uint16_t upper_left[] = {2, 3, 0};

// Drawn in immediate mode and from buffers alike.
const PrimitiveCase primitive_cases[] = {
    {"the demo quad", quad_indices, 6, 0, true, true},
    {"array order, triangles: 0 1 2, the 4th vertex dropped", nullptr, 4, 0, true, false},
    {"array order, fan: 0 1 2, 0 2 3", nullptr, 4, 1, true, true},
    {"kind 2 draws triangles", nullptr, 4, 2, true, false},
    {"kind -1 draws triangles", nullptr, 4, -1, true, false},
    {"kind 7 draws triangles", nullptr, 4, 7, true, false},
    {"three in array order", nullptr, 3, 0, true, false},
    {"indices pick the vertices", upper_left, 3, 0, false, true},
    {"no element", quad_indices, 0, 0, false, false},
    {"negative count", quad_indices, -1, 0, false, false},
};

void expect_halves(const std::vector<uint8_t>& frame, const PrimitiveCase& c) {
  EXPECT_EQ(drawn_at(frame, 0.5, -0.5), c.lower_right);
  EXPECT_EQ(drawn_at(frame, 0.9, -0.1), c.lower_right);
  EXPECT_EQ(drawn_at(frame, -0.5, 0.5), c.upper_left);
  EXPECT_EQ(drawn_at(frame, -0.1, 0.9), c.upper_left);
}

}  // namespace

TEST_F(QuadMeshTest, PrimitiveKindsAndElementCounts) {
  for (const PrimitiveCase& c : primitive_cases) {
    SCOPED_TRACE(c.what);
    QuadMesh mesh = demo_quad();
    mesh.indices = c.indices;
    mesh.element_count = c.element_count;
    mesh.primitive = c.primitive;
    std::vector<uint8_t> frame = draw_white(mesh);
    EXPECT_NO_GL_ERROR();
    expect_halves(frame, c);
  }
}

TEST_F(QuadMeshTest, EachVertexCarriesItsOwnTextureCoordinate) {
  // A 2 x 2 texture, first row (t = 0) red, green; second blue, white: each corner of the
  // quad must show its own texel.
  const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  auto* texture = static_cast<Texture*>(std::calloc(1, sizeof(Texture)));
  texture->width = 2;
  texture->height = 2;
  texture->components = 4;
  texture->pixels = static_cast<uint8_t*>(std::malloc(sizeof texels));
  std::memcpy(texture->pixels, texels, sizeof texels);
  ASSERT_EQ(texture_upload(texture), 0);
  texture_bind(texture, 0);
  glEnable(GL_TEXTURE_2D);
  std::vector<uint8_t> frame = draw_white(demo_quad());
  glDisable(GL_TEXTURE_2D);
  texture_unbind(texture);
  texture_release(texture);
  struct Corner {
    double x, y;
    uint8_t rgb[3];
  };
  const Corner corners[] = {{-0.9, -0.9, {255, 0, 0}},
                            {0.9, -0.9, {0, 255, 0}},
                            {-0.9, 0.9, {0, 0, 255}},
                            {0.9, 0.9, {255, 255, 255}}};
  for (const Corner& corner : corners) {
    SCOPED_TRACE(::testing::Message() << corner.x << "," << corner.y);
    const uint8_t* p = pixel_at(frame, corner.x, corner.y);
    EXPECT_EQ(p[0], corner.rgb[0]);
    EXPECT_EQ(p[1], corner.rgb[1]);
    EXPECT_EQ(p[2], corner.rgb[2]);
  }
}

TEST_F(QuadMeshTest, NormalsFollowTheIndices) {
  const float normals[12] = {0.1f, 0.2f, 0.3f, 1.1f, 1.2f, 1.3f,
                             2.1f, 2.2f, 2.3f, 3.1f, 3.2f, 3.3f};
  struct Case {
    const uint16_t* indices;
    int32_t element_count;
    int last_vertex;
  };
  static const uint16_t ending_on_three[] = {0, 1, 3};
  for (Case c : {Case{quad_indices, 6, 0}, Case{nullptr, 3, 2}, Case{ending_on_three, 3, 3}}) {
    SCOPED_TRACE(c.last_vertex);
    QuadMesh mesh = demo_quad();
    mesh.normals = normals;
    mesh.indices = c.indices;
    mesh.element_count = c.element_count;
    glNormal3f(9.0f, 9.0f, 9.0f);
    draw_white(mesh);
    // The current normal is the one issued with the last vertex.
    float current[4] = {};
    glGetFloatv(GL_CURRENT_NORMAL, current);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(current[k], normals[c.last_vertex * 3 + k]);
  }
}

TEST_F(QuadMeshTest, NoVerticesMakesNoGlCall) {
  // Inside glBegin/glEnd every call these could make (glBegin, glEnd,
  // glDisableClientState) is an error, so a clean error state proves none was made.
  QuadMesh empty = demo_quad();
  empty.vertices = nullptr;
  empty.normals = quad_vertices;
  glBegin(GL_POINTS);
  mesh_draw(&empty);
  mesh_disable_arrays(&empty);
  glEnd();
  EXPECT_NO_GL_ERROR();

  // The same probe does see a mesh that has vertices.
  QuadMesh quad = demo_quad();
  glBegin(GL_POINTS);
  mesh_draw(&quad);
  glEnd();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  glBegin(GL_POINTS);
  mesh_disable_arrays(&quad);
  glEnd();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(QuadMeshTest, DisableArraysMatchesTheMeshsArrays) {
  static const float some[12] = {};
  struct Case {
    bool vertices, normals, texcoords;
  };
  const Case cases[] = {
      {true, true, true},  {true, false, false}, {true, true, false},
      {true, false, true}, {false, true, true},  {false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.vertices << c.normals << c.texcoords);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    QuadMesh mesh{};
    mesh.vertices = c.vertices ? some : nullptr;
    mesh.normals = c.normals ? some : nullptr;
    mesh.texcoords = c.texcoords ? some : nullptr;
    mesh_disable_arrays(&mesh);
    EXPECT_EQ(glIsEnabled(GL_VERTEX_ARRAY), c.vertices ? GL_FALSE : GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_NORMAL_ARRAY), c.vertices && c.normals ? GL_FALSE : GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_COORD_ARRAY), c.vertices && c.texcoords ? GL_FALSE : GL_TRUE);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

TEST_F(QuadMeshTest, DemoQuadFacesTheViewer) {
  // Both triangles are counter-clockwise: culling back faces removes neither.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  std::vector<uint8_t> frame = draw_white(demo_quad());
  glDisable(GL_CULL_FACE);
  EXPECT_TRUE(drawn_at(frame, 0.5, -0.5));
  EXPECT_TRUE(drawn_at(frame, -0.5, 0.5));
}

// The ES path: the same meshes from vertex buffers, under a program whose position is the
// standard attribute cai_Vertex.
namespace {

class QuadMeshEs : public GlPathTest {
 protected:
  void SetUp() override {
    GlPathTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    white_.vertex_source =
        "attribute vec3 cai_Vertex;\nvoid main() { gl_Position = vec4(cai_Vertex, 1.0); }\n";
    white_.fragment_source =
        "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    ::testing::internal::CaptureStdout();
    const int32_t built = program_build(&white_);
    const std::string logs = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(built, 0) << logs;
    ASSERT_GE(white_.attribute_locations[0], 0);
  }

  std::vector<uint8_t> draw(const QuadMesh& mesh, bool with_program = true) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (with_program) program_use(&white_);
    mesh_draw(&mesh);
    program_unuse();
    mesh_disable_arrays(&mesh);
    return gl_test_read_frame();
  }

  ShaderProgram white_{};
};

INSTANTIATE_TEST_SUITE_P(EsOnly, QuadMeshEs, ::testing::Values(gl_path_es), gl_path_name);

GLint bound(GLenum binding) {
  GLint name = -1;
  glGetIntegerv(binding, &name);
  return name;
}

}  // namespace

TEST_P(QuadMeshEs, PrimitiveKindsAndElementCountsFromBuffers) {
  for (const PrimitiveCase& c : primitive_cases) {
    SCOPED_TRACE(c.what);
    QuadMesh mesh = demo_quad();
    mesh.indices = c.indices;
    mesh.element_count = c.element_count;
    mesh.primitive = c.primitive;
    mesh_upload(&mesh);
    EXPECT_NE(mesh.vertex_buffer, 0u);
    EXPECT_EQ(mesh.index_buffer != 0, c.indices != nullptr && c.element_count > 0);
    std::vector<uint8_t> frame = draw(mesh);
    EXPECT_NO_GL_ERROR();
    expect_halves(frame, c);
  }
}

TEST_P(QuadMeshEs, DrawingLeavesNoBufferBoundAndNoAttributeArrayEnabled) {
  QuadMesh mesh = demo_quad();
  mesh_upload(&mesh);
  // A second upload keeps the buffers it made.
  const uint32_t vertex_buffer = mesh.vertex_buffer;
  mesh_upload(&mesh);
  EXPECT_EQ(mesh.vertex_buffer, vertex_buffer);
  std::vector<uint8_t> frame = draw(mesh);
  EXPECT_TRUE(drawn_at(frame, 0.5, -0.5));
  EXPECT_TRUE(drawn_at(frame, -0.5, 0.5));
  EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
  using GetVertexAttribiv = void(APIENTRY*)(GLuint, GLenum, GLint*);
  auto get_attribute =
      reinterpret_cast<GetVertexAttribiv>(gl_test_proc_lookup("glGetVertexAttribiv"));
  ASSERT_NE(get_attribute, nullptr);
  GLint enabled = -1;
  get_attribute(static_cast<GLuint>(white_.attribute_locations[0]), GL_VERTEX_ATTRIB_ARRAY_ENABLED,
                &enabled);
  EXPECT_EQ(enabled, GL_FALSE);
}

TEST_P(QuadMeshEs, NothingIsDrawnWithoutBuffersOrPositionAttribute) {
  QuadMesh not_uploaded = demo_quad();
  std::vector<uint8_t> frame = draw(not_uploaded);
  EXPECT_FALSE(drawn_at(frame, 0.5, -0.5));
  QuadMesh uploaded = demo_quad();
  mesh_upload(&uploaded);
  // No program: no attribute to feed.
  frame = draw(uploaded, false);
  EXPECT_FALSE(drawn_at(frame, 0.5, -0.5));
  // No vertices: nothing to upload.
  QuadMesh empty{};
  mesh_upload(&empty);
  EXPECT_EQ(empty.vertex_buffer, 0u);
  EXPECT_NO_GL_ERROR();
}

TEST_P(QuadMeshEs, DemoQuadFacesTheViewer) {
  QuadMesh mesh = demo_quad();
  mesh_upload(&mesh);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  std::vector<uint8_t> frame = draw(mesh);
  glDisable(GL_CULL_FACE);
  EXPECT_TRUE(drawn_at(frame, 0.5, -0.5));
  EXPECT_TRUE(drawn_at(frame, -0.5, 0.5));
}

TEST_F(QuadMeshTest, UploadMakesNoBufferOnTheDesktopPath) {
  QuadMesh mesh = demo_quad();
  mesh_upload(&mesh);
  EXPECT_EQ(mesh.vertex_buffer, 0u);
  EXPECT_EQ(mesh.index_buffer, 0u);
  EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), 0);
}
