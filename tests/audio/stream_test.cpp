#include "audio/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "audio/settings.h"
#include "player/channel.h"
#include "player/memory_stream.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/voice.h"
#include "player/xm_loader.h"
#include "tests/audio/stream_test_util.h"
#include "tests/audio/test_device.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

std::vector<int32_t> position_times() {
  std::vector<int32_t> times;
  for (int k = 0; k < chunk_count; ++k) times.push_back(position_entry_load(position_table[k]));
  return times;
}

// Every tick the render loop asks for, with what the Song looked like around it.
struct TickCall {
  int32_t tick_counter;  // before the call: 0 for a row tick
  int32_t song_time_ms;  // before the call
  int32_t chunk;         // write_chunk during the call
  int32_t order;         // after the call: the position being played
  int32_t row;
};
std::vector<TickCall>* tick_calls = nullptr;

void recording_tick(Song* song) {
  TickCall call{song->playback.tick_counter, song->playback.song_time_ms, write_chunk, 0, 0};
  tick_driver(song);
  call.order = song->playback.current_order;
  call.row = song->playback.current_row;
  tick_calls->push_back(call);
}

class Stream : public ::testing::Test {
 protected:
  // The render thread is held: these tests render on their own thread.
  void SetUp() override {
    memory_stream_install();
    test_device_install();
  }
  void TearDown() override {
    audio_stop();
    memory_stream_install();
    tick_calls = nullptr;
  }
};

TEST_F(Stream, SettingsAt44100) {
  SongPtr song = load_song(xm_silent_module(1, 64, 6, 125));
  ASSERT_TRUE(song);
  ASSERT_TRUE(audio_start(song.get()));
  EXPECT_EQ(chunk_frames, 884);  // 882 frames of 20 ms, rounded up to a multiple of 4
  EXPECT_EQ(buffer_frames, 88400);
  EXPECT_EQ(buffer_frames / chunk_frames, 100);
  EXPECT_EQ(chunk_count, 100);
  EXPECT_EQ(ramp_length, 128);
  EXPECT_EQ(inverse_rate, 1.0f / 44100);
  EXPECT_EQ(inverse_ramp_length, 1.0f / 128);
}

TEST_F(Stream, StartSetsUpBuffersAndIndices) {
  SongPtr song = load_song(xm_silent_module(1, 64, 6, 125));
  ASSERT_TRUE(song);
  ASSERT_TRUE(audio_start(song.get()));
  ASSERT_NE(mix_buffer, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mix_buffer) % 16, 0u);
  EXPECT_NE(pcm_buffer, nullptr);
  EXPECT_NE(position_table, nullptr);
  EXPECT_EQ(playing_song, song.get());
  // The advance fill went round the whole buffer once.
  EXPECT_EQ(write_chunk, 0);
  EXPECT_EQ(playing_chunk.load(), 0);
  // With the mixer silent the whole buffer, to its last value, reads as silence; ASan
  // catches a buffer shorter than buffer_frames frames.
  const size_t values = static_cast<size_t>(buffer_frames) * 2;
  EXPECT_EQ(mix_buffer[values - 1], 0.0f);
  EXPECT_EQ(pcm_buffer[values - 1], 0);
}

TEST_F(Stream, StartResetsVoicesAndChannels) {
  SongPtr song = load_song(xm_silent_module(1, 64, 6, 125));
  ASSERT_TRUE(song);
  for (Voice& v : voices) {
    v.index = -7;
    v.volume = 99;
    v.step = 12345;
    v.position_int = 77;
    v.current_left = 5;
    v.ramp_frames_left = 3;
    v.sample = &empty_sample;
  }
  for (Channel& c : channels) c.voice = &voices[200];
  ASSERT_TRUE(audio_start(song.get()));
  for (int i = 0; i < voice_count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(voices[i].index, i);
    EXPECT_EQ(voices[i].step, uint64_t{1} << 32);
    EXPECT_EQ(voices[i].volume, 0);
    EXPECT_EQ(voices[i].position_int, 0u);
    EXPECT_EQ(voices[i].current_left, 0u);
    EXPECT_EQ(voices[i].ramp_frames_left, 0);
    EXPECT_EQ(voices[i].sample, nullptr);
  }
  ASSERT_EQ(song->channel_count, 4);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(channels[c].voice, &voices[c]);
}

// BPM 132: ticks of 835 frames, chunks of 884. Each run of frames adds
// trunc(n * inverse_rate * 1000) ms, and inverse_rate lies just below 1/44100:
//   chunk 0:  835 (18) + 49 (1)              -> 19
//   chunk 1:  786 (17) + 98 (2)              -> 38
//   chunk 2:  737 (16) + 147 (3)             -> 57
//   chunk 17: 2 (0) + 835 (18) + 47 (1)      -> 342, one run more, still 19
//   chunk 43: 398 (9.02) + 486 (11.02)       -> 837, 20 for once
//   chunk 51: 6 (0) + 835 (18) + 43 (0.98)   -> 988, only 18
// 88,400 frames need 106 ticks; the last leaves 106 x 835 - 88,400 = 110 frames.
TEST_F(Stream, PositionTableAtBpm132) {
  SongPtr song = load_song(xm_silent_module(2, 64, 6, 132));
  ASSERT_TRUE(song);
  ASSERT_TRUE(audio_start(song.get()));
  const std::vector<int32_t> times = position_times();
  EXPECT_EQ(times[0], 19);
  EXPECT_EQ(times[1], 38);
  EXPECT_EQ(times[2], 57);
  EXPECT_EQ(times[16], 323);
  EXPECT_EQ(times[17], 342);
  EXPECT_EQ(times[42], 817);
  EXPECT_EQ(times[43], 837);
  EXPECT_EQ(times[50], 970);
  EXPECT_EQ(times[51], 988);
  EXPECT_EQ(times[99], 1900);
  EXPECT_EQ(song->playback.song_time_ms, 1900);
  EXPECT_EQ(song->playback.tick_frames_left, 110);
}

// BPM 250 gives ticks of 441 frames, exactly 10 ms, which count as 9:
//   chunk 0: 441 (9) + 441 (9) + 2 (0)  -> 18
//   chunk 1: 439 (9) + 441 (9) + 4 (0)  -> 36
// BPM 125 gives 882 frames, exactly 20 ms, counted as 19:
//   chunk 0: 882 (19) + 2 (0)           -> 19
//   chunk 1: 880 (19) + 4 (0)           -> 38
TEST_F(Stream, EveryRunDropsItsFractionOfAMillisecond) {
  struct Case {
    uint16_t bpm;
    int32_t entry0;
    int32_t entry1;
  };
  const Case cases[] = {{132, 19, 38}, {250, 18, 36}, {125, 19, 38}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpm);
    SongPtr song = load_song(xm_silent_module(1, 64, 6, c.bpm));
    ASSERT_TRUE(song);
    ASSERT_TRUE(audio_start(song.get()));
    EXPECT_EQ(position_entry_load(position_table[0]), c.entry0);
    EXPECT_EQ(position_entry_load(position_table[1]), c.entry1);
  }
}

TEST_F(Stream, FirstChunkBeginsWithARowTickOnRowZeroOfOrderZero) {
  XmModuleSpec module_spec = xm_silent_module(2, 64, 6, 132);
  module_spec.orders = {1, 0};  // order position 0 plays pattern 1
  SongPtr song = load_song(module_spec);
  ASSERT_TRUE(song);
  std::vector<TickCall> calls;
  tick_calls = &calls;
  song->tick_function = recording_tick;
  ASSERT_TRUE(audio_start(song.get()));
  ASSERT_EQ(calls.size(), 106u);
  EXPECT_EQ(calls[0].tick_counter, 0);
  EXPECT_EQ(calls[0].song_time_ms, 0);  // before any frame was rendered
  EXPECT_EQ(calls[0].chunk, 0);
  EXPECT_EQ(calls[0].order, 0);
  EXPECT_EQ(calls[0].row, 0);
  // The second tick starts 835 frames in, still in chunk 0, after 18 ms; it is an
  // effect tick of row 0.
  EXPECT_EQ(calls[1].tick_counter, 1);
  EXPECT_EQ(calls[1].song_time_ms, 18);
  EXPECT_EQ(calls[1].chunk, 0);
  // The second row starts at tick 6, frame 5,010: chunk 5.
  EXPECT_EQ(calls[6].tick_counter, 0);
  EXPECT_EQ(calls[6].row, 1);
  EXPECT_EQ(calls[6].chunk, 5);
}

TEST_F(Stream, RenderChunkTouchesOnlyItsChunkAndWraps) {
  SongPtr song = load_song(xm_silent_module(1, 64, 6, 132));
  ASSERT_TRUE(song);
  ASSERT_TRUE(audio_start(song.get()));
  const size_t chunk_values = static_cast<size_t>(chunk_frames) * 2;
  // Stale data in chunks 0 and 1; only chunk 0 is rendered next.
  for (size_t i = 0; i < 2 * chunk_values; ++i) {
    mix_buffer[i] = 1000.0f;
    pcm_buffer[i] = 1234;
  }
  const int32_t last_time = song->playback.song_time_ms;
  render_chunk();
  EXPECT_EQ(write_chunk, 1);
  for (size_t i = 0; i < chunk_values; ++i) {
    ASSERT_EQ(mix_buffer[i], 0.0f) << i;
    ASSERT_EQ(pcm_buffer[i], 0) << i;
  }
  for (size_t i = chunk_values; i < 2 * chunk_values; ++i) {
    ASSERT_EQ(mix_buffer[i], 1000.0f) << i;
    ASSERT_EQ(pcm_buffer[i], 1234) << i;
  }
  // Chunk 100 of the song, 88,400 frames in: the tick has 110 frames left (2 ms), then
  // 774 of the next (17 ms).
  EXPECT_EQ(position_entry_load(position_table[0]), last_time + 19);
  EXPECT_EQ(position_entry_load(position_table[1]), 38);
  EXPECT_EQ(song->playback.tick_frames_left, 835 - 774);

  for (int i = 1; i < chunk_count - 1; ++i) render_chunk();
  EXPECT_EQ(write_chunk, chunk_count - 1);
  render_chunk();
  EXPECT_EQ(write_chunk, 0);
  // Rendering alone leaves playing_chunk to the render thread.
  EXPECT_EQ(playing_chunk.load(), 0);
}

TEST_F(Stream, StartOnAPlayingSongRestartsFromTheBeginning) {
  SongPtr song = load_song(xm_silent_module(2, 64, 6, 132));
  ASSERT_TRUE(song);
  ASSERT_TRUE(audio_start(song.get()));
  const std::vector<int32_t> first = position_times();
  for (int i = 0; i < 137; ++i) render_chunk();
  voices[3].volume = 99;
  channels[2].voice = &voices[34];
  ASSERT_NE(position_times(), first);

  ASSERT_TRUE(audio_start(song.get()));
  EXPECT_EQ(position_entry_load(position_table[0]), 19);
  EXPECT_EQ(position_times(), first);
  EXPECT_EQ(song->playback.song_time_ms, first[99]);
  EXPECT_EQ(song->playback.tick_frames_left, 110);
  EXPECT_EQ(write_chunk, 0);
  EXPECT_EQ(voices[3].volume, 0);
  EXPECT_EQ(channels[2].voice, &voices[2]);
}

TEST_F(Stream, StartWithANullSongChangesNothing) {
  SongPtr song = load_song(xm_silent_module(1, 64, 6, 132));
  ASSERT_TRUE(song);
  ASSERT_TRUE(audio_start(song.get()));
  render_chunk();
  PositionEntry* const table = position_table;
  EXPECT_FALSE(audio_start(nullptr));
  EXPECT_EQ(playing_song, song.get());
  EXPECT_EQ(position_table, table);
  EXPECT_NE(mix_buffer, nullptr);
  EXPECT_EQ(write_chunk, 1);
}

TEST_F(Stream, StartWithAMissingStreamOperationFails) {
  SongPtr song = load_song(xm_silent_module(1, 64, 6, 132));
  ASSERT_TRUE(song);
  using Clear = void (*)(StreamOps&);
  const Clear clears[] = {
      [](StreamOps& ops) { ops = StreamOps{}; },   [](StreamOps& ops) { ops.open = nullptr; },
      [](StreamOps& ops) { ops.close = nullptr; }, [](StreamOps& ops) { ops.read = nullptr; },
      [](StreamOps& ops) { ops.seek = nullptr; },  [](StreamOps& ops) { ops.tell = nullptr; },
  };
  for (size_t i = 0; i < std::size(clears); ++i) {
    SCOPED_TRACE(i);
    memory_stream_install();
    // A playback that runs is stopped first, even though the start then fails.
    ASSERT_TRUE(audio_start(song.get()));
    clears[i](stream_ops);
    EXPECT_FALSE(audio_start(song.get()));
    EXPECT_EQ(position_table, nullptr);
    EXPECT_EQ(mix_buffer, nullptr);
    EXPECT_EQ(pcm_buffer, nullptr);
    EXPECT_EQ(playing_song, nullptr);
    EXPECT_EQ(write_chunk, 0);
  }
}

TEST_F(Stream, StopReleasesEverythingAndCanBeRepeated) {
  SongPtr song = load_song(xm_silent_module(1, 64, 6, 132));
  ASSERT_TRUE(song);
  EXPECT_TRUE(audio_stop());  // nothing plays yet
  ASSERT_TRUE(audio_start(song.get()));
  for (int i = 0; i < 3; ++i) render_chunk();
  ASSERT_EQ(write_chunk, 3);
  playing_chunk.store(3);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(audio_stop());
    EXPECT_EQ(position_table, nullptr);
    EXPECT_EQ(mix_buffer, nullptr);
    EXPECT_EQ(pcm_buffer, nullptr);
    EXPECT_EQ(playing_song, nullptr);
    EXPECT_EQ(write_chunk, 0);
    EXPECT_EQ(playing_chunk.load(), 0);
  }
  // Stopped, rendering does nothing and reaches nothing freed.
  render_chunk();
  EXPECT_EQ(write_chunk, 0);
}

TEST_F(Stream, StartOfflineFillsTheBufferLikeStart) {
  SongPtr song = load_song(xm_silent_module(2, 64, 6, 132));
  ASSERT_TRUE(song);
  ASSERT_TRUE(audio_start(song.get()));
  const std::vector<int32_t> started = position_times();
  ASSERT_TRUE(audio_start_offline(song.get()));
  EXPECT_EQ(position_times(), started);
  EXPECT_EQ(write_chunk, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mix_buffer) % 16, 0u);
  EXPECT_FALSE(audio_start_offline(nullptr));
  stream_ops.tell = nullptr;
  EXPECT_FALSE(audio_start_offline(song.get()));
  EXPECT_EQ(position_table, nullptr);
}

// Prepared offline, nothing is rendered until the caller renders: then chunk by chunk the
// same song times as the advance fill.
TEST_F(Stream, PrepareOfflineRendersOnlyWhatIsAskedFor) {
  SongPtr song = load_song(xm_silent_module(2, 64, 6, 132));
  ASSERT_TRUE(song);
  ASSERT_TRUE(audio_start_offline(song.get()));
  const std::vector<int32_t> filled = position_times();
  ASSERT_TRUE(audio_prepare_offline(song.get()));
  EXPECT_EQ(write_chunk, 0);
  EXPECT_EQ(song->playback.song_time_ms, 0);
  EXPECT_EQ(position_times(), std::vector<int32_t>(chunk_count, 0));
  for (int k = 0; k < 3; ++k) render_chunk();
  EXPECT_EQ(write_chunk, 3);
  const std::vector<int32_t> rendered = position_times();
  EXPECT_TRUE(std::equal(filled.begin(), filled.begin() + 3, rendered.begin()));
  EXPECT_EQ(rendered[3], 0);
  EXPECT_FALSE(audio_prepare_offline(nullptr));
  stream_ops.tell = nullptr;
  EXPECT_FALSE(audio_prepare_offline(song.get()));
  EXPECT_EQ(position_table, nullptr);
}

TEST(ConvertToPcm16, RoundsToNearestEvenAndClamps) {
  struct Case {
    float in;
    int16_t out;
  };
  const Case cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {1.0f, 1},
      {0.5f, 0},
      {1.5f, 2},
      {2.5f, 2},
      {3.5f, 4},
      {-0.5f, 0},
      {-1.5f, -2},
      {-2.5f, -2},
      {2.4999998f, 2},
      {-1234.6f, -1235},
      {32766.5f, 32766},
      {32767.0f, 32767},
      {32767.4f, 32767},
      {32767.5f, 32767},  // rounds to 32,768, clamped
      {32768.0f, 32767},
      {1e30f, 32767},
      {std::numeric_limits<float>::infinity(), 32767},
      {std::numeric_limits<float>::max(), 32767},
      {-32767.5f, -32768},
      {-32768.0f, -32768},
      {-32768.5f, -32768},
      {-32769.0f, -32768},
      {-1e9f, -32768},
      {-std::numeric_limits<float>::infinity(), -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {-std::numeric_limits<float>::quiet_NaN(), 0},
  };
  // Shifted by 0..9 leading zeros, every case lands in every lane of the eight-value steps
  // and in the single-value tail.
  for (size_t shift = 0; shift < 10; ++shift) {
    SCOPED_TRACE(shift);
    std::vector<float> in(shift, 0.0f);
    for (const Case& c : cases) in.push_back(c.in);
    if (in.size() % 2 != 0) in.push_back(0.0f);
    std::vector<int16_t> out(in.size(), 999);
    convert_to_pcm16(static_cast<int32_t>(in.size() / 2), in.data(), out.data());
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[shift + i], cases[i].out) << "in " << cases[i].in;
    }
  }
}

TEST(ConvertToPcm16, ConvertsExactlyTwiceFrameCountValues) {
  const float in[6] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  int16_t out[6] = {-1, -1, -1, -1, -1, -1};
  convert_to_pcm16(2, in, out);
  const int16_t expected[6] = {1, 2, 3, 4, -1, -1};
  EXPECT_EQ(memcmp(out, expected, sizeof out), 0);
}

TEST(ConvertToPcm16, DoesNothingForNoFramesOrNullPointers) {
  struct Case {
    int32_t frame_count;
    bool null_in;
    bool null_out;
  };
  const Case cases[] = {
      {0, false, false}, {-1, false, false}, {std::numeric_limits<int32_t>::min(), false, false},
      {2, true, false},  {2, false, true},   {2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame_count);
    SCOPED_TRACE(c.null_in ? "null in" : "in");
    const float in[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    int16_t out[4] = {7, 7, 7, 7};
    convert_to_pcm16(c.frame_count, c.null_in ? nullptr : in, c.null_out ? nullptr : out);
    for (int16_t v : out) EXPECT_EQ(v, 7);
  }
}

}  // namespace

namespace {

// The sum of the values' magnitudes: how loud a stretch is.
double loudness(const std::vector<int16_t>& pcm) {
  double sum = 0.0;
  for (int16_t v : pcm) sum += std::abs(static_cast<double>(v));
  return sum;
}

TEST_F(Stream, AFadeLowersTheSoundFromItsStartToSilenceAtItsEndAndKeepsTheSongTime) {
  SongPtr song = load_song(sounding_module());
  ASSERT_TRUE(song);
  const int count = 150;  // 3 s
  const std::vector<Stretch> plain = reference_stretches(song.get(), count);
  sound_fade = {1000.0, 2000.0};
  const std::vector<Stretch> faded = reference_stretches(song.get(), count);
  sound_fade = {0.0, 0.0};
  ASSERT_EQ(plain.size(), static_cast<size_t>(count));
  ASSERT_EQ(faded.size(), plain.size());
  int32_t before = 0;  // the song time at the stretch's start
  int in_fade = 0;
  for (int s = 0; s < count; ++s) {
    SCOPED_TRACE(testing::Message() << "stretch " << s << ", song time " << before);
    const Stretch& p = plain[static_cast<size_t>(s)];
    const Stretch& f = faded[static_cast<size_t>(s)];
    EXPECT_EQ(f.time_ms, p.time_ms);
    if (p.time_ms <= 1000) {
      EXPECT_EQ(f.pcm, p.pcm);  // untouched before the fade
    } else if (before >= 2000) {
      EXPECT_EQ(loudness(f.pcm), 0.0);  // silence after it
    } else {
      ++in_fade;
      for (size_t i = 0; i < p.pcm.size(); ++i) {
        ASSERT_LE(std::abs(f.pcm[i]), std::abs(p.pcm[i])) << "value " << i;
      }
      // The gain is linear in the song time: the stretch's mean gain is that of its middle.
      const double middle = (before + p.time_ms) / 2.0;
      const double expected = (2000.0 - middle) / 1000.0;
      ASSERT_GT(loudness(p.pcm), 0.0);
      EXPECT_NEAR(loudness(f.pcm) / loudness(p.pcm), expected, 0.02);
    }
    before = p.time_ms;
  }
  EXPECT_GT(in_fade, 45);  // a second of song time: about 52 stretches
}

}  // namespace
