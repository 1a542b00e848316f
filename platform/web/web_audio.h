// The web platform's wave-out device for the audio stream: the page's AudioContext.
#pragma once

// Fills audio_platform with the page's sound device (sound.js), the silent device standing in
// where the page has no running AudioContext. Call before audio_start.
void web_audio_install();

// Why the last device open gave no sound device; null when nothing was wrong.
const char* web_audio_error();

// The next write starts its position this many frames into the buffer's song: frames the
// stream renders without their being heard, a seek's way from an order position's start to
// its target. The position gets there half a buffer a read (see web_wave_out_behind).
void web_audio_skip_next(uint32_t frames);

// Whether the device is further ahead than its position has yet told (the silent device's
// clock after a spell without frames, a hidden page; a skip): the stream catches up by
// polling until it is not.
bool web_wave_out_behind();
