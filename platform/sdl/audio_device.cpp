// The wave-out device over an SDL2 audio device. SDL pulls sound through a callback; the
// callback copies from the one looping buffer and counts the bytes it has handed over.
// What has been handed over is not yet heard: SDL holds its device buffer, and a sound
// server holds more. The picture follows the play position, so the position counts what
// can be known to be played: the bytes handed over less SDL's device buffer, and never more
// than the output can have played at its rate since the first callback (which a server's
// buffering keeps below the count), but never more than a quarter of a second behind the
// count either: an output that runs ahead of the clock (a file written flat out) must not
// lap the looping buffer. SDL's disk and dummy drivers have no output clock: they take each
// block as it is handed over, at a pace of SDL's own sleeps, so there the count less the
// device buffer is what has been played. Where SDL has no device to give, the silent device
// may stand in.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "audio/device.h"
#include "audio/silent_device.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/thread.h"

struct WaveOut {
  SDL_AudioDeviceID id;  // 0 for the silent device
  // The silent device, or for a real one the clock that bounds its position: started by
  // the first callback after the write.
  SilentDevice silent;
  // The prepared buffer; fixed while playing is set.
  const uint8_t* data;
  uint32_t length_bytes;
  std::atomic<bool> playing;    // between write and reset
  std::atomic<uint64_t> bytes;  // handed to SDL since the write
  // What SDL holds between the callback and the output: the device buffer it obtained.
  uint32_t buffered_bytes;
  // The most the position trails the count.
  uint32_t most_behind_bytes;
  // A real-time output, whose play rate bounds the position; not SDL's disk or dummy driver.
  bool clock_bounds;
  uint32_t offset;  // the callback's place in the buffer
};

namespace {

// SDL asks for blocks of this many frames; the position moves in the same steps (about
// 12 ms at 44,100 Hz), finer than a chunk.
constexpr Uint16 device_block_frames = 512;

WhenNoDevice when_no_device = WhenNoDevice::play_silently;

// Why the last open gave no device, kept past the SDL calls that come after.
char no_device_reason[256] = "";

void remember_failure(const char* reason) {
  snprintf(no_device_reason, sizeof no_device_reason, "%s", reason);
}

WaveOut* silent_stand_in(const WaveFormat* format) {
  remember_failure(SDL_GetError());
  if (when_no_device != WhenNoDevice::play_silently) return nullptr;
  WaveOut* device = new (std::nothrow) WaveOut{};
  if (device == nullptr) return nullptr;
  if (!silent_device_open(device->silent, *format, silent_clock_steady)) {
    delete device;
    return nullptr;
  }
  fprintf(stderr, "no sound: %s; going on in silence\n",
          no_device_reason[0] != '\0' ? no_device_reason : "no sound device");
  fflush(stderr);
  return device;
}

bool is_silent(const WaveOut* device) { return device->id == 0; }

void fill_from_loop(void* user, Uint8* stream, int length) {
  WaveOut& device = *static_cast<WaveOut*>(user);
  if (!device.playing.load(std::memory_order_acquire) || device.data == nullptr ||
      device.length_bytes == 0) {
    memset(stream, 0, static_cast<size_t>(length));
    return;
  }
  uint32_t left = static_cast<uint32_t>(length);
  uint8_t* out = stream;
  while (left > 0) {
    const uint32_t run = std::min(left, device.length_bytes - device.offset);
    const uint64_t range = wave_range(device.offset, device.offset + run);
    wave_buffer_reading.store(range);
    // A chunk being rewritten under this run is ready within one chunk's render; the stream
    // starts no chunk this run overlaps.
    while (wave_ranges_overlap(wave_buffer_writing.load(), range)) std::this_thread::yield();
    memcpy(out, device.data + device.offset, run);
    out += run;
    left -= run;
    device.offset += run;
    if (device.offset == device.length_bytes) device.offset = 0;
  }
  // The output starts playing with the first block it is given.
  if (device.bytes.load(std::memory_order_relaxed) == 0) silent_device_write(device.silent);
  // Release: the render thread, seeing the count as a position, rewrites what was copied.
  device.bytes.fetch_add(static_cast<uint64_t>(length), std::memory_order_release);
}

WaveOut* sdl_wave_out_open(const WaveFormat* format) {
  remember_failure("");
  if (format == nullptr || format->bits_per_sample != 16 || format->channels == 0 ||
      format->samples_per_second == 0) {
    remember_failure("only 16-bit PCM at a given rate is supported");
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return silent_stand_in(format);
  WaveOut* device = new (std::nothrow) WaveOut{};
  if (device == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    remember_failure("out of memory");
    return nullptr;
  }

  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(format->samples_per_second);
  wanted.format = AUDIO_S16SYS;  // the buffer holds native 16-bit values
  wanted.channels = static_cast<Uint8>(format->channels);
  wanted.samples = device_block_frames;
  wanted.callback = fill_from_loop;
  wanted.userdata = device;
  SDL_AudioSpec obtained{};
  // No changes allowed: where the hardware differs, SDL converts, so the buffer is always
  // played as the format says. The device starts paused: silent until the write.
  device->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device->id == 0) {
    delete device;
    WaveOut* silent = silent_stand_in(format);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return silent;
  }
  device->buffered_bytes = obtained.size;
  device->most_behind_bytes =
      std::max(obtained.size, format->samples_per_second * format->channels * 2 / 4);
  const char* driver = SDL_GetCurrentAudioDriver();
  device->clock_bounds =
      driver == nullptr || (strcmp(driver, "disk") != 0 && strcmp(driver, "dummy") != 0);
  // Cannot fail: the format has frames.
  silent_device_open(device->silent, *format, silent_clock_steady);
  return device;
}

bool sdl_wave_out_prepare(WaveOut* device, WaveHeader* header) {
  if (device == nullptr || header == nullptr || header->data == nullptr ||
      header->length_bytes == 0 || header->length_bytes % 4 != 0) {
    return false;
  }
  // Only the endless loop of one buffer is needed, so it is the only form there is.
  return (header->flags & (wave_header_begin_loop | wave_header_end_loop)) ==
             (wave_header_begin_loop | wave_header_end_loop) &&
         header->loops == wave_header_loop_forever;
}

bool sdl_wave_out_write(WaveOut* device, WaveHeader* header) {
  if (!sdl_wave_out_prepare(device, header)) return false;
  if (is_silent(device)) {
    silent_device_write(device->silent);
    return true;
  }
  SDL_LockAudioDevice(device->id);
  device->data = static_cast<const uint8_t*>(header->data);
  device->length_bytes = header->length_bytes;
  device->offset = 0;
  device->bytes.store(0, std::memory_order_relaxed);
  wave_buffer_reading.store(0);
  device->playing.store(true, std::memory_order_release);
  SDL_UnlockAudioDevice(device->id);
  SDL_PauseAudioDevice(device->id, 0);
  return true;
}

uint32_t sdl_wave_out_position_bytes(WaveOut* device) {
  if (device == nullptr) return 0;
  if (is_silent(device)) return silent_device_position_bytes(device->silent);
  const uint64_t handed = device->bytes.load(std::memory_order_acquire);
  if (handed <= device->buffered_bytes) return 0;
  const uint64_t most = handed - device->buffered_bytes;
  if (!device->clock_bounds) return static_cast<uint32_t>(most);
  const uint64_t by_clock =
      silent_device_frames_played(device->silent) * device->silent.bytes_per_frame;
  const uint64_t least =
      handed > device->most_behind_bytes ? handed - device->most_behind_bytes : 0;
  // Counting on past the buffer's length, and wrapping at 2^32 as a device's count does.
  return static_cast<uint32_t>(std::clamp(by_clock, least, most));
}

void sdl_wave_out_reset(WaveOut* device) {
  if (device == nullptr) return;
  if (is_silent(device)) {
    silent_device_reset(device->silent);
    return;
  }
  SDL_PauseAudioDevice(device->id, 1);
  // Holding the device's lock waits out a callback in progress; later ones see playing
  // clear, so the buffer may go once this returns.
  SDL_LockAudioDevice(device->id);
  device->playing.store(false, std::memory_order_relaxed);
  silent_device_reset(device->silent);
  device->data = nullptr;
  device->length_bytes = 0;
  device->offset = 0;
  device->bytes.store(0, std::memory_order_relaxed);
  wave_buffer_reading.store(0);
  SDL_UnlockAudioDevice(device->id);
}

void sdl_wave_out_unprepare(WaveOut* /*device*/, WaveHeader* /*header*/) {
  // Nothing is held for a prepared header; a reset device has let go of the buffer.
}

void sdl_wave_out_close(WaveOut* device) {
  if (device == nullptr) return;
  if (is_silent(device)) {
    delete device;
    return;
  }
  SDL_CloseAudioDevice(device->id);
  delete device;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

void sdl_audio_install(WhenNoDevice when) {
  when_no_device = when;
  audio_platform.wave_out_open = sdl_wave_out_open;
  audio_platform.wave_out_prepare = sdl_wave_out_prepare;
  audio_platform.wave_out_write = sdl_wave_out_write;
  audio_platform.wave_out_position_bytes = sdl_wave_out_position_bytes;
  audio_platform.wave_out_reset = sdl_wave_out_reset;
  audio_platform.wave_out_unprepare = sdl_wave_out_unprepare;
  audio_platform.wave_out_close = sdl_wave_out_close;
  sdl_thread_install();
}

const char* sdl_audio_error() { return no_device_reason; }
