// The web platform's wave-out device for the audio stream: the page's AudioContext.
#pragma once

// Fills audio_platform with the page's sound device (sound.js), the silent device standing in
// where the page has no running AudioContext. Call before audio_start.
void web_audio_install();

// Why the last device open gave no sound device; null when nothing was wrong.
const char* web_audio_error();

// Whether the silent device's clock is further ahead than its position has yet told: after
// a spell without frames (a hidden page) the stream catches up by polling until it is not.
bool web_wave_out_behind();
