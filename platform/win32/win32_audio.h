// The Win32 platform's wave-out device and thread for the audio stream.
#pragma once

// Fills audio_platform with the WinMM wave-out calls (the default device, through the wave
// mapper) and kernel threads. Call before audio_start.
void win32_audio_install();
