// The audio stream: playback start and stop, the rendering of the song chunk by chunk
// into the float and 16-bit buffers, the position table and the hand-over flags.
#pragma once

#include <atomic>
#include <cstdint>

struct Song;

// The song time at the end of one rendered chunk.
struct PositionEntry {
  int32_t time_ms;
};

// One per chunk; null when stopped. The frame loop reads an entry while the render
// thread may be rewriting another, so every access goes through position_entry_store
// and position_entry_load: a reader sees an old or a new value, never a torn one.
extern PositionEntry* position_table;

inline void position_entry_store(PositionEntry& entry, int32_t time_ms) {
  std::atomic_ref<int32_t>(entry.time_ms).store(time_ms, std::memory_order_relaxed);
}
inline int32_t position_entry_load(PositionEntry& entry) {
  return std::atomic_ref<int32_t>(entry.time_ms).load(std::memory_order_relaxed);
}

// buffer_frames float stereo frames, left then right, on a 16-byte boundary; null when
// stopped.
extern float* mix_buffer;
// buffer_frames 16-bit stereo frames, left then right: what the device plays; null when
// stopped.
extern int16_t* pcm_buffer;

// The chunk that render_chunk renders next, 0..chunk_count - 1.
extern int32_t write_chunk;
// The chunk the device is playing as far as the render thread has caught up.
extern std::atomic<int32_t> playing_chunk;
// The Song being rendered; null when stopped.
extern Song* playing_song;

// Set by the render thread while it renders a chunk.
extern std::atomic<bool> render_busy;

// Starts playback of the song from its beginning, stopping any earlier playback first:
// resets the voices, the channels and the Song's playback state, allocates the buffers and
// renders the whole buffer in advance. False for a null song (nothing changes), when a
// stream operation is missing, or when a buffer cannot be allocated.
bool audio_start(Song* song);

// Everything audio_start does short of the output device and the render thread, so that
// a caller can render chunk after chunk itself with render_chunk: on true, the whole
// buffer holds the song's first chunk_count chunks and write_chunk is 0.
bool audio_start_offline(Song* song);

// Ends playback, if any, and releases the buffers and the position table; playing_song
// becomes null and both chunk indices 0. Always true; safe to call when nothing plays.
bool audio_stop();

// Renders the song's next chunk_frames frames into chunk write_chunk of mix_buffer and
// pcm_buffer, records the song time reached in its position entry and advances
// write_chunk, wrapping at chunk_count. Allocates nothing. Does nothing when stopped.
void render_chunk();

// Rounds each of the 2 x frame_count values to the nearest integer, ties to even, and
// clamps it to -32768..32767; NaN becomes 0. Nothing happens for frame_count <= 0 or a
// null pointer.
void convert_to_pcm16(int32_t frame_count, const float* in, int16_t* out);
