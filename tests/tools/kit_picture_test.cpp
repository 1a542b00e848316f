// A kit's picture files read and turned into the PNGs the demo links: each format's pixels
// exactly, every bad file as its one-line reason (the bytes the fuzzer found among them), and
// the budget of all pictures' pixels and PNGs to the byte.
#include "tools/kit/kit_picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "stb_image.h"
#include "tests/render/png_test_util.h"
#include "tests/tools/picture_test_util.h"
#include "tools/common/printable.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds picture files byte by byte or with the test encoders, passes each to kit_picture_prepare
// and checks the bytes, the running count and the error that come back. The small builders make
// PNG and GIF starts that are broken in one chosen place. Prepare rewrites its bytes in place and
// adds to the count it is given, so each call gets a copy of the file and a count of its own.
// Accepted pictures are decoded again with stb_image, so the format tests compare pixels and not
// compressed bytes.
void put32(Bytes& out, uint32_t value) {
  // PNG stores its numbers with the high byte first: 4097 goes out as 00 00 10 01.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A PNG chunk with its length and CRC.
Bytes chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  // The length counts the data alone, without the type and the CRC, so an IEND chunk has length 0.
  put32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so those two are joined first.
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  return out;
}

// Each part converts to Bytes by itself, so a braced {0x3b} among the parts is one byte of that
// value and not 59 zero bytes.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const Bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The header of an 8-bit RGB PNG.
Bytes ihdr(uint32_t width, uint32_t height) {
  Bytes data;
  put32(data, width);
  put32(data, height);
  // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace methods 0. With the
  // two sizes this makes the 13 bytes an IHDR has to hold.
  data.insert(data.end(), {8, 2, 0, 0, 0});
  return chunk("IHDR", data);
}

// A GIF's first bytes: the signature, the screen and a global table of two colours.
Bytes gif_head(uint16_t width, uint16_t height) {
  // GIF sizes go low byte first, unlike PNG's: 4097 is 01 10. The 0x80 announces a global table
  // whose size field 0 means two colours, here black and white after the background index and the
  // aspect byte, 19 bytes in all.
  return {'G',
          'I',
          'F',
          '8',
          '9',
          'a',
          static_cast<uint8_t>(width),
          static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(height >> 8),
          0x80,
          0,
          0,
          0,
          0,
          0,
          255,
          255,
          255};
}

// A progressive JPEG whose first scan comes 501 times more: each pass over the whole picture.
Bytes with_many_scans(const Bytes& jpeg) {
  size_t sos = 0;
  // The walk starts at 2 because the start marker has no length field. It goes from segment to
  // segment up to the first scan header, so the input has to hold one.
  for (size_t i = 2; i + 3 < jpeg.size();) {
    if (jpeg[i + 1] == 0xda) {
      sos = i;
      break;
    }
    // A segment's length counts its own two bytes but not the marker's two: ff db 00 43 is passed
    // by 2 + 67 = 69 bytes.
    i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
  }
  // The scan's entropy-coded data runs to the next marker that is not a stuffed 0xff.
  size_t end = sos + 2 + ((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
  while (!(jpeg[end] == 0xff && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xf8) != 0xd0)) ++end;
  // The part kept first already ends with the original scan, so the 501 copies behind it make at
  // least 502 scans, past the limit of 500.
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  for (int i = 0; i < 501; ++i) out.insert(out.end(), jpeg.begin() + sos, jpeg.begin() + end);
  out.insert(out.end(), jpeg.begin() + end, jpeg.end());
  return out;
}

// The whole message is compared, not a part of it. It begins with a verb because kit_load puts the
// picture's path in front.
TEST(KitPicture, EachBadFileGivesItsOneLineReason) {
  struct Case {
    const char* what;
    Bytes file;
    const char* error;
  };
  // The image is 4 wide and starts at column 2, so it would reach column 6 of a screen 4 wide.
  GifPicture outside{4, 4, {0, 0, 0, 255, 255, 255}, -1, 2, 2, 4, 4, Bytes(16, 1)};
  const Bytes progressive = jpeg_encode(8, 8, 1, Bytes(64, 90), 90, true);
  // Several cases also fix which check comes first. The P6 file is 0 pixels wide but is refused
  // for its format. The 4097 pixel wide PNG has an IDAT of one byte, no whole zlib stream, and is
  // still refused for its width, so the size is judged before the pixels are read. A PNG 0 pixels
  // wide is turned down by the decoder itself, while a GIF of that width gets the size message.
  const Case cases[] = {
      {"a picture 0 pixels wide in a format not read",
       {'P', '6', '\n', '0', ' ', '7', '\n', '2', '5', '5', '\n'},
       "is not a PNG, JPEG or GIF file, the formats a kit's pictures are read in"},
      {"an empty file",
       {},
       "is not a PNG, JPEG or GIF file, the formats a kit's pictures are read in"},
      {"a BMP",
       {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0},
       "is not a PNG, JPEG or GIF file, the formats a kit's pictures are read in"},
      {"a JPEG whose Huffman table counts more than 256 codes",
       {0xff, 0xd8, 0xff, 0xc4, 0x24, 0x00, 0x00, 0xff, 0xd9},
       "does not decode: Bogus Huffman table definition"},
      {"a JPEG cut after its start",
       {0xff, 0xd8, 0xff},
       "does not decode: JPEG datastream contains no image"},
      {"a JPEG of endless scans", with_many_scans(progressive),
       "does not decode: more than 500 progressive scans"},
      {"a JPEG 4097 pixels wide", jpeg_encode(4097, 1, 1, Bytes(4097, 7), 90, false),
       "is 4097 x 1 pixels; a picture has at most 4096 a side"},
      {"a GIF 0 pixels wide", gif_head(0, 7),
       "is 0 x 7 pixels; a picture has at least 1 pixel a side"},
      {"a GIF 4097 pixels high", gif_head(1, 4097),
       "is 1 x 4097 pixels; a picture has at most 4096 a side"},
      {"a GIF that ends after its screen", gif_head(2, 2),
       "does not decode: Failed to read from given file"},
      {"a GIF without an image", concat({gif_head(2, 2), {0x3b}}),
       "does not decode: it holds no image"},
      {"a GIF without a colour table",
       {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0,    0, 0, 0x2c, 0,
        0,   0,   0,   1,   0,   1,   0, 0, 2, 2, 0x44, 1, 0, 0x3b},
       "does not decode: it has no colour table"},
      {"a GIF whose image goes past its screen", gif_encode(outside),
       "does not decode: its first image (4 x 4 at 2, 2) is not within its 4 x 4 screen"},
      {"a PNG 0 pixels wide", concat({png_signature, ihdr(0, 7), chunk("IEND", {})}),
       "does not decode: Invalid IHDR data"},
      {"a PNG with a chunk named ESC [2J",
       concat({png_signature, ihdr(1, 1), chunk("\x1b[2J", {}), chunk("IEND", {})}),
       "does not decode: [1B][5B][32]J: invalid chunk type"},
      {"a PNG cut after its header", concat({png_signature, ihdr(1, 1)}),
       "does not decode: read beyond end of data"},
      {"a PNG 4097 pixels wide",
       concat({png_signature, ihdr(4097, 1), chunk("IDAT", {0}), chunk("IEND", {})}),
       "is 4097 x 1 pixels; a picture has at most 4096 a side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.file;
    size_t used = 0;
    std::string error;
    EXPECT_FALSE(kit_picture_prepare(bytes, used, error));
    EXPECT_EQ(error, c.error);
    // Nothing is left for printable to escape, even where the file put an ESC into a chunk's name.
    EXPECT_EQ(printable(error), error);
    // A refused picture takes nothing from the budget.
    EXPECT_EQ(used, 0u);
  }
}

struct Decoded {
  int width;
  int height;
  int components;
  Bytes pixels;
};

// The PNG as the demo's own decoder reads it.
Decoded demo_decode(const Bytes& png) {
  int width = 0;
  int height = 0;
  int components = 0;
  // The last argument 0 keeps the file's own number of components, so a grey PNG comes back with 1
  // and not widened to 3.
  uint8_t* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                          &components, 0);
  // A PNG that does not decode gives 0 x 0, which matches no expected picture, so the case fails
  // on its sizes.
  if (pixels == nullptr) return {0, 0, 0, {}};
  Decoded out{width, height, components,
              Bytes(pixels, pixels + static_cast<size_t>(width) * height * components)};
  stbi_image_free(pixels);
  return out;
}

TEST(KitPicture, EachFormatBecomesAPngOfItsExactPixels) {
  // 3 x 10 indices on a 4 x 11 screen, from (1, 1), interlaced, index 2 transparent.
  GifPicture gif{4,  11,  {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, 2, 1, 1, 3, 10,
                 {}, true};
  // The rows alternate between 0 3 2 and 2 1 0. Interlaced rows left in their stored order would
  // show, as row 1 would then hold row 8's indices.
  for (int i = 0; i < 30; ++i) gif.indices.push_back(static_cast<uint8_t>((i * 7 + i / 3) % 4));
  // All zero is transparent black, which is what the screen outside the image has to become.
  Bytes gif_rgba(4 * 11 * 4, 0);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 3; ++x) {
      const int index = gif.indices[y * 3 + x];
      // A transparent pixel keeps its four zeros; its colour in the table is not carried over.
      if (index == 2) continue;
      // The image starts at (1, 1) on a screen 4 wide, so its first pixel lies at byte (1 * 4 + 1)
      // * 4 = 20.
      uint8_t* out = &gif_rgba[((y + 1) * 4 + x + 1) * 4];
      for (int k = 0; k < 3; ++k) out[k] = gif.palette[index * 3 + k];
      out[3] = 255;
    }
  }
  GifPicture opaque{2, 1, {1, 2, 3, 4, 5, 6}, -1, 0, 0, 2, 1, {1, 0}};
  Bytes flat_cmyk;
  for (int i = 0; i < 64; ++i) flat_cmyk.insert(flat_cmyk.end(), {200, 100, 50, 128});
  struct Case {
    const char* what;
    Bytes file;
    Decoded expected;
  };
  const Case cases[] = {
      {"an interlaced GIF with a transparent colour, on a larger screen",
       gif_encode(gif),
       {4, 11, 4, gif_rgba}},
      {"an opaque GIF", gif_encode(opaque), {2, 1, 3, {4, 5, 6, 1, 2, 3}}},
      // Flat 8 x 8 blocks at quality 100 come back exactly.
      {"a grey JPEG",
       jpeg_encode(8, 16, 1, Bytes(128, 77), 100, false),
       {8, 16, 1, Bytes(128, 77)}},
      {"a progressive grey JPEG",
       jpeg_encode(8, 8, 1, Bytes(64, 200), 100, true),
       {8, 8, 1, Bytes(64, 200)}},
      // Inverted CMYK: each colour's value times black's, over 255.
      {"a CMYK JPEG",
       jpeg_encode(8, 8, 4, flat_cmyk, 100, false),
       {8, 8, 3,
        [] {
          Bytes rgb;
          // 200 * 128 / 255 is 100.4, 100 * 128 / 255 is 50.2 and 50 * 128 / 255 is 25.1, so
          // rounding and cutting give the same bytes.
          for (int i = 0; i < 64; ++i) rgb.insert(rgb.end(), {100, 50, 25});
          return rgb;
        }()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.file;
    size_t used = 0;
    std::string error;
    ASSERT_TRUE(kit_picture_prepare(bytes, used, error)) << error;
    const Decoded got = demo_decode(bytes);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
    EXPECT_EQ(got.components, c.expected.components);
    EXPECT_EQ(got.pixels, c.expected.pixels);
    // Its pixels and its PNG.
    EXPECT_EQ(used, c.expected.pixels.size() + bytes.size());
  }
}

TEST(KitPicture, APngIsKeptByteForByteAndCountedWithItsPixels) {
  const Bytes png = png_encode(5, 3, 4, test_pattern(5, 3, 4));
  Bytes bytes = png;
  // A count that does not start at 0 shows that prepare adds to it: 1000 + 60 bytes of pixels +
  // the file.
  size_t used = 1000;
  std::string error;
  ASSERT_TRUE(kit_picture_prepare(bytes, used, error)) << error;
  EXPECT_EQ(bytes, png);
  EXPECT_EQ(used, 1000 + 5 * 3 * 4 + png.size());
}

TEST(KitPicture, TheBudgetHoldsEveryPicturesPixelsAndPngToTheByte) {
  const Bytes jpeg = jpeg_encode(2, 2, 1, Bytes(4, 9), 100, false);
  Bytes first = jpeg;
  size_t used = 0;
  std::string error;
  // The PNG's size depends on the compressor, so it is measured by a first call and not written
  // down.
  ASSERT_TRUE(kit_picture_prepare(first, used, error)) << error;
  const size_t taken = used;  // 4 bytes of pixels and the PNG
  const std::string after = ", after 256.0 MiB for the pictures before it";
  const std::string over =
      "goes over the 256.0 MiB that the kit's pictures may take together, decoded and as PNG: ";
  struct Case {
    const char* what;
    size_t used;        // before it
    const char* error;  // empty: it fits
  };
  // With taken bytes left the picture fits. With 3 left its 4 bytes of pixels do not. With taken -
  // 1 left the pixels fit and the PNG is one byte too long.
  const Case cases[] = {
      {"exactly what is left", kit_pictures_budget_bytes - taken, ""},
      {"its pixels over, before they are decoded", kit_pictures_budget_bytes - 3,
       "its 2 x 2 pixels decode to 4 bytes"},
      {"its PNG over", kit_pictures_budget_bytes - taken + 1,
       "its pixels decode to 4 bytes, and as PNG take more than the "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = jpeg;
    size_t now = c.used;
    error.clear();
    const bool fits = kit_picture_prepare(bytes, now, error);
    if (*c.error == '\0') {
      EXPECT_TRUE(fits) << error;
      EXPECT_EQ(now, kit_pictures_budget_bytes);
    } else {
      EXPECT_FALSE(fits);
      // The count is unchanged even where the pixels fitted and only the PNG went over.
      EXPECT_EQ(now, c.used);
      // Only the start and the end are compared, since the PNG case names a number of bytes
      // between them that depends on the compressor.
      EXPECT_EQ(error.rfind(over + c.error, 0), 0u) << error;
      EXPECT_EQ(error.substr(error.size() - after.size()), after) << error;
    }
  }
  // A PNG counts its file beside its pixels.
  const Bytes png = png_encode(2, 2, 1, Bytes(4, 9));
  Bytes bytes = png;
  // One byte less is left than the 4 bytes of pixels and the file need together.
  size_t now = kit_pictures_budget_bytes - 4 - png.size() + 1;
  EXPECT_FALSE(kit_picture_prepare(bytes, now, error));
  EXPECT_EQ(error, over + "its 2 x 2 pixels decode to 4 bytes beside the file's " +
                       std::to_string(png.size()) + " bytes" + after);
}

}  // namespace
