// The stream played to the silent device, its clock moved by the test: the render thread,
// the position table and the song time run as they do on a device with sound, up to the
// time line's end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/device.h"
#include "audio/settings.h"
#include "audio/silent_device.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tests/audio/stream_test_util.h"
#include "tests/audio/test_device.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

// BPM 132, as the demo's own song: ticks of 835 frames, so the song time of a chunk
// loses its fractions unevenly.
XmModuleSpec timing_module() {
  XmModuleSpec module_spec;
  module_spec.patterns.resize(2);
  for (auto& p : module_spec.patterns) p.rows = 64;
  module_spec.orders = {0, 1};
  module_spec.speed = 7;
  module_spec.bpm = 132;
  return module_spec;
}

// Moved by the test, read by the render thread through the device.
std::atomic<int64_t> clock_ns = 0;
int64_t test_clock() { return clock_ns.load(); }

// The test device's calls, with the silent device's position in place of the test's own.
SilentDevice silent;
bool (*device_write)(WaveOut*, WaveHeader*) = nullptr;
uint32_t (*device_position)(WaveOut*) = nullptr;

bool silent_write(WaveOut* device, WaveHeader* header) {
  silent_device_write(silent);
  return device_write(device, header);
}

uint32_t silent_position(WaveOut* device) {
  const uint32_t bytes = silent_device_position_bytes(silent);
  device_position(device);  // counts the query once it is answered
  return bytes;
}

// The song time at the end of each of the song's first `count` chunks, rendered offline.
std::vector<int32_t> reference_times(Song* song, int32_t count) {
  std::vector<int32_t> times;
  if (!audio_start_offline(song)) return times;
  for (int32_t n = 0; n < count; ++n) {
    if (n >= chunk_count) render_chunk();
    times.push_back(position_entry_load(position_table[n % chunk_count]));
  }
  audio_stop();
  return times;
}

TEST(SilentStream, SongTimeFollowsTheClockToTheEnd) {
  SongPtr song = load_song(timing_module());
  ASSERT_NE(song, nullptr);
  audio_compute_settings();
  // 62 s of chunks and some.
  const std::vector<int32_t> reference = reference_times(song.get(), 3200);
  ASSERT_EQ(reference.size(), 3200u);

  test_device_install();
  device_write = audio_platform.wave_out_write;
  device_position = audio_platform.wave_out_position_bytes;
  audio_platform.wave_out_write = silent_write;
  audio_platform.wave_out_position_bytes = silent_position;
  clock_ns = 1'000'000;
  ASSERT_TRUE(silent_device_open(silent, WaveFormat{44100, 2, 16}, test_clock));
  ASSERT_TRUE(audio_start(song.get()));
  const int64_t started_ns = clock_ns.load();
  test_device_release_threads();

  // A step of 0.75 s, well within the buffer's 2 s, so that the thread misses no chunk.
  const int64_t step_ns = 750'000'000;
  int32_t song_time = 0;
  int64_t steps = 0;
  while (song_time < 58'000) {
    ASSERT_LT(steps, 100) << "the song time stopped at " << song_time << " ms";
    clock_ns = started_ns + steps * step_ns;
    // The first query counted from here may have read the clock before it moved, the second
    // has not; the third comes after the second's catch-up.
    ASSERT_TRUE(test_device_wait_queries(3));
    const uint64_t frames = uint64_t(steps * step_ns) * 44100 / 1'000'000'000 / 512 * 512;
    const int64_t chunks_played = static_cast<int64_t>(frames / 884);
    EXPECT_EQ(playing_chunk.load(), chunks_played % chunk_count) << "after " << steps << " steps";
    song_time = position_entry_load(position_table[playing_chunk.load()]);
    ASSERT_LT(chunks_played, 3200);
    EXPECT_EQ(song_time, reference[static_cast<size_t>(chunks_played)])
        << "after " << steps << " steps";
    ++steps;
  }
  // Every run of frames drops its fraction of a millisecond, so 58,000 ms of song time
  // come after about 61.5 s of the clock: the step at 61.5 s is the 83rd.
  EXPECT_EQ(steps, 83);
  audio_stop();
  EXPECT_EQ(test_device_calls(),
            "open prepare write thread_create thread_set_time_critical thread_join reset "
            "unprepare close");
}

}  // namespace
