// A kit written out by demo-kit as C++ and compiled into this test (the example kit, whose
// module and pictures hold every byte value): what the build links is exactly what the kit
// loader read, every byte of the string literals and every number of the time line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/show.h"
#include "tools/kit/kit_load.h"

namespace {

// Every field of the show, the bytes as they are and the numbers exactly.
std::string dump(const Show& show) {
  // Both shows are turned into one text each, so a single comparison covers them. A label stands
  // before each group of values, and the one buffer is filled again for every group of numbers.
  char number[200];
  std::string out = std::string("title ") + show.title + "\nmodule ";
  // The length is passed because the bytes hold zeros, at which a plain C string would end.
  out.append(reinterpret_cast<const char*>(show.module_bytes), show.module_length);
  for (int32_t i = 0; i < show.image_count; ++i) {
    out += "\nimage " + std::to_string(i) + " ";
    out.append(reinterpret_cast<const char*>(show.images[i].png_bytes), show.images[i].png_length);
  }
  const TimeLine& line = *show.time_line;
  // %a writes a double in hexadecimal without rounding, so two different lengths cannot come out
  // as the same text.
  snprintf(number, sizeof number, "%a %a", line.beat_length_ms, line.end_ms);
  out += std::string("\nbeat and end ") + number + "\nflash " + std::to_string(line.flash_kind) +
         " to " + std::to_string(line.last_flash_beat) + "\nranges";
  for (int32_t r = 0; r < line.range_count; ++r) {
    const TimeLineRange& range = line.ranges[r];
    out += " " + std::to_string(range.first_beat) + "-" + std::to_string(range.last_beat) + ":";
    for (int32_t i = 0; i < range.image_count; ++i) out += " " + std::to_string(range.images[i]);
    snprintf(number, sizeof number, " crossfade %a", range.crossfade_ms);
    out += number;
  }
  out += "\nonsets";
  for (int32_t i = 0; i < line.onset_count; ++i) out += " " + std::to_string(line.onsets_ms[i]);
  // The layers pointer may be null. The closing words keep such a show from matching one with
  // layers.
  if (show.layers == nullptr) return out + "\nno layers";
  const ShowLayers& layers = *show.layers;
  for (int32_t t = 0; t < layers.text_count; ++t) {
    const TextLayer& text = layers.texts[t];
    snprintf(number, sizeof number, " %a %a %a %d %a", text.start_ms, text.end_ms, text.fade_ms,
             text.place, static_cast<double>(text.size));
    out += std::string("\ntext ") + text.text + number;
  }
  snprintf(number, sizeof number, "%d %u below top %d%% above bottom %d%% progress %d",
           layers.scopes, layers.scope_channels, layers.scope_top_clear, layers.scope_bottom_clear,
           layers.progress ? 1 : 0);
  out += std::string("\nscopes ") + number;
  for (int32_t i = 0; i < layers.instrument_count; ++i) {
    out += std::string("\ninstrument ") + layers.instrument_names[i];
  }
  const FontAtlas& font = *layers.font;
  snprintf(number, sizeof number, "%d %d %a %a %a", font.width, font.height,
           static_cast<double>(font.pixel_height), static_cast<double>(font.ascent),
           static_cast<double>(font.line_height));
  out += std::string("\nfont ") + number + " ";
  // One alpha byte per pixel, row by row. The casts make the product a size_t before it is used as
  // a length.
  out.append(reinterpret_cast<const char*>(font.alpha),
             static_cast<size_t>(font.width) * static_cast<size_t>(font.height));
  for (int32_t g = 0; g < font.glyph_count; ++g) {
    const FontGlyph& glyph = font.glyphs[g];
    snprintf(number, sizeof number, " %u:%d,%d,%d,%d,%d,%d,%a", glyph.codepoint, glyph.x, glyph.y,
             glyph.width, glyph.height, glyph.left, glyph.top, static_cast<double>(glyph.advance));
    out += number;
  }
  return out;
}

TEST(KitSource, TheBuiltSourceHoldsExactlyTheLoadedKit) {
  std::string error;
  const auto kit = kit_load(EXAMPLE_KIT_DIR, error);
  ASSERT_NE(kit, nullptr) << error;
  // Without onsets the comparison of the onset lists would hold for two empty ones.
  ASSERT_GT(kit->time_line.onset_count, 0);
  // Every byte value, so every escape, is in the literals.
  bool seen[256] = {};
  for (const auto& bytes : kit->pictures) {
    for (uint8_t b : bytes) seen[b] = true;
  }
  for (uint8_t b : kit->module) seen[b] = true;
  for (int b = 0; b < 256; ++b) EXPECT_TRUE(seen[b]) << b;
#ifdef KIT_WITH_LAYERS
  // The build picks which kind of example kit is linked. These numbers are pinned because the
  // dumps only show that both sides agree, not that the settings reached either of them.
  ASSERT_NE(linked_show.layers, nullptr);
  EXPECT_EQ(linked_show.layers->text_count, 2);
  EXPECT_EQ(linked_show.layers->scopes, scopes_grid);
  EXPECT_EQ(linked_show.layers->scope_top_clear, 25);
  EXPECT_EQ(linked_show.layers->scope_bottom_clear, 5);
  EXPECT_EQ(linked_show.time_line->ranges[1].crossfade_ms, kit->time_line.ranges[1].crossfade_ms);
  // Two ranges without a crossfade would also be equal, so the value has to be above 0.
  EXPECT_GT(linked_show.time_line->ranges[1].crossfade_ms, 0.0);
#else
  EXPECT_EQ(linked_show.layers, nullptr);
#endif
  // The left side was compiled in from the generated source and the right side has just been read
  // from the kit's folder. The source therefore has to be generated again whenever the example kit
  // changes, or this fails.
  EXPECT_EQ(dump(linked_show), dump(kit->show));
}

}  // namespace
