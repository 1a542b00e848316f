// The scopes' sound: each chunk rendered with a tap per channel (the channel alone, as the
// listener hears it in the mix), and for each video frame of that chunk (the capture) or for
// the chunk itself (the stream, for the live programs) a window of scope_points frames of
// every channel, from the trigger point the channel's voice
// gives: the first frame of the chunk at which the voice's sample position comes round to
// its loop's start, so that a looped wave stands still from frame to frame. A voice without
// a loop, or whose loop comes round too late in the chunk, shows the chunk from its start.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/chunk_render.h"

struct Song;

// How many frames of a channel each scope shows (app/layers.h shows as many).
inline constexpr int32_t scope_points = 440;

struct ScopeCapture {
  Song* song;
  int32_t channel_count;
  std::vector<float> taps;  // per channel, the stereo frames of its window
  ChunkTaps chunk_taps;
  std::vector<int32_t> triggers;     // per channel, for the chunk being rendered
  std::vector<int16_t> playing;      // per channel: the instrument, or -1
  std::vector<int16_t> values;       // per frame: channel_count x scope_points
  std::vector<int16_t> instruments;  // per frame: channel_count
};

// Ready for a song whose playback is prepared (the voices in place).
void scope_capture_begin(ScopeCapture& scopes, Song* song);

// Before each chunk: the triggers and instruments from the voices as the chunk starts. Then
// render the chunk with scope_capture.chunk_taps.
void scope_capture_before_chunk(ScopeCapture& scopes);

// One video frame of the chunk just rendered.
void scope_capture_add_frame(ScopeCapture& scopes);

// The values (channel_count x scope_points) and the instruments (channel_count) of frame
// index; valid while the record lives unchanged.
const int16_t* scope_capture_values(const ScopeCapture& scopes, int64_t index);
const int16_t* scope_capture_instruments(const ScopeCapture& scopes, int64_t index);

// The window of each channel of the chunk just rendered, into values (channel_count x
// scope_points) and the instruments (channel_count).
void scope_capture_windows(const ScopeCapture& scopes, int16_t* values, int16_t* instruments);
// The windows of all channels (channel_count x scope_points values) as words of
// scope_values_per_word values in memory order, for a reader on another thread
// (audio/stream_scopes.h): one relaxed store a word.
inline constexpr int32_t scope_values_per_word = 4;
void scope_capture_window_words(const ScopeCapture& scopes, std::atomic<uint64_t>* words);

// A window's value of a stereo frame: left and right averaged, rounded to the nearest (halves
// to even), within 16 bits.
int16_t scope_value(float left, float right);

// The trigger of a voice: frames into the chunk until its position comes round to its loop's
// start, or 0. position and step in 2^-32 of a sample value.
int32_t scope_trigger(uint64_t position, uint64_t step, uint32_t loop_start, uint32_t loop_length,
                      bool forward_loop);
