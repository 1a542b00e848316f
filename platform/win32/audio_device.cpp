// The wave-out device over WinMM: each entry of audio_platform is one call of the system. Where
// WinMM has no device to give, the silent device may stand in.
#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/device.h"
#include "audio/silent_device.h"
#include "platform/win32/thread.h"
#include "platform/win32/win32_audio.h"

static_assert(wave_header_begin_loop == WHDR_BEGINLOOP);
static_assert(wave_header_end_loop == WHDR_ENDLOOP);

struct WaveOut {
  HWAVEOUT handle;  // null for the silent device
  SilentDevice silent;
  // The device's one header, kept from prepare to unprepare: WinMM holds on to it.
  WAVEHDR header;
  uint32_t bytes_per_frame;
};

namespace {

WhenNoDevice when_no_device = WhenNoDevice::play_silently;

bool is_silent(const WaveOut* device) { return device->handle == nullptr; }

// The device record stays, as the silent device, with stderr told why there is no sound.
WaveOut* silent_stand_in(WaveOut* device, const WaveFormat* format, MMRESULT result) {
  char reason[MAXERRORLENGTH] = "";
  if (waveOutGetErrorTextA(result, reason, sizeof reason) != MMSYSERR_NOERROR) {
    snprintf(reason, sizeof reason, "error %u", static_cast<unsigned>(result));
  }
  // The system's texts are sentences; this one goes on.
  const size_t length = strlen(reason);
  if (length > 0 && reason[length - 1] == '.') reason[length - 1] = '\0';
  if (when_no_device != WhenNoDevice::play_silently ||
      !silent_device_open(device->silent, *format, silent_clock_steady)) {
    delete device;
    return nullptr;
  }
  fprintf(stderr, "no sound: waveOutOpen: %s; going on in silence\n", reason);
  fflush(stderr);
  return device;
}

WaveOut* win32_wave_out_open(const WaveFormat* format) {
  if (format == nullptr) return nullptr;
  WaveOut* device = new (std::nothrow) WaveOut{};
  if (device == nullptr) return nullptr;
  device->bytes_per_frame = uint32_t{format->channels} * format->bits_per_sample / 8;

  WAVEFORMATEX wave_format{};
  wave_format.wFormatTag = WAVE_FORMAT_PCM;
  wave_format.nChannels = format->channels;
  wave_format.nSamplesPerSec = format->samples_per_second;
  wave_format.nAvgBytesPerSec = format->samples_per_second * device->bytes_per_frame;
  wave_format.nBlockAlign = static_cast<WORD>(device->bytes_per_frame);
  wave_format.wBitsPerSample = format->bits_per_sample;
  wave_format.cbSize = 0;
  const MMRESULT result =
      waveOutOpen(&device->handle, WAVE_MAPPER, &wave_format, 0, 0, CALLBACK_NULL);
  if (result != MMSYSERR_NOERROR) {
    device->handle = nullptr;
    return silent_stand_in(device, format, result);
  }
  return device;
}

bool win32_wave_out_prepare(WaveOut* device, WaveHeader* header) {
  if (device == nullptr || header == nullptr) return false;
  if (is_silent(device)) return true;
  WAVEHDR& h = device->header;
  h = WAVEHDR{};
  h.lpData = static_cast<LPSTR>(header->data);
  h.dwBufferLength = header->length_bytes;
  h.dwBytesRecorded = 0;
  h.dwUser = 0;
  h.dwFlags = header->flags;
  h.dwLoops = header->loops;
  return waveOutPrepareHeader(device->handle, &h, sizeof h) == MMSYSERR_NOERROR;
}

bool win32_wave_out_write(WaveOut* device, WaveHeader* /*header*/) {
  if (device == nullptr) return false;
  if (is_silent(device)) {
    silent_device_write(device->silent);
    return true;
  }
  return waveOutWrite(device->handle, &device->header, sizeof device->header) == MMSYSERR_NOERROR;
}

uint32_t win32_wave_out_position_bytes(WaveOut* device) {
  if (device == nullptr) return 0;
  if (is_silent(device)) return silent_device_position_bytes(device->silent);
  MMTIME time{};
  time.wType = TIME_BYTES;
  if (waveOutGetPosition(device->handle, &time, sizeof time) != MMSYSERR_NOERROR) return 0;
  // A driver may answer in another unit than the one asked for.
  if (time.wType == TIME_SAMPLES) return time.u.sample * device->bytes_per_frame;
  return time.u.cb;
}

void win32_wave_out_reset(WaveOut* device) {
  if (device == nullptr) return;
  if (is_silent(device)) {
    silent_device_reset(device->silent);
    return;
  }
  waveOutReset(device->handle);
}

void win32_wave_out_unprepare(WaveOut* device, WaveHeader* /*header*/) {
  if (device == nullptr || is_silent(device)) return;
  waveOutUnprepareHeader(device->handle, &device->header, sizeof device->header);
}

void win32_wave_out_close(WaveOut* device) {
  if (device == nullptr) return;
  if (!is_silent(device)) waveOutClose(device->handle);
  delete device;
}

}  // namespace

void win32_audio_install(WhenNoDevice when) {
  when_no_device = when;
  audio_platform.wave_out_open = win32_wave_out_open;
  audio_platform.wave_out_prepare = win32_wave_out_prepare;
  audio_platform.wave_out_write = win32_wave_out_write;
  audio_platform.wave_out_position_bytes = win32_wave_out_position_bytes;
  audio_platform.wave_out_reset = win32_wave_out_reset;
  audio_platform.wave_out_unprepare = win32_wave_out_unprepare;
  audio_platform.wave_out_close = win32_wave_out_close;
  win32_thread_install();
}
