// Steering a running stream, on the test device without threads, so that every poll is the
// test's own: a change rewrites each chunk but the one playing and the one after, from the
// state the song had at the end of the chunk after, and the rewritten chunks hold exactly
// what an offline render with the change from the start holds there.
#include "audio/stream_steer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "audio/stream_start.h"
#include "player/memory_stream.h"
#include "player/order_start.h"
#include "tests/audio/stream_test_util.h"
#include "tests/audio/test_device.h"

namespace {

constexpr int stretches = 260;

class StreamSteer : public ::testing::Test {
 protected:
  void SetUp() override {
    test_device_install_threadless();
    song_ = load_song(sounding_module());
    ASSERT_TRUE(song_);
    song_order_starts(song_.get(), order_starts_, int64_t{44100} * 60);
    ASSERT_TRUE(order_starts_[1].reached);
    stream_set_start(0, order_starts_);
    plain_ = reference_stretches(song_.get(), stretches);
    mixer_muted_channels.store(1);
    muted_ = reference_stretches(song_.get(), stretches);
    mixer_muted_channels.store(0);
    stream_set_start(1, order_starts_);
    from_order_1_ = reference_stretches(song_.get(), stretches);
    stream_set_start(0, order_starts_);
    ASSERT_EQ(plain_.size(), static_cast<size_t>(stretches));
    ASSERT_NE(plain_[20].pcm, muted_[20].pcm);
    ASSERT_TRUE(steering_enable());
    ASSERT_TRUE(audio_start(song_.get()));
  }
  void TearDown() override {
    audio_stop();
    steering_disable();
    stream_set_start(0, nullptr);
    stream_set_start_time(0);
    stream_set_start_paused(false);
    mixer_muted_channels.store(0);
    song_.reset();
    memory_stream_install();
  }

  // The device is in the chunk_index-th chunk since it started (laps counted), and the host
  // polls.
  static void poll_at(uint32_t chunk_index) {
    test_device.position_bytes.store(chunk_index * chunk_bytes + 100);
    audio_poll();
  }

  // Chunks from `chunk` on, `count` of them, hold the reference's stretches from `stretch`.
  static ::testing::AssertionResult hold(int32_t chunk, int count,
                                         const std::vector<Stretch>& reference, int stretch) {
    for (int i = 0; i < count; ++i) {
      const int32_t k = (chunk + i) % chunk_count;
      const Stretch& want = reference[static_cast<size_t>(stretch + i)];
      if (chunk_pcm(k) != want.pcm) {
        return ::testing::AssertionFailure() << "chunk " << k << " is not stretch " << stretch + i;
      }
      if (position_entry_load(position_table[k]) != want.time_ms) {
        return ::testing::AssertionFailure()
               << "chunk " << k << " has the song time " << position_entry_load(position_table[k])
               << ", not " << want.time_ms;
      }
    }
    return ::testing::AssertionSuccess();
  }

  SongPtr song_;
  OrderStart order_starts_[order_start_count];
  std::vector<Stretch> plain_;
  std::vector<Stretch> muted_;
  std::vector<Stretch> from_order_1_;
};

TEST_F(StreamSteer, WithoutAChangeTheStreamPlaysAsBefore) {
  poll_at(10);
  poll_at(130);
  // Chunks 30 on hold the first lap's stretches yet, chunks 0 to 29 the second lap's.
  EXPECT_TRUE(hold(30, 100, plain_, 30));
  const ChunkView view = steering_chunk_view(96);
  EXPECT_EQ(view.order, 1);  // order 1 begins in chunk 95
  EXPECT_GT(view.levels[0], 0);
  EXPECT_EQ(view.levels[2], 0);  // the module has two channels
}

TEST_F(StreamSteer, MuteRewritesAllButThePlayingChunkAndTheNext) {
  poll_at(10);
  ASSERT_TRUE(steer_post(SteerAction::mute_toggle, 0));
  audio_poll();
  EXPECT_EQ(steering_muted(), 1u);
  EXPECT_EQ(write_chunk.load(), 10);
  EXPECT_EQ(playing_chunk.load(), 10);
  EXPECT_TRUE(hold(10, 2, plain_, 10));
  EXPECT_TRUE(hold(12, 98, muted_, 12));
  EXPECT_EQ(steering_chunk_view(20).levels[0], 0);
  // Rendering goes on with the mute.
  poll_at(150);
  EXPECT_TRUE(hold(50, 100, muted_, 50));
}

TEST_F(StreamSteer, PauseHoldsTheSongTimeAndResumesWhereItStopped) {
  poll_at(10);
  ASSERT_TRUE(steer_post(SteerAction::pause_toggle));
  audio_poll();
  EXPECT_TRUE(steering_paused());
  EXPECT_TRUE(hold(10, 2, plain_, 10));
  for (int32_t k = 12; k < 110; ++k) {
    const int32_t c = k % chunk_count;
    for (int16_t v : chunk_pcm(c)) ASSERT_EQ(v, 0) << "chunk " << c;
    ASSERT_EQ(position_entry_load(position_table[c]), plain_[11].time_ms) << "chunk " << c;
  }
  // The frames of the play stand still in the silence.
  const int64_t chunk = chunk_frames;
  EXPECT_EQ(steering_chunk_view(30).frame, 12 * chunk);
  poll_at(40);  // 30 chunks of silence played
  ASSERT_TRUE(steer_post(SteerAction::pause_toggle));
  audio_poll();
  EXPECT_FALSE(steering_paused());
  EXPECT_TRUE(hold(42, 98, plain_, 12));
  EXPECT_EQ(steering_chunk_view(43).frame, 13 * chunk);
}

TEST_F(StreamSteer, NextOrderSoundsAsAStartThere) {
  poll_at(10);
  ASSERT_TRUE(steer_post(SteerAction::order_next));
  audio_poll();
  EXPECT_TRUE(hold(10, 2, plain_, 10));
  EXPECT_TRUE(hold(12, 98, from_order_1_, 0));
  EXPECT_EQ(steering_chunk_view(12).order, 1);
  EXPECT_EQ(steering_chunk_view(12).seeks, 1);
  EXPECT_EQ(steering_chunk_view(11).seeks, 0);
  // The frames of the play, which the sound's shape counts, go on from where order 1 begins.
  const int64_t chunk = chunk_frames;
  EXPECT_EQ(steering_chunk_view(11).frame, 11 * chunk);
  EXPECT_EQ(steering_chunk_view(12).frame, order_starts_[1].frame);
  EXPECT_EQ(steering_chunk_view(13).frame, order_starts_[1].frame + chunk);
  // Back to order 0: the song from its start.
  poll_at(20);
  ASSERT_TRUE(steer_post(SteerAction::order_previous));
  audio_poll();
  EXPECT_TRUE(hold(22, 98, plain_, 0));
  EXPECT_EQ(steering_chunk_view(22).frame, 0);
}

TEST_F(StreamSteer, RowBlocksMoveWithinTheOrderPosition) {
  // Chunk 11 ends in row 4 (2,646 frames a row): Down goes to row 16.
  poll_at(10);
  ASSERT_EQ(steering_chunk_view(11).row, 4);
  ASSERT_TRUE(steer_post(SteerAction::rows_forward));
  audio_poll();
  EXPECT_EQ(steering_chunk_view(12).order, 0);
  EXPECT_EQ(steering_chunk_view(12).row, 16);
  poll_at(11);
  ASSERT_TRUE(steer_post(SteerAction::rows_back));
  audio_poll();
  // Chunk 12 ended in row 16, the start of its block: Up goes to the block before.
  EXPECT_EQ(steering_chunk_view(13).row, 0);
  poll_at(12);
  ASSERT_TRUE(steer_post(SteerAction::rows_back));
  audio_poll();
  EXPECT_EQ(steering_chunk_view(14).order, 0);
  EXPECT_EQ(steering_chunk_view(14).row, 0);
}

TEST_F(StreamSteer, AStartAtASongTimePlaysOnFromTheChunkThatReachesIt) {
  // The song time at the end of stretch k is plain_[k].time_ms; the first chunk played is the
  // one after the stretch that reaches the start time, with the song times of the whole song.
  const int32_t end_39 = plain_[39].time_ms;
  const int32_t end_150 = plain_[150].time_ms;  // past the song's wrap at about 191 chunks
  ASSERT_LT(plain_[38].time_ms, end_39 - 1);
  struct Case {
    int32_t start_ms;
    int first_stretch;
  };
  for (const Case c : {Case{0, 0}, Case{end_39 - 1, 40}, Case{end_39, 40}, Case{end_39 + 1, 41},
                       Case{end_150, 151}}) {
    audio_stop();
    stream_set_start_time(c.start_ms);
    ASSERT_TRUE(audio_start(song_.get()));
    EXPECT_EQ(write_chunk.load(), 0) << c.start_ms;
    EXPECT_TRUE(hold(0, 100, plain_, c.first_stretch)) << c.start_ms;
    // Steering goes on from there: the pause holds the song time of the chunk after the one
    // playing.
    poll_at(5);
    ASSERT_TRUE(steer_post(SteerAction::pause_toggle));
    audio_poll();
    EXPECT_EQ(position_entry_load(position_table[20]), plain_[c.first_stretch + 6].time_ms);
    ASSERT_TRUE(steer_post(SteerAction::pause_toggle));
    audio_poll();
  }
}

TEST_F(StreamSteer, AStartPausedHoldsTheSongTimeWhereItStartsUntilResumed) {
  audio_stop();
  stream_set_start_time(plain_[39].time_ms);
  stream_set_start_paused(true);
  ASSERT_TRUE(audio_start(song_.get()));
  EXPECT_TRUE(steering_paused());
  for (int32_t k = 0; k < chunk_count; ++k) {
    for (int16_t v : chunk_pcm(k)) ASSERT_EQ(v, 0) << "chunk " << k;
    ASSERT_EQ(position_entry_load(position_table[k]), plain_[39].time_ms) << "chunk " << k;
  }
  poll_at(10);
  ASSERT_TRUE(steer_post(SteerAction::pause_toggle));
  audio_poll();
  EXPECT_FALSE(steering_paused());
  EXPECT_TRUE(hold(12, 98, plain_, 40));
}

}  // namespace

// A device that copies on a thread of its own says which bytes it copies (wave_buffer_reading);
// here the test says it for it.
class StreamSteerCopyingDevice : public StreamSteer {
 protected:
  void TearDown() override {
    wave_buffer_reading.store(0);
    StreamSteer::TearDown();
  }
  // The device copies a block of 512 frames from `frames_in` frames into chunk k.
  static void copying(int32_t k, uint32_t frames_in) {
    const uint32_t begin = static_cast<uint32_t>(k) * chunk_bytes + frames_in * 4;
    wave_buffer_reading.store(wave_range(begin, begin + 512 * 4));
  }
};

TEST_F(StreamSteerCopyingDevice, ARewriteStartsPastWhatTheDeviceHasTaken) {
  // Playing chunk 10, the device copying the end of chunk 12 and the start of 13: the change
  // is heard from chunk 14, the first the device has not begun to take.
  poll_at(10);
  copying(12, static_cast<uint32_t>(chunk_frames) - 100);
  ASSERT_TRUE(steer_post(SteerAction::mute_toggle, 0));
  audio_poll();
  EXPECT_TRUE(hold(10, 4, plain_, 10));
  EXPECT_TRUE(hold(14, 96, muted_, 14));
  EXPECT_EQ(steering_applied_at(0), 14);
  // A block that ends on a chunk's last byte leaves the next chunk whole for the change.
  poll_at(11);
  copying(13, static_cast<uint32_t>(chunk_frames) - 512);
  ASSERT_TRUE(steer_post(SteerAction::mute_toggle, 0));
  audio_poll();
  EXPECT_EQ(steering_applied_at(1), 14);
  EXPECT_TRUE(hold(14, 96, plain_, 14));
}

TEST_F(StreamSteerCopyingDevice, AChunkTheDeviceIsCopyingIsLeftAsItIs) {
  // The device has come round to chunk 10 before the render thread could rewrite it (a thread
  // held up for most of a buffer): it keeps what it holds, and the song goes on in chunk 11.
  poll_at(10);
  const std::vector<int16_t> held = chunk_pcm(10);
  copying(10, 300);
  poll_at(112);
  EXPECT_EQ(chunk_pcm(10), held);
  EXPECT_TRUE(hold(11, 1, plain_, 110));
  EXPECT_TRUE(hold(0, 10, plain_, 100));
}
