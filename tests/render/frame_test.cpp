// Whole frames drawn as the demo draws them: the image texture, the flash shader and the
// full-screen quad, read back pixel by pixel; on desktop OpenGL (immediate mode, GLSL 1.10)
// and on OpenGL ES (vertex buffers, GLSL ES 1.00) alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/flash_shaders.h"
#include "render/gl_entry_points.h"
#include "render/quad_mesh.h"
#include "render/renderer_state.h"
#include "render/shader_program.h"
#include "render/texture.h"
#include "tests/render/gl_test_context.h"
#include "tests/render/png_test_util.h"

namespace {

constexpr int texture_size = 512;

class FrameTest : public GlPathTest {
 protected:
  void SetUp() override {
    GlPathTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    program_.vertex_source = flash_vertex_source_for_context();
    program_.fragment_source = flash_fragment_source_for_context();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(program_build(&program_), 0) << ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStdout();
    quad_.vertices = quad_vertices;
    quad_.vertex_value_count = 12;
    quad_.texcoords = quad_texcoords;
    quad_.indices = quad_indices;
    quad_.element_count = 6;
    quad_.primitive = 0;
    mesh_upload(&quad_);
  }

  // A nearest-filtered 512 x 512 RGB texture, as the demo makes them.
  Texture* make_texture(const std::vector<uint8_t>& pixels) {
    auto* texture = static_cast<Texture*>(std::calloc(1, sizeof(Texture)));
    texture->width = texture_size;
    texture->height = texture_size;
    texture->components = 3;
    texture->pixels = static_cast<uint8_t*>(std::malloc(pixels.size()));
    std::memcpy(texture->pixels, pixels.data(), pixels.size());
    texture->filter_mode = 0;
    EXPECT_EQ(texture_upload(texture), 0);
    return texture;
  }

  // One frame of the demo's loop, up to the buffer swap.
  std::vector<uint8_t> draw_frame(Texture* texture, float flash_level) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    texture_bind(texture, 0);
    program_use(&program_);
    gl_entry_points.glUniform1i(
        gl_entry_points.glGetUniformLocation(program_.program_handle, "textura"), 0);
    gl_entry_points.glUniform1f(
        gl_entry_points.glGetUniformLocation(program_.program_handle, "flashMix"), flash_level);
    mesh_draw(&quad_);
    texture_unbind(texture);
    program_unuse();
    mesh_disable_arrays(&quad_);
    return gl_test_read_frame();
  }

  ShaderProgram program_{};
  QuadMesh quad_{};
};

}  // namespace

INSTANTIATE_ON_BOTH_GL_PATHS(FrameTest);

TEST_P(FrameTest, FlashLevelBlendsInverseAndImage) {
  const std::vector<uint8_t> image = test_pattern(texture_size, texture_size, 3);
  Texture* texture = make_texture(image);
  struct Case {
    float flash_level;
    int tolerance;
  };
  // Levels outside 0..1 are clamped: the demo sends 4.0 from beat 155 on.
  const Case cases[] = {{0.0f, 0}, {1.0f, 0}, {0.5f, 1}, {0.25f, 1},
                        {0.9f, 1}, {4.0f, 0}, {-1.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flash_level);
    std::vector<uint8_t> frame = draw_frame(texture, c.flash_level);
    EXPECT_NO_GL_ERROR();
    const double m = std::fmin(std::fmax(c.flash_level, 0.0), 1.0);
    const int checked = check_flash_frame(frame, image, m, c.tolerance);
    // One column in five falls on a texel edge at 1280 pixels for 512 texels: skipped.
    EXPECT_GT(checked, test_frame_width * test_frame_height * 3 / 4);
  }
  texture_release(texture);
}

TEST_P(FrameTest, QuadCoversEveryPixel) {
  // A single-colour image unlike the black clear colour: every pixel must show it.
  std::vector<uint8_t> image(texture_size * texture_size * 3);
  for (size_t i = 0; i < image.size(); i += 3) {
    image[i] = 10;
    image[i + 1] = 200;
    image[i + 2] = 77;
  }
  Texture* texture = make_texture(image);
  std::vector<uint8_t> frame = draw_frame(texture, 1.0f);
  int unwritten = 0;
  for (size_t i = 0; i < frame.size(); i += 4) {
    if (frame[i] != 10 || frame[i + 1] != 200 || frame[i + 2] != 77) ++unwritten;
  }
  EXPECT_EQ(unwritten, 0);
  // At flash level 0 the same image shows as its inverse everywhere.
  frame = draw_frame(texture, 0.0f);
  unwritten = 0;
  for (size_t i = 0; i < frame.size(); i += 4) {
    if (frame[i] != 245 || frame[i + 1] != 55 || frame[i + 2] != 178) ++unwritten;
  }
  EXPECT_EQ(unwritten, 0);
  texture_release(texture);
}

TEST_P(FrameTest, DemoImageChainShowsTheResampledImage) {
  // From PNG bytes to the screen as the start-up does it: decode, resample, nearest filter,
  // upload; the plain frame then shows the resampled pixels.
  std::vector<uint8_t> png = png_encode(320, 240, 3, test_pattern(320, 240, 3));
  auto* texture = static_cast<Texture*>(std::calloc(1, sizeof(Texture)));
  texture_decode(texture, png.data(), static_cast<int32_t>(png.size()));
  ASSERT_EQ(texture_resample(texture, texture_size, texture_size), 0);
  const std::vector<uint8_t> resampled(texture->pixels,
                                       texture->pixels + texture_size * texture_size * 3);
  texture->filter_mode = 0;
  ASSERT_EQ(texture_upload(texture), 0);
  std::vector<uint8_t> frame = draw_frame(texture, 1.0f);
  struct Probe {
    int column, row;  // row counted from the bottom
  };
  int probes = 0;
  for (Probe p : {Probe{0, 719}, Probe{1279, 719}, Probe{0, 0}, Probe{1279, 0}, Probe{641, 361},
                  Probe{100, 600}, Probe{1000, 50}}) {
    SCOPED_TRACE(::testing::Message() << p.column << "," << p.row);
    const int ty = sampled_texel(1.0 - (p.row + 0.5) / test_frame_height);
    const int tx = sampled_texel((p.column + 0.5) / test_frame_width);
    ASSERT_GE(tx, 0);
    ASSERT_GE(ty, 0);
    const uint8_t* pixel = &frame[(static_cast<size_t>(p.row) * test_frame_width + p.column) * 4];
    const uint8_t* texel = &resampled[(static_cast<size_t>(ty) * texture_size + tx) * 3];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pixel[k], texel[k]) << "component " << k;
    ++probes;
  }
  EXPECT_EQ(probes, 7);
  texture_release(texture);
}
