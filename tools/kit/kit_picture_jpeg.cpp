// JPEG through libjpeg-turbo's libjpeg interface, its errors turned into a message.
// clang-format off
#include <cstddef>  // jpeglib.h takes size_t and FILE from these
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/kit_picture_codecs.h"

namespace {

// A progressive file may hold any number of scans, each a pass over the whole picture: a
// few kilobytes could keep the decoder busy for minutes. Real files have at most a few dozen.
constexpr int max_scans = 500;

struct Failure {
  jpeg_error_mgr manager;  // first: libjpeg hands it back as the error manager
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr info) {
  auto* failure = reinterpret_cast<Failure*>(info->err);
  info->err->format_message(info, failure->message);
  longjmp(failure->jump, 1);
}

// Warnings (extraneous bytes, a file cut short) are recovered from by the decoder itself.
void warn(j_common_ptr, int) {}

void limit_scans(j_common_ptr info) {
  const auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
  if (decoder->input_scan_number > max_scans) {
    auto* failure = reinterpret_cast<Failure*>(info->err);
    snprintf(failure->message, sizeof failure->message, "more than %d progressive scans",
             max_scans);
    longjmp(failure->jump, 1);
  }
}

// Adobe's CMYK, stored inverted: each colour is the ink's channel darkened by the black.
void cmyk_to_rgb(const uint8_t* cmyk, int32_t width, uint8_t* rgb) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t k = cmyk[4 * x + 3];
    for (int c = 0; c < 3; ++c)
      rgb[3 * x + c] = static_cast<uint8_t>((cmyk[4 * x + c] * k + 127) / 255);
  }
}

// The work after the jump point is set, so that nothing of the caller's frame changes past it.
// libjpeg's errors jump out of it: it holds nothing with a destructor (the CMYK row is in
// libjpeg's own pool, freed with the decoder).
bool read_all(jpeg_decompress_struct& info, const KitPictureSizeCheck& check, KitPixels& pixels,
              std::string& error) {
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  pixels.width = static_cast<int32_t>(info.image_width);
  pixels.height = static_cast<int32_t>(info.image_height);
  pixels.channels = grey ? 1 : 3;
  if (!check(pixels.width, pixels.height, pixels.channels, error)) return false;
  jpeg_start_decompress(&info);
  const size_t stride = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.channels);
  pixels.bytes.assign(stride * static_cast<size_t>(pixels.height), 0);
  JSAMPARRAY cmyk_row = cmyk ? info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info),
                                                      JPOOL_IMAGE, info.output_width * 4, 1)
                             : nullptr;
  while (info.output_scanline < info.output_height) {
    uint8_t* row = pixels.bytes.data() + stride * info.output_scanline;
    JSAMPROW into = cmyk ? cmyk_row[0] : row;
    if (jpeg_read_scanlines(&info, &into, 1) != 1) break;
    if (cmyk) cmyk_to_rgb(cmyk_row[0], pixels.width, row);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

bool kit_jpeg_decode(const std::vector<uint8_t>& file, const KitPictureSizeCheck& check,
                     KitPixels& pixels, std::string& error) {
  jpeg_decompress_struct info{};
  Failure failure{};
  jpeg_progress_mgr progress{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = fail;
  failure.manager.emit_message = warn;
  progress.progress_monitor = limit_scans;
  if (setjmp(failure.jump) != 0) {
    jpeg_destroy_decompress(&info);
    error = std::string("does not decode: ") + failure.message;
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  const bool ok = read_all(info, check, pixels, error);
  jpeg_destroy_decompress(&info);
  return ok;
}
