// The wave-out device on a web page: the page's AudioContext (sound.js) plays the looping
// buffer, a little ahead of its play position, and counts the frames it has played. Where
// the page has no running context (no Web Audio, sound refused), the silent device stands
// in, so that the picture still follows a play position. The browser gives the page no
// threads without special server headers, so there are no thread entries (platform.cpp):
// the page polls the stream (audio_poll) on every request of its sound player, and on every
// frame.
//
// The silent device follows a clock that runs on while the page is hidden and gets no
// frames; the stream can only take a step of less than one buffer at a time, so its position
// moves on at most half a buffer per read, and the page reads it until it has caught up.
#include <cstdint>
#include <new>

#include "audio/device.h"
#include "audio/settings.h"
#include "audio/silent_device.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_page.h"

struct WaveOut {
  bool silent;
  SilentDevice silent_device;
  uint64_t skip_frames;  // the silent device's start into the buffer's song
  uint64_t told_frames;  // the silent device's position as last read
  uint64_t step_frames;  // the most it moves on in one read: half the buffer
};

namespace {

const char* no_sound_reason = nullptr;
// The open device, for web_wave_out_behind; null when none is open.
WaveOut* open_device = nullptr;
uint32_t next_skip_frames = 0;

WaveOut* web_wave_out_open(const WaveFormat* format) {
  no_sound_reason = nullptr;
  if (format == nullptr || format->bits_per_sample != 16 || format->channels != 2 ||
      format->samples_per_second != 44100) {
    no_sound_reason = "the page plays only 16-bit stereo at 44,100 Hz";
    return nullptr;
  }
  WaveOut* device = new (std::nothrow) WaveOut{};
  if (device == nullptr) return nullptr;
  open_device = device;
  if (web_sound_open() != 0) return device;
  // The page has said why already, on its error line.
  device->silent = true;
  if (!silent_device_open(device->silent_device, *format, silent_clock_steady)) {
    delete device;
    open_device = nullptr;
    no_sound_reason = "the page has no sound";
    return nullptr;
  }
  return device;
}

bool web_wave_out_prepare(WaveOut* device, WaveHeader* header) {
  return device != nullptr && header != nullptr && header->data != nullptr &&
         header->length_bytes >= 4;
}

bool web_wave_out_write(WaveOut* device, WaveHeader* header) {
  if (!web_wave_out_prepare(device, header)) return false;
  const uint32_t skip = next_skip_frames;
  next_skip_frames = 0;
  if (device->silent) {
    device->skip_frames = skip;
    device->told_frames = 0;
    device->step_frames = header->length_bytes / 4 / 2;
    silent_device_write(device->silent_device);
  } else {
    web_sound_write(header->data, header->length_bytes, chunk_frames, skip);
  }
  return true;
}

uint64_t silent_clock(const WaveOut& device) {
  return device.skip_frames + silent_device_frames_played(device.silent_device);
}

uint32_t silent_position_bytes(WaveOut& device) {
  const uint64_t clock = silent_clock(device);
  const uint64_t most = device.told_frames + device.step_frames;
  if (clock < device.told_frames) {
    device.told_frames = clock;  // stopped
  } else {
    device.told_frames = clock < most ? clock : most;
  }
  return static_cast<uint32_t>(device.told_frames * 4);
}

uint32_t web_wave_out_position_bytes(WaveOut* device) {
  if (device == nullptr) return 0;
  const uint32_t bytes = device->silent ? silent_position_bytes(*device) : web_sound_position();
  web_page_heard(bytes);
  return bytes;
}

void web_wave_out_reset(WaveOut* device) {
  if (device == nullptr) return;
  if (device->silent) {
    silent_device_reset(device->silent_device);
    device->told_frames = 0;
  } else {
    web_sound_reset();
  }
}

void web_wave_out_unprepare(WaveOut*, WaveHeader*) {}

void web_wave_out_close(WaveOut* device) {
  if (device == nullptr) return;
  web_wave_out_reset(device);
  if (!device->silent) web_sound_close();
  if (device == open_device) open_device = nullptr;
  delete device;
}

}  // namespace

void web_audio_skip_next(uint32_t frames) { next_skip_frames = frames; }

bool web_wave_out_behind() {
  if (open_device == nullptr) return false;
  if (!open_device->silent) return web_sound_behind() != 0;
  return silent_clock(*open_device) > open_device->told_frames;
}

void web_audio_install() {
  audio_platform = AudioPlatform{};
  audio_platform.wave_out_open = web_wave_out_open;
  audio_platform.wave_out_prepare = web_wave_out_prepare;
  audio_platform.wave_out_write = web_wave_out_write;
  audio_platform.wave_out_position_bytes = web_wave_out_position_bytes;
  audio_platform.wave_out_reset = web_wave_out_reset;
  audio_platform.wave_out_unprepare = web_wave_out_unprepare;
  audio_platform.wave_out_close = web_wave_out_close;
}

const char* web_audio_error() { return no_sound_reason; }
