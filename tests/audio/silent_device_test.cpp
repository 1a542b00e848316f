// The silent device against a clock the test moves: its position follows the format's byte
// rate, grows in whole blocks and wraps at 2^32 as a device's does.
#include "audio/silent_device.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

int64_t clock_ns = 0;
int64_t test_clock() { return clock_ns; }

// 44,100 Hz, 16-bit stereo: 4 bytes a frame, blocks of 512 frames = 2,048 bytes.
constexpr WaveFormat demo_format{44100, 2, 16};

struct Reading {
  const char* what;
  WaveFormat format;
  int64_t after_write_ns;
  uint32_t position_bytes;
};

// The time of frame f at 44,100 Hz is f x 10^9 / 44,100 ns: 512 frames take 11,609,977.3 ns.
const Reading readings[] = {
    {"at the write", demo_format, 0, 0},
    {"a nanosecond short of the first block", demo_format, 11'609'977, 0},
    {"the first block", demo_format, 11'609'978, 2048},
    {"one second: 44,100 frames, 86 whole blocks", demo_format, 1'000'000'000, 86 * 2048},
    {"two seconds: 88,200 frames, 172 whole blocks", demo_format, 2'000'000'000, 172 * 2048},
    {"the buffer's length of 88,400 frames is not a block's end", demo_format, 2'004'535'147,
     172 * 2048},
    {"one block short of 2^30 frames", demo_format, 24'347'875'555'556, 4'294'965'248u},
    {"2^30 frames: 2^32 bytes wrap to 0", demo_format, 24'347'887'165'533, 0},
    {"a block past the wrap", demo_format, 24'347'898'775'511, 2048},
    {"48,000 Hz: one second, 93 whole blocks", WaveFormat{48000, 2, 16}, 1'000'000'000, 93 * 2048},
    {"8-bit mono at 22,050 Hz: 1 byte a frame, 43 whole blocks", WaveFormat{22050, 1, 8},
     1'000'000'000, 43 * 512},
    {"16-bit mono at 44,100 Hz: 2 bytes a frame", WaveFormat{44100, 1, 16}, 1'000'000'000,
     86 * 1024},
};

class SilentDeviceReading : public testing::TestWithParam<Reading> {};

TEST_P(SilentDeviceReading, PositionFollowsTheByteRateInWholeBlocks) {
  const Reading& r = GetParam();
  SilentDevice device;
  // The clock starts anywhere: only the time since the write counts.
  clock_ns = 7'000'000'123;
  ASSERT_TRUE(silent_device_open(device, r.format, test_clock));
  silent_device_write(device);
  clock_ns += r.after_write_ns;
  EXPECT_EQ(silent_device_position_bytes(device), r.position_bytes) << r.what;
}

INSTANTIATE_TEST_SUITE_P(Clock, SilentDeviceReading, testing::ValuesIn(readings));

TEST(SilentDevice, SilentAndStillUntilTheWriteAndAfterTheReset) {
  SilentDevice device;
  clock_ns = 0;
  ASSERT_TRUE(silent_device_open(device, demo_format, test_clock));
  clock_ns = 5'000'000'000;
  EXPECT_EQ(silent_device_position_bytes(device), 0u) << "before the write";

  silent_device_write(device);
  clock_ns += 1'000'000'000;
  EXPECT_EQ(silent_device_position_bytes(device), 86u * 2048);

  silent_device_reset(device);
  EXPECT_EQ(silent_device_position_bytes(device), 0u) << "after the reset";
  clock_ns += 1'000'000'000;
  EXPECT_EQ(silent_device_position_bytes(device), 0u) << "the clock moves, a reset device not";

  // A second write plays the buffer from its first frame again.
  silent_device_write(device);
  EXPECT_EQ(silent_device_position_bytes(device), 0u);
  clock_ns += 11'609'978;
  EXPECT_EQ(silent_device_position_bytes(device), 2048u);
}

TEST(SilentDevice, MovesOneBlockAtATimeAndNeverBack) {
  SilentDevice device;
  clock_ns = 0;
  ASSERT_TRUE(silent_device_open(device, demo_format, test_clock));
  silent_device_write(device);
  // In steps of 1 ms, finer than a block: every reading is a whole number of blocks, no
  // step moves more than one, and the count is the frames played, rounded down to a block.
  uint32_t last = 0;
  int moves = 0;
  for (int ms = 1; ms <= 3000; ++ms) {
    clock_ns = int64_t{ms} * 1'000'000;
    const uint32_t bytes = silent_device_position_bytes(device);
    ASSERT_EQ(bytes % 2048, 0u) << "at " << ms << " ms";
    ASSERT_TRUE(bytes == last || bytes == last + 2048) << "at " << ms << " ms";
    const uint64_t frames = uint64_t{44100} * static_cast<uint64_t>(ms) / 1000;
    ASSERT_EQ(bytes, frames / 512 * 2048) << "at " << ms << " ms";
    if (bytes != last) ++moves;
    last = bytes;
  }
  EXPECT_EQ(moves, 258);  // 3 s: 132,300 frames, 258 whole blocks
}

TEST(SilentDevice, RefusesAFormatWithoutFramesOrAClock) {
  SilentDevice device;
  EXPECT_FALSE(silent_device_open(device, WaveFormat{0, 2, 16}, test_clock));
  EXPECT_FALSE(silent_device_open(device, WaveFormat{44100, 0, 16}, test_clock));
  EXPECT_FALSE(silent_device_open(device, WaveFormat{44100, 2, 0}, test_clock));
  EXPECT_FALSE(silent_device_open(device, WaveFormat{44100, 1, 4}, test_clock));
  EXPECT_FALSE(silent_device_open(device, demo_format, nullptr));
}

}  // namespace
