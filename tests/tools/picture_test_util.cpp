/*
 * Turns raw pixels or palette indices into complete JPEG or GIF files held in memory. The two
 * encoders share no state: the JPEG one lets libjpeg grow a buffer and copies it out, while the
 * GIF one has giflib pass each piece to a callback that extends the result vector.
 */
#include "tests/tools/picture_test_util.h"

#include <gif_lib.h>

// clang-format off
#include <cstddef>  // jpeglib.h takes size_t and FILE from these
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <vector>

std::vector<uint8_t> jpeg_encode(int width, int height, int components,
                                 const std::vector<uint8_t>& pixels, int quality,
                                 bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);  // exits on an error: the tests' own input is good
  jpeg_create_compress(&info);
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &memory, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  // Set before jpeg_set_defaults, which picks the file's own colour space from it.
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop. Rows are packed without
  // padding: at width 3 in RGB, row 2 starts at byte 18.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) +
                   static_cast<size_t>(info.next_scanline) * width * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // memory and size are final only after jpeg_finish_compress; the buffer is malloc'ed and stays
  // the caller's to free.
  std::vector<uint8_t> out(memory, memory + size);
  free(memory);
  return out;
}

// giflib takes a return other than count as a failed write.
static int append(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

std::vector<uint8_t> gif_encode(const GifPicture& picture) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, append, &error);
  const int colours = static_cast<int>(picture.palette.size() / 3);
  // giflib makes a map only for a power of two of colours.
  ColorMapObject* map = GifMakeMapObject(colours, nullptr);
  for (int i = 0; i < colours; ++i) {
    map->Colors[i] = {picture.palette[3 * i], picture.palette[3 * i + 1],
                      picture.palette[3 * i + 2]};
  }
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map);
  if (picture.transparent >= 0) {
    // The 1 flags a transparent colour, the zeros are the delay, and the block must precede its
    // image.
    const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(picture.transparent)};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
  }
  EGifPutImageDesc(gif, picture.left, picture.top, picture.image_width, picture.image_height,
                   picture.interlaced, nullptr);
  // Interlaced rows are written in the order they are stored: the four passes.
  static const int first_rows[] = {0, 4, 2, 1};
  static const int row_steps[] = {8, 8, 4, 2};
  // Ten interlaced rows go out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  for (int pass = 0; pass < (picture.interlaced ? 4 : 1); ++pass) {
    const int step = picture.interlaced ? row_steps[pass] : 1;
    for (int y = picture.interlaced ? first_rows[pass] : 0; y < picture.image_height; y += step) {
      EGifPutLine(gif,
                  const_cast<GifPixelType*>(picture.indices.data()) +
                      static_cast<size_t>(y) * picture.image_width,
                  picture.image_width);
    }
  }
  // Closing still appends the trailer, so out is complete only afterwards.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}
