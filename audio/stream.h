// The audio stream: playback start and stop, the rendering of the song chunk by chunk
// into the float and 16-bit buffers, the position table, and the hand-over flags
// (audio/hand_over.h) that carry a stop.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/hand_over.h"
#include "audio/sound_shape.h"

struct Song;

// The song time at the end of one rendered chunk.
struct PositionEntry {
  int32_t time_ms;
};

// One per chunk; null when stopped. The frame loop reads an entry while the render
// thread may be rewriting another, so every access goes through position_entry_store
// and position_entry_load: a reader sees an old or a new value, never a torn one.
extern PositionEntry* position_table;

// Indivisible accesses to a plain int32 field, without std::atomic_ref, which some C++
// libraries (Emscripten's among them) do not have: the compilers' own atomic built-ins,
// which every toolchain of this project offers.
static_assert(__atomic_always_lock_free(sizeof(int32_t), 0), "int32 stores must be indivisible");
static_assert(alignof(PositionEntry) >= sizeof(int32_t), "position entries must be aligned");

inline void position_entry_store(PositionEntry& entry, int32_t time_ms) {
  __atomic_store_n(&entry.time_ms, time_ms, __ATOMIC_RELAXED);
}
inline int32_t position_entry_load(const PositionEntry& entry) {
  return __atomic_load_n(&entry.time_ms, __ATOMIC_RELAXED);
}

// buffer_frames float stereo frames, left then right, on a 16-byte boundary; null when
// stopped.
extern float* mix_buffer;
// buffer_frames 16-bit stereo frames, left then right: what the device plays; null when
// stopped.
extern int16_t* pcm_buffer;
// The bytes of one frame of pcm_buffer: two 16-bit values.
inline constexpr uint32_t pcm_frame_bytes = 4;

// The chunk that render_chunk renders next, 0..chunk_count - 1. Written by the render
// thread once it runs; others may watch it.
extern std::atomic<int32_t> write_chunk;
// The chunk the device is playing as far as the render thread has caught up; the entry of
// position_table the picture follows. Advanced only by the render thread.
extern std::atomic<int32_t> playing_chunk;
// The song time of the chunk the device is playing, as far as the render thread has caught up:
// the entry of position_table at playing_chunk. A reader between the two loads may see the
// render thread move on and rewrite that very entry with the next lap's time; it then reads
// again. 0 when stopped.
int32_t playing_song_time_ms();

// The Song being rendered; null when stopped.
extern Song* playing_song;

// A fade of the sound to silence, in the stream's song time: the gain falls linearly from 1
// at start_ms to 0 at end_ms and stays 0 after it; none (the default) unless end_ms >
// start_ms. Set before playback starts; the render thread only reads it.
struct SoundFade {
  double start_ms;
  double end_ms;
};
extern SoundFade sound_fade;

// The shape of the sound (audio/sound_shape.h) on every chunk, after the fade and before the
// 16-bit conversion, its fade counted in play_frame: none (the default) unless set before
// playback starts; the render thread only reads it.
extern SoundShape sound_shape;

// Where the song stands in the play, in frames: 0 where playback starts, moved on by every
// chunk of the song rendered (not by a paused chunk's silence) and set by a seek
// (audio/stream_steer.h) to where it goes. The frame of the play sound_shape counts. The render
// thread's.
extern int64_t play_frame;

// The longest the render thread has taken over one chunk since playback started, in
// microseconds: how close it comes to its budget, the buffer's length of about 2 s.
extern std::atomic<int32_t> render_worst_chunk_us;

// The device's play position as the render thread (or the host's poll) last read it: bytes
// since the write, wrapping at 2^32 as the device counts. For logs that measure the device.
extern std::atomic<uint32_t> device_position_bytes;

// Starts playback of the song from its beginning, stopping any earlier playback first:
// resets the voices, the channels and the Song's playback state, renders the whole buffer
// in advance, starts the output device of audio_platform on it and then the render thread
// (thread_platform), which keeps re-rendering every chunk the device has finished. A platform
// without thread entries (thread_create null) gets no thread: the host then calls audio_poll
// itself, often enough that the device never catches up with the buffer (once a frame is plenty;
// the buffer lasts about 2 s). False for a null song (nothing changes); when a stream operation is
// missing, a buffer cannot be allocated or the thread cannot be made (everything is stopped again);
// and when no device can be opened: then the voices, channels, Song start values, playing_song and
// a zero-filled position table stay in place until the next audio_stop, and nothing is rendered.
bool audio_start(Song* song);

// Everything audio_start does short of the output device and the render thread, so that
// a caller can render chunk after chunk itself with render_chunk: on true, the whole
// buffer holds the song's first chunk_count chunks and write_chunk is 0.
bool audio_start_offline(Song* song);

// The same short of the advance rendering: the buffers hold zeros and write_chunk is 0, so
// that render_chunk renders the song's first chunk next. For a caller that wants only a few
// chunks of each song, such as a fuzz target.
bool audio_prepare_offline(Song* song);

// Ends playback, if any: tells the render thread to stop and waits for it, then stops and
// closes the device and releases the buffers and the position table; playing_song becomes
// null and both chunk indices 0. Always true; safe to call when nothing plays. Never from
// the render thread itself.
bool audio_stop();

// Renders the song's next chunk_frames frames into chunk write_chunk of mix_buffer and
// pcm_buffer (through sound_fade and sound_shape), records the song time reached in its position
// entry and advances write_chunk, wrapping at chunk_count. Allocates nothing. Does nothing when
// stopped. Not while the render thread runs: it alone renders then.
void render_chunk();

// The render thread: polls the device's position every 5 ms and renders every chunk the
// device has finished, until stop_requested. The argument is not used; returns 0.
uint32_t render_thread_proc(void* argument);

// One poll of the render thread, for a host that runs playback without one: asks the device
// for its position and renders every chunk it has finished, moving playing_chunk on before
// each chunk is rewritten, as the thread does. Does nothing when nothing plays, or when a
// render thread does the polling. Allocates nothing. From the thread that started playback.
void audio_poll();

// Rounds each of the 2 x frame_count values to the nearest integer, ties to even, and
// clamps it to -32768..32767; NaN becomes 0. Nothing happens for frame_count <= 0 or a
// null pointer.
void convert_to_pcm16(int32_t frame_count, const float* in, int16_t* out);
