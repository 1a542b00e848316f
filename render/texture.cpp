#include "render/texture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
}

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

  // The weights are single precision, the products double, every partial sum rounded back
  // to single precision: the images must come out the same byte for byte everywhere.
  const float sx = static_cast<float>(static_cast<double>(w - 1) / (new_width - 1.0));
  const float sy = static_cast<float>(static_cast<double>(h - 1) / (new_height - 1.0));
  for (uint32_t y = 0; y < new_height; ++y) {
    const float fy = static_cast<float>(y * static_cast<double>(sy));
    int32_t iy = static_cast<int32_t>(fy);
    if (iy > h - 2) iy = h - 2;  // the last row: wy about 1, weight on row h - 1
    const double wy = static_cast<float>(fy - static_cast<double>(iy));
    const double wy_rest = 1.0 - wy;
    const uint8_t* row0 = src + static_cast<size_t>(iy) * static_cast<size_t>(w) * c;
    const uint8_t* row1 = row0 + static_cast<size_t>(w) * c;
    uint8_t* out = dst + static_cast<size_t>(y) * row_bytes;
    for (uint32_t x = 0; x < new_width; ++x) {
      const float fx = static_cast<float>(x * static_cast<double>(sx));
      int32_t ix = static_cast<int32_t>(fx);
      if (ix > w - 2) ix = w - 2;
      const double wx = static_cast<float>(fx - static_cast<double>(ix));
      const double wx_rest = 1.0 - wx;
      const uint8_t* p00 = row0 + static_cast<size_t>(ix) * c;
      const uint8_t* p10 = p00 + c;
      const uint8_t* p01 = row1 + static_cast<size_t>(ix) * c;
      const uint8_t* p11 = p01 + c;
      for (int32_t k = 0; k < c; ++k) {
        // The 0.5 and the truncation round to nearest, halves up.
        float s = static_cast<float>(p00[k] * wx_rest * wy_rest + 0.5);
        s = static_cast<float>(s + p10[k] * wx * wy_rest);
        s = static_cast<float>(s + p01[k] * wx_rest * wy);
        s = static_cast<float>(s + p11[k] * wx * wy);
        *out++ = static_cast<uint8_t>(static_cast<int32_t>(s));
      }
    }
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
