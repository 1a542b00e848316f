// What the audio stream needs from the platform: one wave-out device that plays one buffer
// in an endless loop and tells how far it has got, and, for its render thread, the thread
// entries of thread/thread.h. A platform without threads (a browser page without shared
// memory) leaves those null; the stream then makes no render thread and its host polls it
// (audio_poll).
//
// The platform layer in use fills audio_platform in once, before playback starts (the SDL
// layer, the Win32 layer, the web layer, or the tests' own device); audio_start fails while
// the entries are absent: it needs all seven. Each is one
// call of the Win32 platform: waveOutOpen, waveOutPrepareHeader, waveOutWrite,
// waveOutGetPosition, waveOutReset, waveOutUnprepareHeader and waveOutClose.
#pragma once

#include <atomic>
#include <cstdint>

// Linear PCM, interleaved: a frame is `channels` samples of bits_per_sample bits.
struct WaveFormat {
  uint32_t samples_per_second;
  uint16_t channels;
  uint16_t bits_per_sample;
};

// The buffer a device plays. A device has at most one header prepared at a time.
struct WaveHeader {
  void* data;
  uint32_t length_bytes;  // whole frames
  uint32_t flags;         // wave_header_begin_loop | wave_header_end_loop: a loop of one buffer
  uint32_t loops;         // times the loop plays; wave_header_loop_forever: without end
};

inline constexpr uint32_t wave_header_begin_loop = 0x04;
inline constexpr uint32_t wave_header_end_loop = 0x08;
inline constexpr uint32_t wave_header_loop_forever = 0xFFFFFFFF;

// An open device, as the platform keeps it.
struct WaveOut;

struct AudioPlatform {
  // The default output device for the format, silent until a header is written. Null when
  // there is no device or it refuses the format.
  WaveOut* (*wave_out_open)(const WaveFormat* format);
  // Makes the header's buffer ready for the device.
  bool (*wave_out_prepare)(WaveOut* device, WaveHeader* header);
  // Starts playing the prepared buffer from its first frame, looping as the header says.
  bool (*wave_out_write)(WaveOut* device, WaveHeader* header);
  // The bytes played since the write: a count that keeps growing past the buffer's length
  // and wraps at 2^32. It moves in steps of the device's own blocks.
  uint32_t (*wave_out_position_bytes)(WaveOut* device);
  // Stops playback; once it returns the device reads the buffer no more.
  void (*wave_out_reset)(WaveOut* device);
  // Gives the buffer back: the caller may release it afterwards.
  void (*wave_out_unprepare)(WaveOut* device, WaveHeader* header);
  void (*wave_out_close)(WaveOut* device);
};

// All entries null until a platform layer installs its own.
extern AudioPlatform audio_platform;

// A device that copies from the buffer on a thread of its own (SDL's callback) and the stream's
// rewrite of a chunk keep out of each other's bytes without a lock. Each says which bytes of the
// buffer it works on, as a range packed by wave_range (0: none), then looks at the other's: the
// device stores the run it is about to copy in wave_buffer_reading and waits while that run
// overlaps wave_buffer_writing; the stream stores the chunk it is about to write in
// wave_buffer_writing and leaves the chunk alone when it overlaps wave_buffer_reading. Both are
// sequentially consistent, so one of the two always sees the other, and the clearing store
// publishes what was written to the copy that waited for it. wave_buffer_reading keeps the last
// run copied until the device is reset: the stream also reads where the device has got to there.
extern std::atomic<uint64_t> wave_buffer_reading;
extern std::atomic<uint64_t> wave_buffer_writing;

// Bytes begin..end - 1 of the buffer.
inline uint64_t wave_range(uint32_t begin, uint32_t end) {
  return uint64_t{end} << 32 | uint64_t{begin};
}
inline uint32_t wave_range_begin(uint64_t range) { return static_cast<uint32_t>(range); }
inline uint32_t wave_range_end(uint64_t range) { return static_cast<uint32_t>(range >> 32); }
inline bool wave_ranges_overlap(uint64_t a, uint64_t b) {
  return wave_range_begin(a) < wave_range_end(b) && wave_range_begin(b) < wave_range_end(a);
}
