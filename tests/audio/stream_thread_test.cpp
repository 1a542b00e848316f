// The render thread against the test device: the test moves the play position and waits
// for the thread's polls, never for time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/device.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tests/audio/stream_test_util.h"
#include "tests/audio/test_device.h"
#include "thread/thread.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

// What the tick function saw on the render thread.
std::atomic<int32_t> thread_ticks{0};
std::atomic<bool> tick_order_broken{false};
std::atomic<int32_t> last_ticked_chunk{-1};
std::thread::id main_thread;

// Gate: once armed, the first tick on the render thread waits until it opens.
std::atomic<bool> gate_armed{false};
std::atomic<bool> gate_entered{false};
std::atomic<bool> gate_open{false};

void watching_tick(Song* song) {
  if (std::this_thread::get_id() != main_thread) {
    thread_ticks.fetch_add(1);
    const int32_t k = write_chunk.load();
    // playing_chunk has moved on to the chunk after k before chunk k is rendered.
    const int32_t next = k + 1 == chunk_count ? 0 : k + 1;
    if (playing_chunk.load() != next || !render_busy.load()) tick_order_broken.store(true);
    last_ticked_chunk.store(k);
    if (gate_armed.exchange(false)) {
      gate_entered.store(true);
      while (!gate_open.load()) std::this_thread::yield();
    }
  }
  tick_driver(song);
}

// Waits, yielding, for a condition the other thread makes true; false after many tries.
template <typename Condition>
bool eventually(Condition condition) {
  for (int64_t tries = 0; tries < 100'000'000; ++tries) {
    if (condition()) return true;
    std::this_thread::yield();
  }
  return false;
}

class StreamThread : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_stream_install();
    test_device_install();
    test_device.hold_threads = false;
    main_thread = std::this_thread::get_id();
    thread_ticks.store(0);
    tick_order_broken.store(false);
    last_ticked_chunk.store(-1);
    gate_armed.store(false);
    gate_entered.store(false);
    gate_open.store(false);
    song_ = load_song(sounding_module());
    ASSERT_TRUE(song_);
    reference_ = reference_stretches(song_.get(), 320);
    ASSERT_EQ(reference_.size(), 320u);
    // The song must tell its stretches apart for the comparisons to mean anything.
    ASSERT_NE(reference_[1].pcm, reference_[101].pcm);
    ASSERT_NE(reference_[1].pcm, std::vector<int16_t>(reference_[1].pcm.size(), 0));
    song_->tick_function = watching_tick;
  }
  void TearDown() override {
    gate_open.store(true);
    audio_stop();
    song_.reset();
    memory_stream_install();
  }

  // Moves the device on and waits until the thread has seen it and finished its catch-up:
  // the second query after the move sees it; the third comes after that poll's catch-up.
  void move_to(uint32_t bytes) {
    test_device.position_bytes.store(bytes);
    ASSERT_TRUE(test_device_wait_queries(3));
  }

  SongPtr song_;
  std::vector<Stretch> reference_;
};

TEST_F(StreamThread, ChunksAreRenderedWhenTheDeviceHasFinishedThem) {
  ASSERT_TRUE(audio_start(song_.get()));
  StretchMap map = stretch_map_start();

  struct Step {
    uint32_t position_bytes;
    int32_t playing;  // the chunk the device is in
  };
  const Step steps[] = {
      {0, 0},
      {1000, 0},  // frame 250
      {chunk_bytes - 1, 0},
      {chunk_bytes, 1},  // chunk 0 finished: re-rendered at once
      {chunk_bytes + 1, 1},
      {57 * chunk_bytes + 100, 57},  // a catch-up of 56 chunks in one poll
      {buffer_bytes - 1, 99},
      {buffer_bytes, 0},         // the count goes on past the buffer: the loop's second round
      {buffer_bytes + 3540, 1},  // frame 885 of the buffer
      {2 * buffer_bytes - 4, 99},
      {2 * buffer_bytes + 5 * chunk_bytes, 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.position_bytes);
    move_to(step.position_bytes);
    stretch_map_advance(map, step.playing);
    EXPECT_EQ(write_chunk.load(), step.playing);
    EXPECT_EQ(playing_chunk.load(), step.playing);
    EXPECT_EQ(thread_ticks.load() > 0, map.next_stretch > chunk_count);
    // Each chunk holds its stretch; the picture reads the song time at the end of the chunk
    // being heard.
    ASSERT_TRUE(chunks_hold(map, reference_));
  }
  EXPECT_EQ(map.next_stretch, 305);
  EXPECT_FALSE(tick_order_broken.load());
  EXPECT_FALSE(render_busy.load());
}

TEST_F(StreamThread, StartHandsTheFilledBufferToTheDeviceThenStartsTheThread) {
  test_device.hold_threads = true;
  ASSERT_TRUE(audio_start(song_.get()));
  EXPECT_EQ(test_device_calls(), "open prepare write thread_create thread_set_time_critical");
  EXPECT_EQ(test_device.format.samples_per_second, 44100u);
  EXPECT_EQ(test_device.format.channels, 2);
  EXPECT_EQ(test_device.format.bits_per_sample, 16);
  EXPECT_EQ(test_device.prepared.data, static_cast<void*>(pcm_buffer));
  EXPECT_EQ(test_device.prepared.length_bytes, buffer_bytes);
  EXPECT_EQ(test_device.prepared.flags, wave_header_begin_loop | wave_header_end_loop);
  EXPECT_EQ(test_device.prepared.loops, 0xFFFFFFFFu);
  // When the device starts, the whole buffer holds the song's first 100 stretches.
  std::vector<uint8_t> expected;
  for (int s = 0; s < chunk_count; ++s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(reference_[s].pcm.data());
    expected.insert(expected.end(), bytes, bytes + reference_[s].pcm.size() * 2);
  }
  EXPECT_EQ(test_device.written, expected);
  EXPECT_FALSE(stop_requested.load());
}

TEST_F(StreamThread, StopBeforeTheThreadHasRunDoesNotWaitForIt) {
  test_device.hold_threads = true;
  ASSERT_TRUE(audio_start(song_.get()));
  test_device.position_bytes.store(40 * chunk_bytes);
  // No thread has run: render_finished is still set from before.
  EXPECT_TRUE(render_finished.load());
  EXPECT_TRUE(audio_stop());
  // The thread ran only once stopped: it saw stop_requested at its first check and ended
  // without asking the device or rendering anything.
  EXPECT_EQ(test_device.threads_finished.load(), 1);
  EXPECT_EQ(test_device.position_queries.load(), 0);
  EXPECT_EQ(thread_ticks.load(), 0);
  EXPECT_TRUE(render_finished.load());
  EXPECT_EQ(test_device_calls(),
            "open prepare write thread_create thread_set_time_critical thread_join reset "
            "unprepare close");
  EXPECT_EQ(pcm_buffer, nullptr);
  EXPECT_EQ(position_table, nullptr);
  EXPECT_EQ(playing_song, nullptr);
  EXPECT_FALSE(test_device.open);
}

TEST_F(StreamThread, StopWhileRenderingWaitsForTheCatchUpToEnd) {
  ASSERT_TRUE(audio_start(song_.get()));
  ASSERT_TRUE(test_device_wait_queries(1));
  gate_armed.store(true);
  test_device.position_bytes.store(50 * chunk_bytes);
  ASSERT_TRUE(eventually([] { return gate_entered.load(); }));
  const int64_t queries = test_device.position_queries.load();
  ASSERT_TRUE(render_busy.load());

  std::atomic<bool> stopped{false};
  std::thread stopper([&stopped] {
    audio_stop();
    stopped.store(true);
  });
  // Expectations only from here on: the stopper must be joined whatever happens.
  EXPECT_TRUE(eventually([] { return stop_requested.load(); }));
  // The thread is held inside chunk 0: the stop cannot have got past render_busy.
  EXPECT_FALSE(stopped.load());
  EXPECT_TRUE(render_busy.load());
  EXPECT_NE(position_table, nullptr);
  gate_open.store(true);
  stopper.join();

  EXPECT_TRUE(stopped.load());
  // The catch-up ran to its end, chunk 49, before the thread looked at stop_requested;
  // then it ended without another poll.
  EXPECT_EQ(last_ticked_chunk.load(), 49);
  EXPECT_EQ(test_device.position_queries.load(), queries);
  EXPECT_EQ(test_device.threads_finished.load(), 1);
  EXPECT_FALSE(render_busy.load());
  EXPECT_TRUE(render_finished.load());
  EXPECT_EQ(position_table, nullptr);
  EXPECT_EQ(write_chunk.load(), 0);
  EXPECT_EQ(playing_chunk.load(), 0);
  EXPECT_FALSE(tick_order_broken.load());
}

TEST_F(StreamThread, StartWhilePlayingRestartsFromTheSongsBeginning) {
  ASSERT_TRUE(audio_start(song_.get()));
  move_to(30 * chunk_bytes + 7);
  ASSERT_EQ(write_chunk.load(), 30);

  ASSERT_TRUE(audio_start(song_.get()));
  EXPECT_EQ(test_device.threads_finished.load(), 1);
  EXPECT_EQ(test_device_calls(),
            "open prepare write thread_create thread_set_time_critical thread_join reset "
            "unprepare close open prepare write thread_create thread_set_time_critical");
  EXPECT_EQ(write_chunk.load(), 0);
  EXPECT_EQ(playing_chunk.load(), 0);
  for (int k = 0; k < chunk_count; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(position_entry_load(position_table[k]), reference_[k].time_ms);
    ASSERT_EQ(chunk_pcm(k), reference_[k].pcm);
  }
  // The reopened device counts from 0 again, and the thread goes on from stretch 100.
  move_to(2 * chunk_bytes);
  EXPECT_EQ(write_chunk.load(), 2);
  EXPECT_EQ(chunk_pcm(0), reference_[100].pcm);
  EXPECT_EQ(chunk_pcm(1), reference_[101].pcm);
  EXPECT_EQ(position_entry_load(position_table[1]), reference_[101].time_ms);
}

TEST_F(StreamThread, NoDeviceFailsTheStartAndLeavesThePreparedStateUntilStop) {
  test_device.open_fails = true;
  EXPECT_FALSE(audio_start(song_.get()));
  EXPECT_EQ(test_device_calls(), "open");
  EXPECT_EQ(playing_song, song_.get());
  ASSERT_NE(position_table, nullptr);
  for (int k = 0; k < chunk_count; ++k) EXPECT_EQ(position_entry_load(position_table[k]), 0);
  EXPECT_EQ(pcm_buffer, nullptr);
  EXPECT_EQ(mix_buffer, nullptr);
  EXPECT_EQ(song_->playback.song_time_ms, 0);
  EXPECT_EQ(thread_ticks.load(), 0);

  EXPECT_TRUE(audio_stop());
  EXPECT_EQ(test_device_calls(), "open");  // nothing to stop or close
  EXPECT_EQ(position_table, nullptr);
  EXPECT_EQ(playing_song, nullptr);
}

TEST_F(StreamThread, StartFailsWithoutAPlatform) {
  audio_platform = AudioPlatform{};
  thread_platform = ThreadPlatform{};
  EXPECT_FALSE(audio_start(song_.get()));
  EXPECT_EQ(pcm_buffer, nullptr);
  EXPECT_NE(position_table, nullptr);
  // The offline start needs no device.
  EXPECT_TRUE(audio_start_offline(song_.get()));
  EXPECT_NE(pcm_buffer, nullptr);
}

}  // namespace
