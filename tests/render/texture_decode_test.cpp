// Decoding image bytes into a texture record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "render/texture.h"
#include "tests/render/png_test_util.h"

// Encodes a generated pattern as PNG, decodes it and expects the same bytes back for one to four
// components, so a decoder that always converted to RGB or RGBA would fail. Width and height
// differ in each case, which would expose a swap of the two.
TEST(TextureDecode, KeepsTheImagesOwnComponentCount) {
  struct Case {
    int width, height, components;
  };
  for (Case c : {Case{320, 240, 3}, Case{7, 5, 1}, Case{6, 9, 2}, Case{3, 4, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.components);
    std::vector<uint8_t> pixels = test_pattern(c.width, c.height, c.components);
    std::vector<uint8_t> png = png_encode(c.width, c.height, c.components, pixels);
    ASSERT_FALSE(png.empty());
    Texture texture{};
    texture_decode(&texture, png.data(), static_cast<int32_t>(png.size()));
    ASSERT_NE(texture.pixels, nullptr);
    EXPECT_EQ(texture.width, c.width);
    EXPECT_EQ(texture.height, c.height);
    EXPECT_EQ(texture.components, c.components);
    EXPECT_EQ(std::vector<uint8_t>(texture.pixels, texture.pixels + pixels.size()), pixels);
    EXPECT_EQ(texture.gl_name, 0u);
    // The decoded pixels belong to the record and come from malloc, so free is what gives them
    // back.
    std::free(texture.pixels);
  }
}

TEST(TextureDecode, FailureLeavesNoPixelsAndZeroSize) {
  std::vector<uint8_t> png = png_encode(16, 16, 3, test_pattern(16, 16, 3));
  const std::vector<uint8_t> garbage(100, 0x5a);
  struct Case {
    const char* what;
    const uint8_t* bytes;
    int32_t length;
  };
  // Besides bad data, the rows cover bad arguments: a good buffer with a length of 0 or -5, and a
  // null buffer with a positive length. They must end in the same empty record as an undecodable
  // image.
  const Case cases[] = {
      {"not an image", garbage.data(), static_cast<int32_t>(garbage.size())},
      {"cut short", png.data(), static_cast<int32_t>(png.size() / 2)},
      {"only the signature", png.data(), 8},
      {"no bytes", png.data(), 0},
      {"negative length", png.data(), -5},
      {"null", nullptr, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Texture texture{};
    texture_decode(&texture, c.bytes, c.length);
    EXPECT_EQ(texture.pixels, nullptr);
    EXPECT_EQ(texture.width, 0);
    EXPECT_EQ(texture.height, 0);
    EXPECT_EQ(texture.components, 0);
    // What follows in the demo: resampling refuses such a record.
    EXPECT_EQ(texture_resample(&texture, 512, 512), 1);
  }
}
