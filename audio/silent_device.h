// A sound device that plays into nothing. The song time follows the device's play position,
// so where no real device opens the stream still needs one whose position moves as a
// device's does, or the picture would stand on its first image for ever. This one takes
// the looping buffer at the format's byte rate by a steady clock and tells its position the
// way a device does: in whole blocks, counting on past the buffer's length and wrapping at
// 2^32.
//
// It needs no platform: a platform layer puts it behind its own wave-out entries when its
// device cannot open, and a host without sound output can use it as its device.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/device.h"

// Nanoseconds since some fixed moment, never going back; only differences are used.
using SilentClock = int64_t (*)();

// The steady clock of the C++ library.
int64_t silent_clock_steady();

// The position moves in blocks of this many frames, as a callback device's does (about
// 12 ms at 44,100 Hz): finer than a chunk, coarser than the render thread's poll.
inline constexpr uint32_t silent_device_block_frames = 512;

// What a platform's wave-out open does when the system has no device for it.
enum class WhenNoDevice {
  fail,           // the open fails: a player whose job is the sound says so and stops
  play_silently,  // a silent device stands in: a show runs on by its own clock
};

struct SilentDevice {
  SilentClock clock;
  uint32_t frames_per_second;
  uint32_t bytes_per_frame;
  // The clock's reading at the write; read by the render thread while playing is set.
  std::atomic<int64_t> started_ns;
  std::atomic<bool> playing;
};

// Sets the device up for the format, silent and at position 0 until the write. False for a
// format without frames (no rate, no channels or no bits) or without a clock.
bool silent_device_open(SilentDevice& device, const WaveFormat& format, SilentClock clock);

// Starts playing from the buffer's first frame: the position counts from 0 again.
void silent_device_write(SilentDevice& device);

// The bytes played since the write, in whole blocks, wrapping at 2^32; 0 while stopped.
uint32_t silent_device_position_bytes(const SilentDevice& device);

// Stops playing: the position is 0 until the next write.
void silent_device_reset(SilentDevice& device);
