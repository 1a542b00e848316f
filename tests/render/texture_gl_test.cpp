// Uploading, binding and releasing textures against a real GL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/gl_entry_points.h"
#include "render/renderer_state.h"
#include "render/texture.h"
#include "tests/render/gl_test_context.h"
#include "tests/render/png_test_util.h"

namespace {

using TextureGlTest = GlTest;

// Builds a record the way texture_release needs it: record and pixels are separate heap blocks,
// and release takes both. The calloc leaves gl_name, filter_mode and unit at 0, so the texture
// counts as not yet uploaded.
Texture* new_texture(int32_t width, int32_t height, int32_t components,
                     const std::vector<uint8_t>& pixels) {
  auto* texture = static_cast<Texture*>(std::calloc(1, sizeof(Texture)));
  texture->width = width;
  texture->height = height;
  texture->components = components;
  texture->pixels = static_cast<uint8_t*>(std::malloc(pixels.size()));
  std::memcpy(texture->pixels, pixels.data(), pixels.size());
  return texture;
}

std::vector<uint8_t> pixels_of(const Texture* texture) {
  // The first factor is widened so that the whole product is computed in size_t. Call this before
  // texture_upload, which sets pixels to null.
  size_t size = static_cast<size_t>(texture->width) * texture->height * texture->components;
  return std::vector<uint8_t>(texture->pixels, texture->pixels + size);
}

// Reads one property of mipmap level 0. It binds the texture on whichever unit is active and
// leaves that unit with nothing bound, so any earlier binding there is lost. A result of -1 means
// GL wrote no answer.
GLint level_parameter(GLuint name, GLenum parameter) {
  glBindTexture(GL_TEXTURE_2D, name);
  GLint value = -1;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

GLint texture_parameter(GLuint name, GLenum parameter) {
  glBindTexture(GL_TEXTURE_2D, name);
  GLint value = -1;
  glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

std::vector<uint8_t> read_texture(GLuint name, GLenum format, size_t size) {
  std::vector<uint8_t> bytes(size);
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows are packed without padding, to match the size the caller computed. With the default
  // alignment of 4, a luminance image 5 wide and 3 high would be written as 8 + 8 + 5 = 21 bytes
  // into a vector of 15.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, bytes.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return bytes;
}

// Asks GL itself rather than renderer_state, so the tests can compare the two. The unit stays
// active afterwards, and later glBindTexture calls act on it.
GLint binding_on_unit(int unit) {
  gl_entry_points.glActiveTextureARB(GL_TEXTURE0 + unit);
  GLint name = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  return name;
}

}  // namespace

// Runs the whole path of an image: decode, resample to 512 x 512, upload, then read back from GL.
// The source is 320 x 240, so the resampling really has work to do.
TEST_F(TextureGlTest, DemoImageChainReadsBackAsTheResampledPixels) {
  std::vector<uint8_t> png = png_encode(320, 240, 3, test_pattern(320, 240, 3));
  auto* texture = static_cast<Texture*>(std::calloc(1, sizeof(Texture)));
  texture_decode(texture, png.data(), static_cast<int32_t>(png.size()));
  ASSERT_EQ(texture_resample(texture, 512, 512), 0);
  // The copy has to be taken between resampling and upload, since the upload gives up the pixels
  // and leaves the pointer null.
  const std::vector<uint8_t> resampled = pixels_of(texture);
  texture->filter_mode = 0;
  ASSERT_EQ(texture_upload(texture), 0);
  EXPECT_NE(texture->gl_name, 0u);
  EXPECT_EQ(texture->pixels, nullptr);
  EXPECT_EQ(level_parameter(texture->gl_name, GL_TEXTURE_WIDTH), 512);
  EXPECT_EQ(level_parameter(texture->gl_name, GL_TEXTURE_HEIGHT), 512);
  EXPECT_EQ(level_parameter(texture->gl_name, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
  EXPECT_TRUE(read_texture(texture->gl_name, GL_RGB, resampled.size()) == resampled);
  // The upload leaves no texture bound.
  EXPECT_EQ(binding_on_unit(0), 0);
  texture_release(texture);
}

// Each case uploads a small pattern and reads it back in the format GL should have been given.
// Reading back in that same format keeps GL from converting components, so the bytes can be
// compared directly.
TEST_F(TextureGlTest, PixelFormatFollowsTheComponentCount) {
  struct Case {
    int32_t components;
    GLenum format;
    int32_t bytes_per_pixel;  // what GL reads
    int32_t width;
  };
  // Any count outside 1 to 4 falls back to RGB, shown here by 5. The narrow rows matter for
  // alignment: 5 RGB pixels take 15 bytes, and GL would skip to byte 16 for the next row if the
  // upload left the alignment at 4.
  const Case cases[] = {
      {1, GL_LUMINANCE, 1, 8},
      {2, GL_LUMINANCE_ALPHA, 2, 8},
      {3, GL_RGB, 3, 8},
      {4, GL_RGBA, 4, 8},
      {5, GL_RGB, 3, 8},
      // Rows of a length that is not a multiple of 4 are read without padding.
      {1, GL_LUMINANCE, 1, 5},
      {3, GL_RGB, 3, 5},
      {2, GL_LUMINANCE_ALPHA, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.components << " components, width " << c.width);
    const int32_t height = 3;
    std::vector<uint8_t> pixels = test_pattern(c.width, height, c.components);
    Texture* texture = new_texture(c.width, height, c.components, pixels);
    ASSERT_EQ(texture_upload(texture), 0);
    EXPECT_NO_GL_ERROR();
    EXPECT_EQ(level_parameter(texture->gl_name, GL_TEXTURE_INTERNAL_FORMAT),
              static_cast<GLint>(c.format));
    // GL reads the buffer packed in the chosen format: for 5 components, as plain RGB.
    std::vector<uint8_t> expected(pixels.begin(),
                                  pixels.begin() + c.width * height * c.bytes_per_pixel);
    // With 5 components the buffer holds 8 * 3 * 5 = 120 bytes, but GL takes only the first 8 * 3
    // * 3 = 72, so only those are expected.
    EXPECT_EQ(read_texture(texture->gl_name, c.format, expected.size()), expected);
    // Unpack alignment is state of the whole context, so the upload must put the default of 4 back
    // or later uploads elsewhere would read their rows differently.
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    texture_release(texture);
  }
}

TEST_F(TextureGlTest, FilterModeParitySelectsNearestOrLinear) {
  struct Case {
    int32_t filter_mode;
    GLint filter;
  };
  // Odd values mean linear and even ones nearest, negatives included. In C++ -1 % 2 is -1, so a
  // check for a remainder equal to 1 would wrongly give nearest for -1.
  const Case cases[] = {{0, GL_NEAREST}, {1, GL_LINEAR},  {2, GL_NEAREST}, {3, GL_LINEAR},
                        {7, GL_LINEAR},  {-1, GL_LINEAR}, {-2, GL_NEAREST}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter_mode);
    Texture* texture = new_texture(4, 4, 3, test_pattern(4, 4, 3));
    texture->filter_mode = c.filter_mode;
    ASSERT_EQ(texture_upload(texture), 0);
    EXPECT_EQ(texture_parameter(texture->gl_name, GL_TEXTURE_MIN_FILTER), c.filter);
    EXPECT_EQ(texture_parameter(texture->gl_name, GL_TEXTURE_MAG_FILTER), c.filter);
    EXPECT_EQ(texture_parameter(texture->gl_name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture_parameter(texture->gl_name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture->filter_mode, c.filter_mode);
    texture_release(texture);
  }
}

// One side above 1024 is enough to make both sides 1024, without keeping the proportions: 1100 x
// 20 becomes 1024 x 1024. Exactly 1024 is still within the limit, so 1024 x 8 keeps its size.
TEST_F(TextureGlTest, LargerThan1024IsScaledToExactly1024Square) {
  struct Case {
    int32_t width, height;
    int32_t gl_width, gl_height;
  };
  const Case cases[] = {
      {1100, 20, 1024, 1024},   {20, 1030, 1024, 1024},
      {1025, 1025, 1024, 1024}, {1024, 8, 1024, 8},  // not larger: kept
      {8, 1024, 8, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    std::vector<uint8_t> pixels = test_pattern(c.width, c.height, 1);
    // The reference picture comes from texture_resample on the same pixels, so this test ties the
    // upload's scaling to that function and does not judge the resampled values themselves.
    Texture* expected = new_texture(c.width, c.height, 1, pixels);
    if (c.gl_width != c.width || c.gl_height != c.height) {
      ASSERT_EQ(texture_resample(expected, 1024, 1024), 0);
    }
    Texture* texture = new_texture(c.width, c.height, 1, pixels);
    ASSERT_EQ(texture_upload(texture), 0);
    EXPECT_EQ(level_parameter(texture->gl_name, GL_TEXTURE_WIDTH), c.gl_width);
    EXPECT_EQ(level_parameter(texture->gl_name, GL_TEXTURE_HEIGHT), c.gl_height);
    // The record must follow the scaling too, so that its size agrees with the GL texture's.
    EXPECT_EQ(texture->width, c.gl_width);
    EXPECT_EQ(texture->height, c.gl_height);
    EXPECT_TRUE(read_texture(texture->gl_name, GL_LUMINANCE,
                             static_cast<size_t>(c.gl_width) * c.gl_height) == pixels_of(expected));
    texture_release(texture);
    texture_release(expected);
  }
}

// A failed decode does not stop the chain: resampling reports 1, yet the upload succeeds and makes
// a real GL name whose level 0 is 0 x 0. Callers can thus go on to release it like any other
// texture.
TEST_F(TextureGlTest, UndecodedImageUploadsAsAnEmptyTexture) {
  auto* texture = static_cast<Texture*>(std::calloc(1, sizeof(Texture)));
  const uint8_t garbage[16] = {1, 2, 3};
  texture_decode(texture, garbage, sizeof garbage);
  EXPECT_EQ(texture_resample(texture, 512, 512), 1);
  EXPECT_EQ(texture_upload(texture), 0);
  EXPECT_NO_GL_ERROR();
  EXPECT_NE(texture->gl_name, 0u);
  EXPECT_EQ(level_parameter(texture->gl_name, GL_TEXTURE_WIDTH), 0);
  EXPECT_EQ(level_parameter(texture->gl_name, GL_TEXTURE_HEIGHT), 0);
  texture_release(texture);
}

TEST_F(TextureGlTest, BindAndUnbindTrackTheUnit) {
  Texture* first = new_texture(4, 4, 3, test_pattern(4, 4, 3));
  Texture* second = new_texture(4, 4, 3, test_pattern(4, 4, 3));
  ASSERT_EQ(texture_upload(first), 0);
  ASSERT_EQ(texture_upload(second), 0);

  texture_bind(first, 0);
  texture_bind(second, 3);
  EXPECT_EQ(first->unit, 0);
  EXPECT_EQ(second->unit, 3);
  EXPECT_EQ(renderer_state.bound_textures[0], first);
  EXPECT_EQ(renderer_state.bound_textures[3], second);
  EXPECT_EQ(binding_on_unit(0), static_cast<GLint>(first->gl_name));
  EXPECT_EQ(binding_on_unit(3), static_cast<GLint>(second->gl_name));

  // Unbinding takes no unit: it works from the one recorded in the texture, here 3, and then
  // resets that to 0. A unit of 0 therefore does not show that a texture is bound, and
  // bound_textures is what tells.
  texture_unbind(second);
  EXPECT_EQ(second->unit, 0);
  EXPECT_EQ(renderer_state.bound_textures[3], nullptr);
  EXPECT_EQ(renderer_state.bound_textures[0], first);
  EXPECT_EQ(binding_on_unit(3), 0);
  EXPECT_EQ(binding_on_unit(0), static_cast<GLint>(first->gl_name));

  texture_unbind(first);
  EXPECT_EQ(renderer_state.bound_textures[0], nullptr);
  EXPECT_EQ(binding_on_unit(0), 0);

  // A unit past the tracked ones is ignored rather than written out of bounds.
  for (int32_t unit : {bound_texture_count, -1}) {
    // These are the indexes just past the end and just before the start of bound_textures. Such a
    // bind must change neither the record, nor the table, nor GL.
    SCOPED_TRACE(unit);
    texture_bind(first, unit);
    EXPECT_EQ(first->unit, 0);
    EXPECT_EQ(binding_on_unit(0), 0);
    for (Texture* bound : renderer_state.bound_textures) EXPECT_EQ(bound, nullptr);
  }
  texture_release(first);
  texture_release(second);
}

TEST_F(TextureGlTest, ReleaseDeletesTheGlTexture) {
  Texture* texture = new_texture(4, 4, 3, test_pattern(4, 4, 3));
  ASSERT_EQ(texture_upload(texture), 0);
  // The name is copied first because the record is gone after the release, while GL still has to
  // be asked about it.
  const GLuint name = texture->gl_name;
  EXPECT_TRUE(glIsTexture(name));
  texture_release(texture);
  EXPECT_FALSE(glIsTexture(name));
  // One never uploaded still owns its pixels: freed (the leak checker watches), no GL call.
  texture_release(new_texture(4, 4, 3, test_pattern(4, 4, 3)));
  // Null is accepted and does nothing.
  texture_release(nullptr);
}
