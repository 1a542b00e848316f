// The bilinear resample: exact bytes, since its arithmetic is fixed step by step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/texture.h"

namespace {

// A zero-filled record holding a malloc'd copy of the pixels, as texture_decode leaves it.
Texture make_texture(int32_t width, int32_t height, int32_t components,
                     const std::vector<uint8_t>& pixels) {
  Texture texture{};
  texture.width = width;
  texture.height = height;
  texture.components = components;
  texture.pixels = static_cast<uint8_t*>(std::malloc(pixels.size()));
  std::memcpy(texture.pixels, pixels.data(), pixels.size());
  return texture;
}

std::vector<uint8_t> pixels_of(const Texture& texture) {
  size_t size = static_cast<size_t>(texture.width) * texture.height * texture.components;
  return std::vector<uint8_t>(texture.pixels, texture.pixels + size);
}

std::vector<uint8_t> resampled(int32_t width, int32_t height, int32_t components,
                               const std::vector<uint8_t>& pixels, uint32_t new_width,
                               uint32_t new_height) {
  Texture texture = make_texture(width, height, components, pixels);
  EXPECT_EQ(texture_resample(&texture, new_width, new_height), 0);
  EXPECT_EQ(texture.width, static_cast<int32_t>(new_width));
  EXPECT_EQ(texture.height, static_cast<int32_t>(new_height));
  EXPECT_EQ(texture.components, components);
  std::vector<uint8_t> result = pixels_of(texture);
  std::free(texture.pixels);
  return result;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
  return hash;
}

}  // namespace

TEST(TextureResample, TwoByTwoGreyToThreeByThree) {
  struct Case {
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {{0, 255, 255, 0}, {0, 128, 255, 128, 128, 128, 255, 128, 0}},
      // The centre is 87.5, rounded up.
      {{0, 100, 200, 50}, {0, 50, 100, 100, 88, 75, 200, 125, 50}},
      {{255, 255, 255, 255}, {255, 255, 255, 255, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.source));
    EXPECT_EQ(resampled(2, 2, 1, c.source, 3, 3), c.expected);
  }
}

TEST(TextureResample, PinnedGreyFourByFourToThirteenByEleven) {
  // Every step rounds as it must: forming the products in single precision, adding in
  // double precision throughout, rounding only at the end or keeping the scale factors in
  // double precision each change at least one of these bytes.
  std::vector<uint8_t> source(16);
  for (int i = 0; i < 16; ++i) source[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
  const std::vector<uint8_t> expected = {
      11,  20,  30,  39,  48,  57,  67,  76,  85,  94,  104, 113, 122,  //
      55,  65,  74,  83,  92,  102, 111, 120, 129, 119, 110, 100, 90,   //
      100, 109, 118, 128, 137, 146, 155, 165, 174, 145, 116, 86,  57,   //
      144, 153, 163, 172, 181, 190, 200, 209, 218, 170, 122, 73,  25,   //
      137, 147, 156, 165, 174, 184, 193, 202, 211, 169, 128, 86,  44,   //
      105, 114, 124, 133, 142, 151, 161, 170, 179, 156, 134, 111, 88,   //
      73,  82,  91,  100, 110, 119, 128, 137, 147, 143, 140, 136, 132,  //
      66,  75,  84,  94,  103, 106, 109, 111, 114, 123, 133, 142, 151,  //
      110, 119, 129, 138, 147, 131, 115, 98,  82,  91,  100, 110, 119,  //
      155, 164, 173, 182, 192, 156, 120, 85,  49,  59,  68,  77,  86,   //
      199, 208, 218, 227, 236, 181, 127, 72,  17,  26,  36,  45,  54,
  };
  EXPECT_EQ(resampled(4, 4, 1, source, 13, 11), expected);
}

TEST(TextureResample, ComponentsAreResampledApart) {
  // Each component of an interleaved image comes out as that component's plane alone.
  const int32_t w = 5, h = 3;
  for (int32_t components = 2; components <= 4; ++components) {
    SCOPED_TRACE(components);
    std::vector<uint8_t> interleaved(w * h * components);
    for (size_t i = 0; i < interleaved.size(); ++i) {
      interleaved[i] = static_cast<uint8_t>((i * 53 + 7) % 256);
    }
    std::vector<uint8_t> together = resampled(w, h, components, interleaved, 9, 7);
    for (int32_t k = 0; k < components; ++k) {
      std::vector<uint8_t> plane(w * h);
      for (int32_t i = 0; i < w * h; ++i) plane[i] = interleaved[i * components + k];
      std::vector<uint8_t> alone = resampled(w, h, 1, plane, 9, 7);
      for (int32_t i = 0; i < 9 * 7; ++i) {
        ASSERT_EQ(together[i * components + k], alone[i]) << "component " << k << " pixel " << i;
      }
    }
  }
}

TEST(TextureResample, DemoSizeIsPinnedAndKeepsItsCorners) {
  const int32_t w = 320, h = 240, c = 3;
  std::vector<uint8_t> source(w * h * c);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t k = 0; k < c; ++k) {
        source[(y * w + x) * c + k] = static_cast<uint8_t>((x * 31) ^ (y * 17) ^ (k * 85));
      }
    }
  }
  std::vector<uint8_t> out = resampled(w, h, c, source, 512, 512);
  ASSERT_EQ(out.size(), 512u * 512u * 3u);
  struct Corner {
    int32_t sx, sy, tx, ty;
  };
  for (Corner corner : {Corner{0, 0, 0, 0}, Corner{319, 0, 511, 0}, Corner{0, 239, 0, 511},
                        Corner{319, 239, 511, 511}}) {
    SCOPED_TRACE(::testing::Message() << corner.tx << "," << corner.ty);
    for (int32_t k = 0; k < c; ++k) {
      EXPECT_EQ(out[(corner.ty * 512 + corner.tx) * c + k],
                source[(corner.sy * w + corner.sx) * c + k]);
    }
  }
  // Pixels and a digest of the whole image, from an independent evaluation of the steps.
  struct Pixel {
    int32_t x, y;
    uint8_t rgb[3];
  };
  const Pixel pixels[] = {
      {1, 1, {17, 80, 175}},      {100, 37, {153, 227, 28}},  {255, 256, {174, 232, 23}},
      {510, 511, {105, 21, 234}}, {511, 510, {119, 50, 205}},
  };
  for (const Pixel& p : pixels) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    for (int32_t k = 0; k < c; ++k) EXPECT_EQ(out[(p.y * 512 + p.x) * c + k], p.rgb[k]);
  }
  EXPECT_EQ(fnv1a(out), 0x23ba6d5b8aef927du);
}

TEST(TextureResample, ExtremesStayInRange) {
  // All 255 must not wrap to 0, all 0 must not go negative, for scales up and down.
  for (uint8_t value : {uint8_t{0}, uint8_t{255}}) {
    for (uint32_t size : {2u, 3u, 7u, 100u, 513u}) {
      SCOPED_TRACE(::testing::Message() << int{value} << " to " << size);
      std::vector<uint8_t> out =
          resampled(37, 23, 3, std::vector<uint8_t>(37 * 23 * 3, value), size, size + 1);
      EXPECT_EQ(out, std::vector<uint8_t>(size * (size + 1) * 3, value));
    }
  }
}

TEST(TextureResample, RefusesAndLeavesTheRecordUnchanged) {
  struct Case {
    const char* what;
    int32_t width, height, components;
    bool has_pixels;
    uint32_t new_width, new_height;
  };
  const Case cases[] = {
      {"target 1 wide", 4, 4, 3, true, 1, 8},
      {"target 1 high", 4, 4, 3, true, 8, 1},
      {"target 0 x 0", 4, 4, 3, true, 0, 0},
      {"source 1 wide", 1, 4, 3, true, 8, 8},
      {"source 1 high", 4, 1, 3, true, 8, 8},
      {"source 0 x 0", 0, 0, 3, true, 8, 8},
      {"no components", 4, 4, 0, true, 8, 8},
      {"negative components", 4, 4, -3, true, 8, 8},
      {"no pixels", 4, 4, 3, false, 8, 8},
      {"size overflows", 4, 4, 3, true, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Texture texture = make_texture(4, 4, 3, std::vector<uint8_t>(48, 9));
    texture.width = c.width;
    texture.height = c.height;
    texture.components = c.components;
    if (!c.has_pixels) {
      std::free(texture.pixels);
      texture.pixels = nullptr;
    }
    const Texture before = texture;
    EXPECT_EQ(texture_resample(&texture, c.new_width, c.new_height), 1);
    EXPECT_EQ(std::memcmp(&texture, &before, sizeof texture), 0);
    if (texture.pixels != nullptr) {
      EXPECT_EQ(pixels_of(Texture{0, 4, 4, 3, texture.pixels, 0, 0, 4, 4}),
                std::vector<uint8_t>(48, 9));
    }
    std::free(texture.pixels);
  }
}
