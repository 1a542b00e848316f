// The stream on a platform without threads: the host polls it (audio_poll) at whatever
// intervals it has frames, and gets the chunks the render thread would have rendered, the
// same bytes and position entries as the threaded stream and the offline render.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "tests/audio/stream_test_util.h"
#include "tests/audio/test_device.h"
#include "thread/thread.h"

namespace {

// The device positions of the polls: every chunk due at once, none due, a long stall.
struct Poll {
  const char* what;
  uint32_t position_bytes;
  int32_t playing;  // the chunk the device is in
};
const Poll polls[] = {
    {"nothing played yet", 0, 0},
    {"inside the first chunk", 1000, 0},
    {"none due again", 1000, 0},
    {"the first chunk finished", chunk_bytes, 1},
    {"one frame on", chunk_bytes + 4, 1},
    {"four chunks due at once", 5 * chunk_bytes + 3, 5},
    {"none due after them", 5 * chunk_bytes + 3, 5},
    // A second of sound between two frames: 176,400 bytes, 49.9 chunks.
    {"a stall of a second", 5 * chunk_bytes + 3 + 176400, 54},
    {"the last chunk", buffer_bytes - 1, 99},
    {"the loop's second round", buffer_bytes + 3540, 1},
    {"another second's stall", buffer_bytes + 3540 + 176400, 50},
    {"two rounds on", 2 * buffer_bytes + 7 * chunk_bytes, 7},
};

// Everything the picture and the device see after a poll.
struct Snapshot {
  std::vector<int16_t> pcm;
  std::vector<int32_t> times;
  int32_t write_chunk;
  int32_t playing_chunk;
};

Snapshot snapshot() {
  Snapshot s;
  s.pcm.assign(pcm_buffer, pcm_buffer + static_cast<size_t>(buffer_frames) * 2);
  for (int k = 0; k < chunk_count; ++k) s.times.push_back(position_entry_load(position_table[k]));
  s.write_chunk = write_chunk.load();
  s.playing_chunk = playing_chunk.load();
  return s;
}

bool operator==(const Snapshot& a, const Snapshot& b) {
  return a.pcm == b.pcm && a.times == b.times && a.write_chunk == b.write_chunk &&
         a.playing_chunk == b.playing_chunk;
}

// Ticks inside a poll (or the thread's), and whether playing_chunk had moved past the
// chunk being rendered each time. Atomic: the thread's ticks are counted too.
std::atomic<int32_t> polled_ticks{0};
std::atomic<bool> poll_order_broken{false};

void watching_tick(Song* song) {
  if (render_busy.load()) {
    polled_ticks.fetch_add(1);
    const int32_t k = write_chunk.load();
    if (playing_chunk.load() != (k + 1 == chunk_count ? 0 : k + 1)) poll_order_broken.store(true);
  }
  tick_driver(song);
}

class StreamPoll : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_stream_install();
    test_device_install_threadless();
    polled_ticks.store(0);
    poll_order_broken.store(false);
    song_ = load_song(sounding_module());
    ASSERT_TRUE(song_);
    reference_ = reference_stretches(song_.get(), 400);
    ASSERT_EQ(reference_.size(), 400u);
    ASSERT_NE(reference_[1].pcm, reference_[101].pcm);
    song_->tick_function = watching_tick;
  }
  void TearDown() override {
    audio_stop();
    song_.reset();
    memory_stream_install();
  }

  SongPtr song_;
  std::vector<Stretch> reference_;
};

TEST_F(StreamPoll, StartMakesNoThreadAndLeavesThePollingToTheHost) {
  ASSERT_TRUE(audio_start(song_.get()));
  EXPECT_EQ(test_device_calls(), "open prepare write");
  EXPECT_EQ(test_device.written.size(), buffer_bytes);
  EXPECT_FALSE(stop_requested.load());
  // Until the host polls, the device's position is not even asked for.
  test_device.position_bytes.store(3 * chunk_bytes);
  EXPECT_EQ(test_device.position_queries.load(), 0);
  EXPECT_EQ(write_chunk.load(), 0);
  audio_poll();
  EXPECT_EQ(test_device.position_queries.load(), 1);
  EXPECT_EQ(write_chunk.load(), 3);
  // The stop has no thread to wait for and no sleep to make (the platform has none).
  EXPECT_TRUE(audio_stop());
  EXPECT_EQ(test_device_calls(), "open prepare write reset unprepare close");
  EXPECT_EQ(test_device.sleeps.load(), 0);
  // Stopped, a poll asks nothing and renders nothing.
  audio_poll();
  EXPECT_EQ(test_device.position_queries.load(), 1);
  EXPECT_EQ(write_chunk.load(), 0);
}

TEST_F(StreamPoll, UnevenPollsGiveTheChunksOfTheOfflineRenderAndOfTheThread) {
  ASSERT_TRUE(audio_start(song_.get()));
  StretchMap map = stretch_map_start();
  std::vector<Snapshot> polled;
  for (const Poll& poll : polls) {
    SCOPED_TRACE(poll.what);
    test_device.position_bytes.store(poll.position_bytes);
    audio_poll();
    stretch_map_advance(map, poll.playing);
    ASSERT_EQ(write_chunk.load(), poll.playing);
    ASSERT_EQ(playing_chunk.load(), poll.playing);
    ASSERT_TRUE(chunks_hold(map, reference_));
    polled.push_back(snapshot());
  }
  EXPECT_EQ(map.next_stretch, 307);
  EXPECT_GT(polled_ticks.load(), 0);
  EXPECT_FALSE(poll_order_broken.load());
  EXPECT_FALSE(render_busy.load());
  EXPECT_EQ(test_device.position_queries.load(), static_cast<int64_t>(std::size(polls)));
  audio_stop();

  // The same positions reached by the render thread: the same state after each.
  test_device_install();
  test_device.hold_threads = false;
  ASSERT_TRUE(audio_start(song_.get()));
  for (size_t i = 0; i < std::size(polls); ++i) {
    SCOPED_TRACE(polls[i].what);
    test_device.position_bytes.store(polls[i].position_bytes);
    // The second query after the move sees it; the third comes after that poll's catch-up.
    ASSERT_TRUE(test_device_wait_queries(3));
    EXPECT_TRUE(snapshot() == polled[i]);
  }
  EXPECT_FALSE(poll_order_broken.load());
}

TEST_F(StreamPoll, AHostPollDoesNothingWhileARenderThreadRuns) {
  test_device_install();  // with threads; this one is held and never polls
  ASSERT_TRUE(audio_start(song_.get()));
  test_device.position_bytes.store(10 * chunk_bytes);
  const Snapshot before = snapshot();
  audio_poll();
  EXPECT_EQ(test_device.position_queries.load(), 0);
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(polled_ticks.load(), 0);
}

TEST_F(StreamPoll, NoDeviceMeansNothingToPoll) {
  test_device.open_fails = true;
  EXPECT_FALSE(audio_start(song_.get()));
  test_device.position_bytes.store(10 * chunk_bytes);
  audio_poll();
  EXPECT_EQ(test_device.position_queries.load(), 0);
  EXPECT_EQ(write_chunk.load(), 0);
  // The prepared position table stays zero: the song time the picture reads is 0.
  ASSERT_NE(position_table, nullptr);
  EXPECT_EQ(position_entry_load(position_table[0]), 0);
}

TEST_F(StreamPoll, APlatformWithSomeThreadEntriesButNotAllIsRefused) {
  test_device_install();
  thread_platform.sleep_ms = nullptr;
  EXPECT_FALSE(audio_start(song_.get()));
  EXPECT_EQ(test_device_calls(), "");
  test_device_install();
  thread_platform.thread_join = nullptr;
  EXPECT_FALSE(audio_start(song_.get()));
  EXPECT_EQ(test_device_calls(), "");
}

}  // namespace
