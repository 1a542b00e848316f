#include "audio/silent_device.h"

#include <chrono>

namespace {

constexpr int64_t nanoseconds_per_second = 1'000'000'000;

}  // namespace

int64_t silent_clock_steady() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

bool silent_device_open(SilentDevice& device, const WaveFormat& format, SilentClock clock) {
  const uint32_t bits_per_frame = uint32_t{format.channels} * format.bits_per_sample;
  if (clock == nullptr || format.samples_per_second == 0 || bits_per_frame == 0 ||
      bits_per_frame % 8 != 0) {
    return false;
  }
  device.clock = clock;
  device.frames_per_second = format.samples_per_second;
  device.bytes_per_frame = bits_per_frame / 8;
  device.started_ns.store(0, std::memory_order_relaxed);
  device.playing.store(false, std::memory_order_relaxed);
  return true;
}

void silent_device_write(SilentDevice& device) {
  device.started_ns.store(device.clock(), std::memory_order_relaxed);
  // Release: a reader that sees playing also sees the start.
  device.playing.store(true, std::memory_order_release);
}

uint32_t silent_device_position_bytes(const SilentDevice& device) {
  if (!device.playing.load(std::memory_order_acquire)) return 0;
  const int64_t elapsed = device.clock() - device.started_ns.load(std::memory_order_relaxed);
  if (elapsed <= 0) return 0;
  // Whole seconds and the rest apart, so that the product cannot overflow however long the
  // device plays.
  const uint64_t rate = device.frames_per_second;
  const uint64_t seconds = static_cast<uint64_t>(elapsed / nanoseconds_per_second);
  const uint64_t rest = static_cast<uint64_t>(elapsed % nanoseconds_per_second);
  const uint64_t frames = seconds * rate + rest * rate / nanoseconds_per_second;
  const uint64_t whole_blocks = frames / silent_device_block_frames * silent_device_block_frames;
  // A device's byte count is 32 bits wide and wraps.
  return static_cast<uint32_t>(whole_blocks * device.bytes_per_frame);
}

void silent_device_reset(SilentDevice& device) {
  device.playing.store(false, std::memory_order_release);
}
