// The capture's scope sound: where a voice's trigger falls in a chunk, and a held note of a
// looped square wave, rendered chunk by chunk with its channel's tap: every frame's window is
// the channel's own sound as the mix has it, and starts where the loop comes round, so that
// the wave stands still from frame to frame.
#include "audio/scope_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/layers.h"
#include "audio/chunk_render.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

constexpr uint64_t one = uint64_t{1} << 32;

TEST(ScopeValue, LeftAndRightAveragedRoundedHalvesToEvenWithin16Bits) {
  struct Case {
    float left, right;
    int16_t value;
  };
  const Case cases[] = {{100.0f, 300.0f, 200},
                        {1.0f, 0.0f, 0},  // a half: to even
                        {3.0f, 0.0f, 2},
                        {-3.0f, 0.0f, -2},
                        {0.4f, 0.8f, 1},
                        {40000.0f, 40000.0f, 32767},
                        {-40000.0f, -30000.0f, -32768},
                        {10.0f, -10.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.right);
    EXPECT_EQ(scope_value(c.left, c.right), c.value);
  }
}

TEST(ScopeTrigger, FramesUntilThePositionComesRoundToTheLoopsStart) {
  struct Case {
    const char* name;
    uint64_t position, step;
    uint32_t loop_start, loop_length;
    bool forward;
    int32_t frames;
  };
  const Case cases[] = {
      {"before the loop: until its start", 10 * one, one / 2, 20, 64, true, 20},
      {"at the loop's start: now", 20 * one, one, 20, 64, true, 0},
      {"within the loop: to its next turn", 30 * one, one, 20, 64, true, 54},
      {"a fraction short: the next whole frame", 83 * one + one / 2, one, 20, 64, true, 1},
      {"a turn later in the loop", (20 + 64 * 3 + 63) * one, one, 20, 64, true, 1},
      {"no loop", 30 * one, one, 0, 0, false, 0},
      {"ping-pong counts as none", 30 * one, one, 20, 64, false, 0},
      {"a turn too late for the window: from the start", 21 * one, one / 4, 20, 200, true,
       0},  // 199 values at a quarter: 796 frames
  };
  audio_compute_settings();  // chunks of 884 frames: a window starts by frame 444
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scope_trigger(c.position, c.step, c.loop_start, c.loop_length, c.forward), c.frames);
  }
}

// One channel holding a looped square (32 values high, 32 low) from row 0, a second one
// silent.
std::vector<uint8_t> square_module() {
  XmModuleSpec module;
  module.channels = 2;
  module.speed = 31;
  module.bpm = 125;
  XmPatternSpec pattern;
  pattern.rows = 64;
  xm_cell(pattern, 2, 0, 0) = {73, 1, 0, 0, 0};  // C-6: 84 frames a turn
  module.patterns.push_back(pattern);
  XmInstrumentSpec instrument;
  XmSampleSpec sample;
  for (int i = 0; i < 64; ++i) sample.values.push_back(i < 32 ? 8000 : -8000);
  sample.sixteen_bit = true;
  sample.loop_type = 1;
  sample.loop_length = 64;
  instrument.samples.push_back(sample);
  module.instruments.push_back(instrument);
  return xm_write(module);
}

ScopeFrame frame_of(const ScopeCapture& scopes, int64_t index) {
  return {scope_capture_values(scopes, index), scope_capture_instruments(scopes, index),
          scopes.channel_count};
}

TEST(ScopeCapture, AHeldSquareStandsStillAndIsTheChannelsOwnSound) {
  const std::vector<uint8_t> bytes = square_module();
  memory_stream_install();
  const MemoryStream stream{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  Song* song = song_create(&stream);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(audio_prepare_offline(song));
  ScopeCapture scopes;
  scope_capture_begin(scopes, song);
  ASSERT_EQ(scopes.channel_count, 2);
  constexpr int chunks = 40;
  std::vector<int32_t> triggers;
  for (int c = 0; c < chunks; ++c) {
    const int32_t slot = write_chunk.load();
    scope_capture_before_chunk(scopes);
    triggers.push_back(scopes.triggers[0]);
    render_chunk_tapped(&scopes.chunk_taps);
    scope_capture_add_frame(scopes);
    // The window is the mix's own frames from the trigger: the only channel heard.
    const float* mix = mix_buffer + static_cast<size_t>(slot) * chunk_frames * 2;
    const ScopeFrame frame = frame_of(scopes, c);
    for (int32_t i = 0; i < scope_points; ++i) {
      const float* at = mix + (static_cast<size_t>(triggers.back()) + i) * 2;
      ASSERT_EQ(frame.values[i], scope_value(at[0], at[1])) << c << " " << i;
      ASSERT_EQ(frame.values[scope_points + i], 0);  // the silent channel
    }
    // The note starts in the first chunk, after its voice was looked at.
    EXPECT_EQ(frame.instruments[0], c == 0 ? -1 : 0);
    EXPECT_EQ(frame.instruments[1], -1);
  }
  audio_stop();
  song_free(song);
  // Past the note's start: each window starts on the loop's first (high) values, the high
  // and low plateaus at the same height, and the falling edges at the same frames.
  const auto edges = [&](int c) {
    const ScopeFrame frame = frame_of(scopes, c);
    std::vector<int32_t> falls;
    for (int32_t i = 1; i < scope_points; ++i) {
      if (frame.values[i - 1] > 0 && frame.values[i] <= 0) falls.push_back(i);
    }
    return falls;
  };
  const std::vector<int32_t> first = edges(5);
  ASSERT_GE(first.size(), 3u);
  const ScopeFrame reference = frame_of(scopes, 5);
  const int16_t high = reference.values[1];
  EXPECT_GT(high, 1000);
  bool moved_trigger = false;
  for (int c = 6; c < chunks; ++c) {
    SCOPED_TRACE(testing::Message() << "chunk " << c);
    moved_trigger |= triggers[static_cast<size_t>(c)] != triggers[5];
    const std::vector<int32_t> falls = edges(c);
    ASSERT_EQ(falls.size(), first.size());
    for (size_t e = 0; e < falls.size(); ++e) EXPECT_LE(std::abs(falls[e] - first[e]), 1);
    const ScopeFrame frame = frame_of(scopes, c);
    EXPECT_GT(frame.values[0], 0);
    EXPECT_EQ(*std::max_element(frame.values, frame.values + scope_points), high);
    EXPECT_EQ(*std::min_element(frame.values, frame.values + scope_points), -high);
  }
  // The chunk and the loop do not line up: the trigger is what holds the wave still.
  EXPECT_TRUE(moved_trigger);
}

}  // namespace
