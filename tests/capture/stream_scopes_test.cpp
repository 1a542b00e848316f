// The stream's scopes, for the live programs: with them on, the chunks the stream renders
// keep their windows beside their slots, the same windows the capture makes of the same
// chunks, and the sound stays exactly what it is without them.
#include "audio/stream_scopes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/scope_capture.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

// Two channels: a looped square held from row 0 on the first, a shorter wave from row 8 on
// the second.
std::vector<uint8_t> two_waves() {
  XmModuleSpec module;
  module.channels = 2;
  module.speed = 6;
  module.bpm = 125;
  XmPatternSpec pattern;
  pattern.rows = 64;
  xm_cell(pattern, 2, 0, 0) = {61, 1, 0, 0, 0};
  xm_cell(pattern, 2, 8, 1) = {73, 2, 0, 0, 0};
  module.patterns.push_back(pattern);
  for (int length : {64, 40}) {
    XmInstrumentSpec instrument;
    XmSampleSpec sample;
    for (int i = 0; i < length; ++i) sample.values.push_back(i < length / 2 ? 9000 : -7000);
    sample.sixteen_bit = true;
    sample.loop_type = 1;
    sample.loop_length = static_cast<uint32_t>(length);
    instrument.samples.push_back(sample);
    module.instruments.push_back(instrument);
  }
  return xm_write(module);
}

TEST(StreamScopes, EachSlotHoldsItsChunksWindowsAndTheSoundIsUnchanged) {
  const std::vector<uint8_t> bytes = two_waves();
  memory_stream_install();
  const MemoryStream stream{static_cast<int32_t>(bytes.size()), 0, bytes.data()};

  // The capture's windows of the first chunk_count chunks, and the plain sound.
  Song* song = song_create(&stream);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(audio_start_offline(song));
  const std::vector<int16_t> plain(pcm_buffer, pcm_buffer + static_cast<size_t>(buffer_frames) * 2);
  audio_stop();
  ASSERT_TRUE(audio_prepare_offline(song));
  ScopeCapture expected;
  scope_capture_begin(expected, song);
  for (int32_t c = 0; c < chunk_count; ++c) {
    scope_capture_before_chunk(expected);
    render_chunk_tapped(&expected.chunk_taps);
    scope_capture_add_frame(expected);
  }
  audio_stop();
  song_free(song);

  song = song_create(&stream);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(stream_scopes_enable(song));
  std::vector<int16_t> values(32 * scope_points);
  std::vector<int16_t> instruments(32);
  int32_t channels = 0;
  EXPECT_FALSE(stream_scopes_read(0, values.data(), instruments.data(), channels));  // none yet
  ASSERT_TRUE(audio_start_offline(song));
  const std::vector<int16_t> scoped(pcm_buffer,
                                    pcm_buffer + static_cast<size_t>(buffer_frames) * 2);
  EXPECT_EQ(scoped, plain);
  int32_t sounding = 0;
  for (int32_t slot = 0; slot < chunk_count; ++slot) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    ASSERT_TRUE(stream_scopes_read(slot, values.data(), instruments.data(), channels));
    ASSERT_EQ(channels, 2);
    const int16_t* want = scope_capture_values(expected, slot);
    EXPECT_TRUE(std::equal(want, want + 2 * scope_points, values.begin()));
    const int16_t* want_instruments = scope_capture_instruments(expected, slot);
    EXPECT_EQ(instruments[0], want_instruments[0]);
    EXPECT_EQ(instruments[1], want_instruments[1]);
    sounding += instruments[1] == 1 ? 1 : 0;
  }
  EXPECT_GT(sounding, 50);  // the second channel plays from row 8 on
  EXPECT_FALSE(stream_scopes_read(chunk_count, values.data(), instruments.data(), channels));
  audio_stop();
  stream_scopes_disable();
  EXPECT_FALSE(stream_scopes_read(0, values.data(), instruments.data(), channels));
  song_free(song);
}

// A renderer and a reader at once, as the render thread and the frame loop run: every read
// that succeeds gives a whole window of one chunk (the second channel's instrument and its
// values agree), and the sanitizers see no race.
TEST(StreamScopes, AReaderBesideTheRendererGetsWholeWindowsOrNone) {
  const std::vector<uint8_t> bytes = two_waves();
  memory_stream_install();
  const MemoryStream stream{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  Song* song = song_create(&stream);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(stream_scopes_enable(song));
  ASSERT_TRUE(audio_prepare_offline(song));
  std::atomic<bool> done{false};
  std::thread renderer([&] {
    for (int c = 0; c < 3 * chunk_count; ++c) render_chunk();
    done.store(true);
  });
  std::vector<int16_t> values(32 * scope_points);
  std::vector<int16_t> instruments(32);
  // Whether the slot could be read; what it gives is checked.
  const auto read_slot = [&](int32_t slot) {
    int32_t channels = 0;
    if (!stream_scopes_read(slot, values.data(), instruments.data(), channels)) return false;
    EXPECT_EQ(channels, 2);
    // Silent before the second note: a window of zeros has no instrument, and a sounding one
    // has it.
    const bool silent =
        std::all_of(values.begin() + scope_points, values.begin() + 2 * scope_points,
                    [](int16_t v) { return v == 0; });
    if (instruments[1] == -1) {
      EXPECT_TRUE(silent);
    }
    return true;
  };
  for (int32_t n = 0; !done.load(); ++n) read_slot(n % chunk_count);
  renderer.join();
  // With the renderer done every slot reads, however the two threads were scheduled.
  for (int32_t slot = 0; slot < chunk_count; ++slot) EXPECT_TRUE(read_slot(slot));
  audio_stop();
  stream_scopes_disable();
  song_free(song);
}

}  // namespace
