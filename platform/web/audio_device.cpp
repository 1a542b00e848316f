// The wave-out device on a web page: the page's AudioContext (sound.js) plays the looping
// buffer, a little ahead of its play position, and counts the frames it has played. Where
// the page has no running context (no Web Audio, sound refused), the silent device stands
// in, so that the picture still follows a play position. The browser gives the page no
// threads without special server headers, so there are no thread entries (platform.cpp):
// the frame polls the stream (audio_poll).
#include <cstdint>
#include <new>

#include "audio/device.h"
#include "audio/silent_device.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_page.h"

struct WaveOut {
  bool silent;
  SilentDevice silent_device;
};

namespace {

const char* no_sound_reason = nullptr;

WaveOut* web_wave_out_open(const WaveFormat* format) {
  no_sound_reason = nullptr;
  if (format == nullptr || format->bits_per_sample != 16 || format->channels != 2 ||
      format->samples_per_second != 44100) {
    no_sound_reason = "the page plays only 16-bit stereo at 44,100 Hz";
    return nullptr;
  }
  WaveOut* device = new (std::nothrow) WaveOut{};
  if (device == nullptr) return nullptr;
  if (web_sound_open() != 0) return device;
  // The page has said why already, on its error line.
  device->silent = true;
  if (!silent_device_open(device->silent_device, *format, silent_clock_steady)) {
    delete device;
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
  if (device->silent) {
    silent_device_write(device->silent_device);
  } else {
    web_sound_write(header->data, header->length_bytes);
  }
  return true;
}

uint32_t web_wave_out_position_bytes(WaveOut* device) {
  if (device == nullptr) return 0;
  if (device->silent) return silent_device_position_bytes(device->silent_device);
  return web_sound_position();
}

void web_wave_out_reset(WaveOut* device) {
  if (device == nullptr) return;
  if (device->silent) {
    silent_device_reset(device->silent_device);
  } else {
    web_sound_reset();
  }
}

void web_wave_out_unprepare(WaveOut*, WaveHeader*) {}

void web_wave_out_close(WaveOut* device) {
  if (device == nullptr) return;
  web_wave_out_reset(device);
  if (!device->silent) web_sound_close();
  delete device;
}

}  // namespace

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
