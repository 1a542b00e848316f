// The frame-to-sound mapping in exact integers: a video frame belongs to the chunk holding
// the audio frame that plays at its moment.
#include "tools/demo-capture/frame_clock.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t chunk_frames_44100 = 884;

TEST(FrameClock, FrameChunkFallsExactlyOnChunkBoundaries) {
  struct Case {
    int64_t frame;
    int32_t fps;
    int64_t chunk;
  };
  // At 60 fps a frame lasts 735 audio frames, a chunk 884; they are coprime, so frame 884
  // starts exactly where chunk 735 does, and a rounding in floating point would miss it.
  const Case cases[] = {{0, 60, 0},     {1, 60, 0},     {2, 60, 1},       {3, 60, 2},
                        {883, 60, 734}, {884, 60, 735}, {885, 60, 735},   {3733, 60, 3103},
                        {1, 30, 1},     {441, 30, 733}, {442, 30, 735},   {1867, 30, 3104},
                        {48, 48, 49},   {2, 240, 0},    {3000, 240, 623}, {3001, 240, 623}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "frame " << c.frame << " at " << c.fps << " fps");
    EXPECT_EQ(frame_chunk(c.frame, c.fps, chunk_frames_44100), c.chunk);
  }
}

TEST(FrameClock, SoundTrackLastsAsLongAsTheFrames) {
  EXPECT_EQ(frames_audio_length(180, 60), 132300);
  EXPECT_EQ(frames_audio_length(3734, 60), 2744490);
  EXPECT_EQ(frames_audio_length(1868, 30), 2745960);
  // 918.75 audio frames a video frame at 48 fps: the track ends within the last frame.
  EXPECT_EQ(frames_audio_length(1, 48), 918);
  EXPECT_EQ(frames_audio_length(4, 48), 3675);
}

}  // namespace
