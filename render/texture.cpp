#include "render/texture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/gl_entry_points.h"
#include "render/renderer_state.h"
#include "stb_image.h"

const int32_t filter_table[2] = {GL_NEAREST, GL_LINEAR};

// Larger images are scaled down to this size by the upload.
static constexpr int32_t max_upload_size = 1024;

void texture_decode(Texture* texture, const uint8_t* bytes, int32_t length) {
  std::free(texture->pixels);
  texture->pixels = nullptr;
  if (bytes == nullptr || length <= 0) return;
  texture->pixels = stbi_load_from_memory(bytes, length, &texture->width, &texture->height,
                                          &texture->components, 0);
  if (texture->pixels == nullptr) return;
  texture->image_width = texture->width;
  texture->image_height = texture->height;
}

namespace {

// The weights are single precision, the products double, every partial sum rounded back to
// single precision: the images must come out the same byte for byte everywhere.

// One target row: its two source rows and their weights.
struct ResampleRow {
  const uint8_t* row0;
  const uint8_t* row1;
  double wy;
  double wy_rest;
};

// One target column: the byte offset of its left source pixel in a row and its weights.
struct ResampleColumn {
  size_t offset;
  double wx;
  double wx_rest;
};

ResampleColumn resample_column(uint32_t x, float sx, int32_t w, int32_t c) {
  const float fx = static_cast<float>(x * static_cast<double>(sx));
  int32_t ix = static_cast<int32_t>(fx);
  if (ix > w - 2) ix = w - 2;
  const double wx = static_cast<float>(fx - static_cast<double>(ix));
  return {static_cast<size_t>(ix) * static_cast<size_t>(c), wx, 1.0 - wx};
}

void resample_pixel(const ResampleRow& row, const ResampleColumn& column, int32_t c, uint8_t* out) {
  const uint8_t* p00 = row.row0 + column.offset;
  const uint8_t* p10 = p00 + c;
  const uint8_t* p01 = row.row1 + column.offset;
  const uint8_t* p11 = p01 + c;
  const double wx = column.wx;
  const double wx_rest = column.wx_rest;
  for (int32_t k = 0; k < c; ++k) {
    // The 0.5 and the truncation round to nearest, halves up.
    float s = static_cast<float>(p00[k] * wx_rest * row.wy_rest + 0.5);
    s = static_cast<float>(s + p10[k] * wx * row.wy_rest);
    s = static_cast<float>(s + p01[k] * wx_rest * row.wy);
    s = static_cast<float>(s + p11[k] * wx * row.wy);
    out[k] = static_cast<uint8_t>(static_cast<int32_t>(s));
  }
}

#if defined(__SSE2__)
// Two neighbouring target pixels at once, one per lane, with the steps of resample_pixel:
// the same IEEE products, sums and roundings lane by lane.
__m128d values_at(const uint8_t* first, const uint8_t* second) {
  return _mm_cvtepi32_pd(_mm_set_epi32(0, 0, *second, *first));
}

__m128d to_single(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }

void resample_pixel_pair(const ResampleRow& row, const ResampleColumn& left,
                         const ResampleColumn& right, int32_t c, uint8_t* out) {
  const uint8_t* a0 = row.row0 + left.offset;
  const uint8_t* a1 = row.row0 + right.offset;
  const uint8_t* d0 = row.row1 + left.offset;
  const uint8_t* d1 = row.row1 + right.offset;
  const __m128d wx = _mm_set_pd(right.wx, left.wx);
  const __m128d wx_rest = _mm_set_pd(right.wx_rest, left.wx_rest);
  const __m128d wy = _mm_set1_pd(row.wy);
  const __m128d wy_rest = _mm_set1_pd(row.wy_rest);
  const __m128d half = _mm_set1_pd(0.5);
  for (int32_t k = 0; k < c; ++k) {
    const __m128d a = values_at(a0 + k, a1 + k);
    const __m128d b = values_at(a0 + c + k, a1 + c + k);
    const __m128d d = values_at(d0 + k, d1 + k);
    const __m128d e = values_at(d0 + c + k, d1 + c + k);
    __m128d s = to_single(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(a, wx_rest), wy_rest), half));
    s = to_single(_mm_add_pd(s, _mm_mul_pd(_mm_mul_pd(b, wx), wy_rest)));
    s = to_single(_mm_add_pd(s, _mm_mul_pd(_mm_mul_pd(d, wx_rest), wy)));
    s = to_single(_mm_add_pd(s, _mm_mul_pd(_mm_mul_pd(e, wx), wy)));
    const __m128i bytes = _mm_cvttpd_epi32(s);
    out[k] = static_cast<uint8_t>(_mm_cvtsi128_si32(bytes));
    out[c + k] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
  }
}
#endif

}  // namespace

int32_t texture_resample(Texture* texture, uint32_t new_width, uint32_t new_height) {
  const int32_t w = texture->width;
  const int32_t h = texture->height;
  const int32_t c = texture->components;
  const uint8_t* src = texture->pixels;
  if (w < 2 || h < 2 || new_width < 2 || new_height < 2 || c < 1 || src == nullptr) return 1;
  const size_t row_bytes = static_cast<size_t>(new_width) * static_cast<size_t>(c);
  if (row_bytes / static_cast<size_t>(c) != new_width || row_bytes > SIZE_MAX / new_height) {
    return 1;
  }
  uint8_t* dst = static_cast<uint8_t*>(std::malloc(row_bytes * new_height));
  if (dst == nullptr) return 1;

  const float sx = static_cast<float>(static_cast<double>(w - 1) / (new_width - 1.0));
  const float sy = static_cast<float>(static_cast<double>(h - 1) / (new_height - 1.0));
  for (uint32_t y = 0; y < new_height; ++y) {
    const float fy = static_cast<float>(y * static_cast<double>(sy));
    int32_t iy = static_cast<int32_t>(fy);
    if (iy > h - 2) iy = h - 2;  // the last row: wy about 1, weight on row h - 1
    const double wy = static_cast<float>(fy - static_cast<double>(iy));
    const uint8_t* row0 = src + static_cast<size_t>(iy) * static_cast<size_t>(w) * c;
    const ResampleRow row{row0, row0 + static_cast<size_t>(w) * c, wy, 1.0 - wy};
    uint8_t* out = dst + static_cast<size_t>(y) * row_bytes;
    uint32_t x = 0;
#if defined(__SSE2__)
    for (; x + 2 <= new_width; x += 2, out += 2 * c) {
      resample_pixel_pair(row, resample_column(x, sx, w, c), resample_column(x + 1, sx, w, c), c,
                          out);
    }
#endif
    for (; x < new_width; ++x, out += c) resample_pixel(row, resample_column(x, sx, w, c), c, out);
  }

  std::free(texture->pixels);
  texture->pixels = dst;
  texture->width = static_cast<int32_t>(new_width);
  texture->height = static_cast<int32_t>(new_height);
  return 0;
}

static GLenum pixel_format(int32_t components) {
  switch (components) {
    case 1: return GL_LUMINANCE;
    case 2: return GL_LUMINANCE_ALPHA;
    case 4: return GL_RGBA;
    default: return GL_RGB;
  }
}

int32_t texture_upload(Texture* texture) {
  const GLint filter = filter_table[texture->filter_mode & 1];
  if (texture->width > max_upload_size || texture->height > max_upload_size) {
    texture_resample(texture, max_upload_size, max_upload_size);
  }

  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  if (name == 0) return 1;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  const GLenum format = pixel_format(texture->components);
  // The pixel rows are packed without padding; GL's default unpack alignment of 4 would
  // read past the buffer's end for rows of other lengths, so those upload byte-aligned.
  const int32_t format_components = format == GL_RGB ? 3 : texture->components;
  const bool padded = (static_cast<int64_t>(texture->width) * format_components) % 4 != 0;
  GLint alignment = 4;
  if (padded) {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), texture->width, texture->height, 0,
               format, GL_UNSIGNED_BYTE, texture->pixels);
  if (padded) glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, 0);

  texture->gl_name = name;
  std::free(texture->pixels);
  texture->pixels = nullptr;
  return 0;
}

void texture_bind(Texture* texture, int32_t unit) {
  if (unit < 0 || unit >= bound_texture_count) return;
  gl_entry_points.glActiveTextureARB(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture->gl_name);
  renderer_state.bound_textures[unit] = texture;
  texture->unit = unit;
}

void texture_unbind(Texture* texture) {
  const int32_t unit = texture->unit;
  gl_entry_points.glActiveTextureARB(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (unit >= 0 && unit < bound_texture_count) renderer_state.bound_textures[unit] = nullptr;
  texture->unit = 0;
}

void texture_release(Texture* texture) {
  if (texture == nullptr) return;
  if (texture->gl_name != 0) glDeleteTextures(1, &texture->gl_name);
  std::free(texture->pixels);
  std::free(texture);
}
