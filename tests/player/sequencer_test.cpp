#include "player/sequencer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/channel.h"
#include "player/effect.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/song_position.h"
#include "player/xm_loader.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

struct SongDeleter {
  void operator()(Song* song) const { song_free(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

SongPtr start(const XmModuleSpec& module_spec) {
  const std::vector<uint8_t> bytes = xm_write(module_spec);
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  SongPtr song(song_create(&source));
  if (song) {
    channels_reset(song->channel_count);
    song_start_playback(song.get());
  }
  return song;
}

struct RowVisit {
  int order;
  int row;
  int ticks;  // ticks the row lasted
  bool operator==(const RowVisit&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RowVisit& v) {
  return out << "{" << v.order << "," << v.row << "," << v.ticks << "}";
}

// Ticks the song through `rows` whole rows.
std::vector<RowVisit> play_rows(Song* song, int rows) {
  std::vector<RowVisit> visits;
  while (true) {
    if (song->playback.tick_counter == 0) {
      if (static_cast<int>(visits.size()) == rows) break;
      song->tick_function(song);
      visits.push_back({song->playback.current_order, song->playback.current_row, 1});
    } else {
      song->tick_function(song);
      ++visits.back().ticks;
    }
  }
  return visits;
}

XmModuleSpec module_of(int patterns, int rows, int channels = 4) {
  XmModuleSpec module_spec;
  module_spec.channels = static_cast<uint16_t>(channels);
  module_spec.patterns.resize(patterns);
  for (auto& p : module_spec.patterns) p.rows = rows;
  return module_spec;
}

void put_effect(XmModuleSpec& module_spec, int pattern, int row, int channel, uint8_t effect,
                uint8_t param) {
  PatternCell& cell = xm_cell(module_spec.patterns[pattern], module_spec.channels, row, channel);
  cell.effect = effect;
  cell.effect_param = param;
}

TEST(SetBpm, TickLengthsAt44100) {
  struct Case {
    int bpm;
    int frames;
  };
  // 49, 63, 98 and 126 come out one frame short of the exact quotient: the
  // intermediate bpm * 2 / 5 is rounded to single precision.
  const Case cases[] = {{125, 882}, {132, 835}, {32, 3445}, {255, 432},
                        {126, 874}, {49, 2249}, {63, 1749}, {98, 1124}};
  Song song{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpm);
    set_bpm(&song, c.bpm);
    EXPECT_EQ(song.playback.bpm, c.bpm);
    EXPECT_EQ(song.playback.tick_length, c.frames);
  }
}

TEST(Sequencer, StartValuesMakeTheFirstTickARowTickOnOrderZero) {
  XmModuleSpec module_spec = module_of(2, 64);
  module_spec.orders = {1, 0};
  module_spec.speed = 7;
  module_spec.bpm = 132;
  SongPtr song = start(module_spec);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->playback.speed, 7);
  EXPECT_EQ(song->playback.bpm, 132);
  EXPECT_EQ(song->playback.tick_length, 835);
  EXPECT_EQ(song->playback.global_volume, 64);
  EXPECT_EQ(song->playback.next_order, -1);
  EXPECT_EQ(song->playback.next_row, -1);
  EXPECT_EQ(song->playback.tick_frames_left, 0);
  EXPECT_EQ(song->playback.tick_counter, 0);
  EXPECT_EQ(song->playback.song_time_ms, 0);

  song->tick_function(song.get());
  EXPECT_EQ(song->playback.current_order, 0);
  EXPECT_EQ(song->playback.current_row, 0);
  // Between row ticks the markers already hold the coming position.
  EXPECT_EQ(song->playback.next_order, -1);
  EXPECT_EQ(song->playback.next_row, 1);
}

TEST(Sequencer, RowsLastSpeedTicksAndTheOrderAdvancesAfterTheLastRow) {
  XmModuleSpec module_spec = module_of(2, 64);
  module_spec.orders = {0, 1};
  module_spec.speed = 7;
  SongPtr song = start(module_spec);
  ASSERT_TRUE(song);
  const std::vector<RowVisit> visits = play_rows(song.get(), 66);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(visits[i], (RowVisit{0, i, 7}));
  EXPECT_EQ(visits[64], (RowVisit{1, 0, 7}));
  EXPECT_EQ(visits[65], (RowVisit{1, 1, 7}));
}

TEST(Sequencer, TheSongWrapsToTheRestartPositionAtRowZero) {
  XmModuleSpec module_spec = module_of(3, 2);
  module_spec.orders = {0, 1, 2};
  module_spec.restart_position = 1;
  module_spec.speed = 1;
  SongPtr song = start(module_spec);
  ASSERT_TRUE(song);
  const std::vector<RowVisit> visits = play_rows(song.get(), 9);
  const std::vector<RowVisit> expected = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 1},
                                          {2, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 1}};
  EXPECT_EQ(visits, expected);
}

TEST(Sequencer, PatternDelayLengthensTheRowWithoutReadingItAgain) {
  XmModuleSpec module_spec = module_of(1, 4);
  module_spec.speed = 6;
  put_effect(module_spec, 0, 1, 0, effect_extended, 0xE2);
  SongPtr song = start(module_spec);
  ASSERT_TRUE(song);
  const std::vector<RowVisit> expected = {{0, 0, 6}, {0, 1, 18}, {0, 2, 6}};
  EXPECT_EQ(play_rows(song.get(), 3), expected);
}

TEST(Sequencer, SpeedEffects) {
  struct Case {
    uint8_t param;
    int speed;
    int bpm;
  };
  const Case cases[] = {
      {0x00, 0, 125}, {0x01, 1, 125}, {0x1F, 31, 125}, {0x20, 6, 32}, {0xFF, 6, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    XmModuleSpec module_spec = module_of(1, 4);
    put_effect(module_spec, 0, 0, 2, effect_speed, c.param);
    SongPtr song = start(module_spec);
    ASSERT_TRUE(song);
    song->tick_function(song.get());
    EXPECT_EQ(song->playback.speed, c.speed);
    EXPECT_EQ(song->playback.bpm, c.bpm);
    Song expected_length{};
    set_bpm(&expected_length, c.bpm);
    EXPECT_EQ(song->playback.tick_length, expected_length.playback.tick_length);
  }
}

TEST(Sequencer, SpeedZeroMakesEveryTickARowTick) {
  XmModuleSpec module_spec = module_of(1, 8);
  put_effect(module_spec, 0, 0, 0, effect_speed, 0);
  SongPtr song = start(module_spec);
  ASSERT_TRUE(song);
  const std::vector<RowVisit> expected = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}};
  EXPECT_EQ(play_rows(song.get(), 3), expected);
}

TEST(Sequencer, JumpsAndBreaks) {
  struct Effect {
    int channel;
    uint8_t effect;
    uint8_t param;
  };
  struct Case {
    const char* name;
    int order;  // order position of the row holding the effects
    std::vector<Effect> effects;
    RowVisit next;  // the row played next
  };
  // Six order positions over patterns 0..5; restart position 2.
  const Case cases[] = {
      {"jump", 0, {{1, effect_position_jump, 4}}, {4, 0, 1}},
      {"jump past the song", 0, {{1, effect_position_jump, 6}}, {0, 0, 1}},
      {"break", 1, {{0, effect_pattern_break, 0x12}}, {2, 12, 1}},
      {"break to a row above 63", 1, {{0, effect_pattern_break, 0x64}}, {2, 0, 1}},
      {"break on the last order", 5, {{0, effect_pattern_break, 0x03}}, {0, 3, 1}},
      {"jump, then break",
       0,
       {{0, effect_position_jump, 5}, {3, effect_pattern_break, 0x10}},
       {5, 10, 1}},
      {"break, then jump",
       0,
       {{0, effect_pattern_break, 0x10}, {3, effect_position_jump, 5}},
       {5, 0, 1}},
      {"break past the end of a shorter pattern", 2, {{0, effect_pattern_break, 0x40}}, {3, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmModuleSpec module_spec = module_of(6, 64);
    module_spec.patterns[3].rows = 32;
    module_spec.orders = {0, 1, 2, 3, 4, 5};
    module_spec.restart_position = 2;
    module_spec.speed = 1;
    for (const Effect& e : c.effects)
      put_effect(module_spec, c.order, 0, e.channel, e.effect, e.param);
    // Reach row 0 of the case's order through a jump from order 0 if needed.
    if (c.order != 0)
      put_effect(module_spec, 0, 0, 2, effect_position_jump, static_cast<uint8_t>(c.order));
    SongPtr song = start(module_spec);
    ASSERT_TRUE(song);
    std::vector<RowVisit> visits = play_rows(song.get(), c.order == 0 ? 2 : 3);
    EXPECT_EQ(visits.back(), c.next);
  }
}

TEST(Sequencer, PatternLoopRepeatsAndRearms) {
  XmModuleSpec module_spec = module_of(1, 20);
  module_spec.orders = {0, 0};
  module_spec.speed = 1;
  put_effect(module_spec, 0, 8, 0, effect_extended, 0x60);
  put_effect(module_spec, 0, 15, 0, effect_extended, 0x62);
  SongPtr song = start(module_spec);
  ASSERT_TRUE(song);
  std::vector<int> expected;
  for (int pass = 0; pass < 2; ++pass) {  // the same loop in both order positions
    for (int r = 0; r < 8; ++r) expected.push_back(r);
    for (int time = 0; time < 3; ++time) {
      for (int r = 8; r <= 15; ++r) expected.push_back(r);
    }
    for (int r = 16; r < 20; ++r) expected.push_back(r);
  }
  std::vector<int> rows;
  for (const RowVisit& v : play_rows(song.get(), static_cast<int>(expected.size()))) {
    rows.push_back(v.row);
  }
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(song->playback.current_order, 1);
}

TEST(Sequencer, LoopBackStaysInTheSameOrderPosition) {
  XmModuleSpec module_spec = module_of(2, 4);
  module_spec.orders = {0, 1};
  module_spec.speed = 1;
  put_effect(module_spec, 0, 3, 0, effect_extended, 0x61);
  SongPtr song = start(module_spec);
  ASSERT_TRUE(song);
  const std::vector<RowVisit> visits = play_rows(song.get(), 9);
  const std::vector<RowVisit> expected = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 0, 1},
                                          {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 0, 1}};
  EXPECT_EQ(visits, expected);
}

}  // namespace

// A new playback forgets the song's effect memories: H00 on the first row slides nothing after
// a playback that left H's memory set, as on the first playback.
TEST(Sequencer, StartForgetsTheGlobalVolumeSlideMemory) {
  XmModuleSpec module_spec = module_of(1, 4);
  put_effect(module_spec, 0, 0, 0, effect_global_volume_slide, 0x00);
  put_effect(module_spec, 0, 1, 0, effect_global_volume_slide, 0x04);  // down by 4 a tick
  SongPtr song = start(module_spec);
  ASSERT_TRUE(song);
  play_rows(song.get(), 1);
  EXPECT_EQ(song->playback.global_volume, 64);
  play_rows(song.get(), 2);
  EXPECT_EQ(song->playback.global_volume, 64 - 5 * 4);
  song_start_playback(song.get());
  play_rows(song.get(), 1);
  EXPECT_EQ(song->playback.global_volume, 64);
}
