// Where the music video puts its layers, on frames the capture draws: the title and then each
// page of credits stand in the band at the top, clear of every scope's box, and what is lit
// on the black screen is a scope, the progress line or a text showing, each in its own
// region. A module of the test's own: eight channels, twelve named instruments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/layers.h"
#include "app/scope_layout.h"
#include "tests/capture/capture_test_util.h"
#include "tests/layer_regions.h"
#include "tools/demo-capture/music_video.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

constexpr int channels = 8;
const char* const instrument_names[] = {"kick",        "snare",      "closed hat",
                                        "open hat",    "bass",       "lead",
                                        "pad strings", "arp square", "twenty-two letter name",
                                        "bell",        "clap",       "sweep"};

// Each channel strikes a note of its own instrument every four rows, over four patterns of
// 64 rows at speed 6 and 125 BPM: 30.7 s.
std::vector<uint8_t> band_module() {
  XmModuleSpec module_spec;
  module_spec.name = "layout check";
  module_spec.channels = channels;
  module_spec.orders = {0, 0, 0, 0};
  module_spec.patterns.resize(1);
  for (int c = 0; c < channels; ++c) {
    for (int row = c % 4; row < 64; row += 4) {
      PatternCell& cell = xm_cell(module_spec.patterns[0], channels, row, c);
      cell.note = static_cast<uint8_t>(37 + c * 3 + row % 12);
      cell.instrument = static_cast<uint8_t>(1 + (c + row / 16 * channels) % 12);
    }
  }
  for (const char* name : instrument_names) {
    XmSampleSpec wave;
    wave.sixteen_bit = true;
    for (int k = 0; k < 100; ++k) {
      wave.values.push_back(static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * k / 100.0)));
    }
    wave.loop_type = 1;
    wave.loop_length = 100;
    XmInstrumentSpec instrument;
    instrument.name = name;
    instrument.samples.push_back(wave);
    module_spec.instruments.push_back(instrument);
  }
  return xm_write(module_spec);
}

bool overlap(const PixelBox& a, const PixelBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const PixelBox& box, int x, int y) {
  return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

class MusicVideoLayout : public ToolTest {};

TEST_F(MusicVideoLayout, TheTitleAndTheCreditsStandAboveTheScopesInTheirBand) {
  SKIP_UNLESS(offscreen_gl_problem());
  const std::string song = dir_ + "/song.xm";
  const std::vector<uint8_t> module = band_module();
  std::ofstream(song, std::ios::binary)
      .write(reinterpret_cast<const char*>(module.data()),
             static_cast<std::streamsize>(module.size()));
  std::string error;
  const auto kit = music_video_load(song, nullptr, error);
  ASSERT_NE(kit, nullptr) << error;
  const ShowLayers& layers = *kit->show.layers;
  ASSERT_EQ(layers.scopes, scopes_grid);
  ASSERT_EQ(layers.scope_channels, 0xffu);
  // The title, then four pages of three names.
  ASSERT_EQ(layers.text_count, 5);
  EXPECT_STREQ(layers.texts[0].text, "layout check");
  EXPECT_STREQ(layers.texts[1].text, "kick\nsnare\nclosed hat");
  EXPECT_STREQ(layers.texts[3].text, "pad strings\narp square\ntwenty-two letter name");

  // The title at 3 s and the third page of credits at 15 s (14-18 s on the clock), each
  // faded in.
  const uint32_t times[] = {3000, 15000};
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{640, 360}, Size{1920, 1080}}) {
    const std::string size_text = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(size_text);
    const std::string raw = dir_ + "/raw" + size_text;
    const ToolRun r = capture(
        {"--music-video", song, "--raw", raw, "--size", size_text, "--at-song-time", "3000,15000"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> video = read_bytes(raw + "/video.rgb");
    const size_t frame_bytes = static_cast<size_t>(size.width) * size.height * 3;
    ASSERT_EQ(video.size(), 2 * frame_bytes);
    const std::vector<LayerRegion> regions = layer_regions(kit->show, size.width, size.height);
    for (size_t f = 0; f < 2; ++f) {
      SCOPED_TRACE(testing::Message() << "song time " << times[f]);
      std::vector<const LayerRegion*> shown;
      for (const LayerRegion& region : regions) {
        if (region.kind != layer_text || text_level(layers.texts[region.index], times[f]) > 0.0f) {
          shown.push_back(&region);
        }
      }
      ASSERT_EQ(shown.size(), static_cast<size_t>(channels) + 2);  // one text and the progress
      const LayerRegion& text = *shown[channels];
      ASSERT_EQ(text.kind, layer_text);
      EXPECT_EQ(text.index, f == 0 ? 0 : 3);
      for (int32_t s = 0; s < channels; ++s) {
        EXPECT_FALSE(overlap(text.box, shown[static_cast<size_t>(s)]->box)) << "scope " << s + 1;
      }
      // Every lit pixel lies in the region of one layer; the text's white.
      const uint8_t* frame = video.data() + f * frame_bytes;
      int stray = 0;
      int text_white = 0;
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const uint8_t* p =
              frame + (static_cast<size_t>(size.height - 1 - y) * size.width + x) * 3;
          if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
          bool placed = false;
          for (const LayerRegion* region : shown) placed = placed || inside(region->box, x, y);
          stray += placed ? 0 : 1;
          text_white += inside(text.box, x, y) && std::min({p[0], p[1], p[2]}) >= 240 ? 1 : 0;
        }
      }
      EXPECT_EQ(stray, 0);
      EXPECT_GT(text_white, text.box.width * text.box.height / 10);
    }
  }
}

}  // namespace
