/*
 * Draws laid-out text as one quad per glyph, moving the viewport to the glyph's box and telling
 * the program which part of the font atlas to sample. Each text is drawn in two passes over the
 * same placed glyphs, black outlines and then white glyphs, with blending on and the atlas on unit
 * 0. The renderer is all or nothing: without a font its program stays null, and the drawing
 * functions take that as the sign to return. The scopes' labels come in through text_draw_layer,
 * next to the show's timed texts.
 */
#include "app/text_draw.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/allocate.h"
#include "app/text_layout.h"
#include "render/flash_shaders.h"
#include "render/gl_entry_points.h"
#include "render/quad_mesh.h"
#include "render/shader_program.h"
#include "render/text_shaders.h"
#include "render/texture.h"

namespace {

// Stores the source pointer as it is given, so the string has to outlive the build. The caller
// owns the record and frees it.
ShaderProgram* glyph_program(const char* fragment_source) {
  ShaderProgram* program = static_cast<ShaderProgram*>(allocate_or_exit(sizeof(ShaderProgram)));
  program->vertex_source = flash_vertex_source_for_context();
  program->fragment_source = fragment_source;
  program_build(program);
  return program;
}

// One pass over the glyphs with a program: each glyph's box grown by outline pixels on every
// side (0 for the glyphs themselves), in a colour at a level.
void draw_glyphs(const TextRenderer& text, const QuadMesh* quad, ShaderProgram* program,
                 const PlacedGlyph* glyphs, int32_t count, int32_t outline, float grey,
                 float level) {
  const FontAtlas& font = *text.layers->font;
  const uint32_t handle = program->program_handle;
  const GlEntryPoints& gl = gl_entry_points;
  program_use(program);
  gl.glUniform1i(gl.glGetUniformLocation(handle, "atlas"), 0);
  gl.glUniform4f(gl.glGetUniformLocation(handle, "colour"), grey, grey, grey, level);
  const int32_t glyph_uniform = gl.glGetUniformLocation(handle, "glyph");
  // The glyph pass asks for no spread, and -1 makes the loop skip it.
  const int32_t spread_uniform = outline > 0 ? gl.glGetUniformLocation(handle, "spread") : -1;
  const float width = static_cast<float>(font.width);
  const float height = static_cast<float>(font.height);
  for (int32_t g = 0; g < count; ++g) {
    const FontGlyph& glyph = *glyphs[g].glyph;
    const PixelBox& box = glyphs[g].box;
    // The quad fills whatever the viewport covers, so this alone places and sizes the glyph.
    glViewport(box.x - outline, box.y - outline, box.width + 2 * outline, box.height + 2 * outline);
    // The glyph's corner and size as fractions of the atlas: x 64 in an atlas 256 wide is 0.25.
    gl.glUniform4f(glyph_uniform, static_cast<float>(glyph.x) / width,
                   static_cast<float>(glyph.y) / height, static_cast<float>(glyph.width) / width,
                   static_cast<float>(glyph.height) / height);
    if (spread_uniform >= 0) {
      // The outline as a share of the box before it grew: 2 pixels on a 20 × 40 box are 0.1 across
      // and 0.05 up. text_layout drops glyphs without width or height, so neither division is by
      // zero.
      gl.glUniform2f(spread_uniform, static_cast<float>(outline) / static_cast<float>(box.width),
                     static_cast<float>(outline) / static_cast<float>(box.height));
    }
    mesh_draw(quad);
  }
}

}  // namespace

TextRenderer text_renderer_create(const ShowLayers* layers) {
  TextRenderer text{layers, nullptr, nullptr, nullptr};
  if (layers == nullptr || layers->font == nullptr) return text;
  const FontAtlas& font = *layers->font;
  text.atlas = static_cast<Texture*>(allocate_or_exit(sizeof(Texture)));
  const size_t bytes = static_cast<size_t>(font.width) * static_cast<size_t>(font.height);
  text.atlas->pixels = static_cast<uint8_t*>(allocate_or_exit(bytes));
  // The texture record gets a buffer of its own, while font.alpha stays with the layers as
  // constant data.
  memcpy(text.atlas->pixels, font.alpha, bytes);
  text.atlas->width = text.atlas->image_width = font.width;
  text.atlas->height = text.atlas->image_height = font.height;
  // One byte a pixel, which is what the size of the copy counts on.
  text.atlas->components = 1;
  text.atlas->filter_mode = 1;  // linear: glyphs are drawn larger and smaller than made
  texture_upload(text.atlas);
  text.program = glyph_program(text_fragment_source_for_context());
  text.outline_program = glyph_program(text_outline_fragment_source_for_context());
  return text;
}

void text_draw_layer(const TextRenderer& text, const QuadMesh* quad, const TextLayer& layer,
                     const PixelBox& screen, float level) {
  // Written as a negation so that a level that is not a number is turned away too.
  if (text.program == nullptr || !(level > 0.0f)) return;
  PlacedGlyph glyphs[text_glyph_capacity];
  PixelBox block{};
  const int32_t count =
      text_layout(*text.layers->font, layer, screen, glyphs, text_glyph_capacity, block);
  // Blending is on just for this text, and the level goes in as the colour's alpha: at 0.5 a fully
  // covered pixel is half text and half picture.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  texture_bind(text.atlas, 0);
  // Every outline first, so that none darkens a neighbouring glyph.
  draw_glyphs(text, quad, text.outline_program, glyphs, count, text_outline_pixels(layer, screen),
              0.0f, level);
  // An outline of 0 keeps each viewport on the glyph's own box.
  draw_glyphs(text, quad, text.program, glyphs, count, 0, 1.0f, level);
  texture_unbind(text.atlas);
  program_unuse();
  mesh_disable_arrays(quad);
  glDisable(GL_BLEND);
}

void text_draw(const TextRenderer& text, const QuadMesh* quad, const PixelBox& screen,
               uint32_t song_time_ms, float fade_level) {
  // This test also guards the line below, since layers can be null when there is no program.
  if (text.program == nullptr) return;
  const ShowLayers& layers = *text.layers;
  // Texts are blended in table order, so where two overlap the later one lies on top. One whose
  // level comes to 0 returns before it is laid out.
  for (int32_t t = 0; t < layers.text_count; ++t) {
    text_draw_layer(text, quad, layers.texts[t], screen,
                    text_level(layers.texts[t], song_time_ms) * fade_level);
  }
}

void text_renderer_release(TextRenderer& text) {
  texture_release(text.atlas);
  free(text.program);
  free(text.outline_program);
  // Leaves a null program, so a draw after the release does nothing.
  text = TextRenderer{};
}
