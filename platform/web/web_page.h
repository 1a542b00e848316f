// The page's side of the web platform, written in JavaScript (library_web.js): what the C++
// side tells the page.
#pragma once

#include <cstdint>

extern "C" {
// One frame drawn, showing this song time.
void web_page_frame(uint32_t song_time_ms);
// The demo has stopped; the page shows its end.
void web_page_ended();
// A line for the page's error line and the console.
void web_page_error(const char* text);
// The play position the stream last read, in bytes since the write (the tests watch it).
void web_page_heard(uint32_t bytes);
// A frame drawn for a test, kept by the page: width x height RGBA as GL reads it.
void web_page_keep(const uint8_t* pixels, int32_t width, int32_t height);

// The sound device of sound.js: true when the page's AudioContext runs.
int web_sound_open();
// Starts playing the looping buffer of `bytes` bytes at `data` from `skip_frames` on (the
// frames before are passed over unheard); the stream rewrites it in steps of `chunk_frames`.
void web_sound_write(const void* data, uint32_t bytes, int32_t chunk_frames, uint32_t skip_frames);
// Whether the position has not yet told all of the skip.
int web_sound_behind();
// The bytes played since the write, growing in the player's blocks, wrapping at 2^32.
uint32_t web_sound_position();
// Stops playing; the buffer is read no more.
void web_sound_reset();
// Done with the device: the page's context lets the system's sound go.
void web_sound_close();
}
