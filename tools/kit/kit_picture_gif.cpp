// GIF through giflib: the first image, record by record, so that nothing past it is read.
#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kit/kit_picture_codecs.h"

namespace {

// The file in memory and the reading position, which stays at or below the file's size so that the
// bytes left can be computed without wrapping.
struct Input {
  const std::vector<uint8_t>& file;
  size_t at;
};

// The reader giflib calls for its input. With 10 bytes left, a request for 255 returns 10 and the
// next returns 0; giflib takes a count below the one it asked for as a read error.
int read_bytes(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<Input*>(gif->UserData);
  const size_t left = input->file.size() - input->at;
  const size_t n = count < 0 ? 0 : std::min(left, static_cast<size_t>(count));
  memcpy(out, input->file.data() + input->at, n);
  input->at += n;
  return static_cast<int>(n);
}

// Returns false so that callers can fail in one statement. GifErrorString gives null for a code it
// does not know, and building a string from null is not allowed.
bool failed(int code, std::string& error) {
  const char* why = GifErrorString(code);
  error = std::string("does not decode: ") + (why != nullptr ? why : "an error of the GIF reader");
  return false;
}

// The graphic control extension's transparent colour, or -1.
int transparent_index(const GifByteType* block) {
  // giflib puts the block's length in byte 0. Bit 0 of the flags in byte 1 says whether a
  // transparent colour is set, and byte 4 holds its index; the length test comes first so that a
  // short block is not read past its end.
  return block[0] >= 4 && (block[1] & 1) != 0 ? block[4] : -1;
}

// To be called right after an image record was announced, since it reads the descriptor and then
// the rows from the current position.
bool draw_image(GifFileType* gif, int transparent, const KitPictureSizeCheck& check,
                KitPixels& pixels, std::string& error) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return failed(gif->Error, error);
  const GifImageDesc& image = gif->Image;
  const int32_t width = gif->SWidth;
  const int32_t height = gif->SHeight;
  // This test keeps the row writes below inside the pixel buffer, which has the screen's size. GIF
  // stores these values in 16 bits, so the sums cannot overflow an int.
  if (image.Width <= 0 || image.Height <= 0 || image.Left < 0 || image.Top < 0 ||
      image.Left + image.Width > width || image.Top + image.Height > height) {
    error = "does not decode: its first image (" + std::to_string(image.Width) + " x " +
            std::to_string(image.Height) + " at " + std::to_string(image.Left) + ", " +
            std::to_string(image.Top) + ") is not within its " + std::to_string(width) + " x " +
            std::to_string(height) + " screen";
    return false;
  }
  // The image's own colour table goes before the one shared by the file.
  const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
  if (map == nullptr) {
    error = "does not decode: it has no colour table";
    return false;
  }
  const bool covers = image.Width == width && image.Height == height;
  // An image of 100 x 80 on a 100 x 100 screen leaves 20 rows uncovered, so it needs alpha even
  // without a transparent colour.
  const int32_t channels = transparent >= 0 || !covers ? 4 : 3;
  // The second check, now with the channel count, comes before the buffer is allocated.
  if (!check(width, height, channels, error)) return false;
  pixels.width = width;
  pixels.height = height;
  pixels.channels = channels;
  // What the image leaves uncovered is transparent.
  pixels.bytes.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * channels, 0);
  std::vector<GifPixelType> line(static_cast<size_t>(image.Width));
  // Interlaced rows come in four passes: every eighth from 0, every eighth from 4, every
  // fourth from 2, every second from 1.
  static const int first_rows[] = {0, 4, 2, 1};
  static const int row_steps[] = {8, 8, 4, 2};
  const int passes = image.Interlace ? 4 : 1;
  // The rows arrive in this order and each is written to its final place. At a height of 10 the
  // passes bring rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
  for (int pass = 0; pass < passes; ++pass) {
    const int step = image.Interlace ? row_steps[pass] : 1;
    for (int y = image.Interlace ? first_rows[pass] : 0; y < image.Height; y += step) {
      if (DGifGetLine(gif, line.data(), image.Width) == GIF_ERROR) return failed(gif->Error, error);
      uint8_t* out = pixels.bytes.data() +
                     (static_cast<size_t>(image.Top + y) * width + image.Left) * channels;
      for (int x = 0; x < image.Width; ++x, out += channels) {
        const int index = line[x];
        // A skipped pixel keeps the zero alpha it was filled with. Indices run from 0 to 255, so a
        // transparent value of -1 matches none.
        if (index == transparent) continue;
        // An index past the table is black.
        const GifColorType color = index < map->ColorCount ? map->Colors[index] : GifColorType{};
        out[0] = color.Red;
        out[1] = color.Green;
        out[2] = color.Blue;
        if (channels == 4) out[3] = 255;
      }
    }
  }
  return true;
}

bool first_image(GifFileType* gif, const KitPictureSizeCheck& check, KitPixels& pixels,
                 std::string& error) {
  // The screen's size alone first, refused before any image is read.
  if (!check(gif->SWidth, gif->SHeight, 0, error)) return false;
  // Holds the setting of the latest graphic control extension before the image; a later one
  // replaces it, even with -1.
  int transparent = -1;
  while (true) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return failed(gif->Error, error);
    if (type == IMAGE_DESC_RECORD_TYPE) return draw_image(gif, transparent, check, pixels, error);
    if (type == TERMINATE_RECORD_TYPE) {
      error = "does not decode: it holds no image";
      return false;
    }
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failed(gif->Error, error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) transparent = transparent_index(block);
    // Reads the extension's remaining blocks up to the null that ends them, because the next
    // record type can be read only from there.
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failed(gif->Error, error);
    }
  }
}

}  // namespace

bool kit_gif_decode(const std::vector<uint8_t>& file, const KitPictureSizeCheck& check,
                    KitPixels& pixels, std::string& error) {
  // giflib keeps a pointer to input, so it must live until the file is closed.
  Input input{file, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&input, read_bytes, &code);
  // Without a GifFileType the reason comes through code; after a successful open the errors are
  // read from gif->Error.
  if (gif == nullptr) return failed(code, error);
  const bool ok = first_image(gif, check, pixels, error);
  // Closed on both outcomes to free giflib's memory. The close writes its own status to code,
  // which leaves the decoding's result and error text as they are.
  DGifCloseFile(gif, &code);
  return ok;
}
