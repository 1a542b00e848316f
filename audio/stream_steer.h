// Steering a running stream as a listener does: pause, seeks to an order position or a row,
// mutes. The stream renders about two seconds ahead of what is heard, so a change rewrites
// what is rendered but not yet handed to the device: the render thread puts the song, the
// channels and the voices back as they were at the end of a chunk (a copy of them is kept for
// every chunk), makes the change and renders the rest of the buffer again from the next one.
// That next chunk is the first the device has not begun to take (audio/chunk_claim.h: SDL
// takes blocks of 512 frames, so it may hold part of a chunk already). Device and rewrite
// never work on the same bytes at once: a change is heard from a chunk's first frame, within
// about two chunks, 40 ms. Where playback begins is audio/stream_start.h's.
//
// Without steering_enable the stream renders as before and keeps no copies.
#pragma once

#include <atomic>
#include <cstdint>

// Whether the next audio_start begins paused (with steering on): the song time stands where
// the start put it, in silence, until a pause_toggle. False unless set.
void stream_set_start_paused(bool paused);

// Allocates the per-chunk copies and turns steering on for the next audio_start; false
// when the memory is not there. steering_disable releases them, after audio_stop.
bool steering_enable();
void steering_disable();

enum class SteerAction : uint8_t {
  pause_toggle,
  order_previous,
  order_next,
  rows_back,     // to the start of the row block of 16, or the block before when that start
                 // was less than two seconds ago (in the order position before at its first)
  rows_forward,  // to the start of the next row block of 16, or the next order position
  mute_toggle,   // channel `channel`, from 0
  unmute_all,
};

// Asks the render thread for a change; false when too many are waiting (a few dozen).
// From one thread only.
bool steer_post(SteerAction action, int32_t channel = 0);

// What the render thread knows of each chunk as rendered: the order position and row
// sounding at its end and one level per song channel, 0..255 (the voices' gains, 0 for a
// silent or muted channel). Entries of the chunk being played and the one after are never
// rewritten while a reader may look at them.
struct ChunkView {
  int32_t order;
  int32_t row;
  int32_t seeks;  // seeks made before the chunk was rendered: a change says a seek is heard
  bool looping;   // a pattern loop (E6x) is replaying rows
  // The clock time of the sound at the chunk's end, from the song's start: counted as it is
  // rendered (not while paused), set by the seeks to where they go.
  int32_t clock_ms;
  // Where the chunk's sound begins in the play, in frames (play_frame, audio/stream.h): the
  // frame the sound's shape counts. A paused chunk's is where the song stands.
  int64_t frame;
  uint8_t levels[32];
};
// The view of chunk k; order -1 before the chunk is rendered.
ChunkView steering_chunk_view(int32_t k);

// Whether the sound being rendered now is paused, and which channels are muted.
bool steering_paused();
uint32_t steering_muted();

// Whether a change waits for the render thread.
bool steering_pending();

// The chunk the i-th batch of changes since the start is heard from, its first frame the
// first changed (-1 past the count); the first steering_applied_capacity batches are kept.
constexpr uint32_t steering_applied_capacity = 16;
uint32_t steering_applied_count();
int32_t steering_applied_at(uint32_t i);

// For the stream's own files: renders chunk write_chunk (silence while paused) and keeps
// its copy; without steering, render_chunk alone. A chunk the device is copying from stays as
// it is (a render thread held up for most of a buffer): the song goes on in the next.
void render_chunk_steered();
// From the render thread (or the host's poll), after catching up with the device: applies
// the waiting changes. playing is the chunk the device plays.
void steering_apply(int32_t playing);
