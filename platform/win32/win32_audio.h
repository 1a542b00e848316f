// The Win32 platform's wave-out device and thread for the audio stream.
#pragma once

#include "audio/silent_device.h"

// Fills audio_platform with the WinMM wave-out calls (the default device, through the wave
// mapper) and thread_platform with kernel threads. Call before audio_start. Where waveOutOpen
// fails, `when` decides: the silent device plays instead, and stderr says "no sound: " and WinMM's
// reason; or the open fails.
void win32_audio_install(WhenNoDevice when = WhenNoDevice::play_silently);
