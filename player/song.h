// The loaded module and its playback state, and the records that hang from it.
#pragma once

#include <cstdint>

struct PatternCell {
  uint8_t note;          // 0 none, 1..96 a note (1 lowest), 255 key-off
  uint8_t instrument;    // 0 none, 1..128
  uint8_t volume;        // volume-column byte as stored
  uint8_t effect;        // effect type as stored
  uint8_t effect_param;  // effect parameter as stored
};

struct Pattern {
  int32_t row_count;
  PatternCell* cells;  // row_count x channel_count, row-major
};

struct EnvelopePoint {
  uint16_t x;  // tick
  uint16_t y;  // value at that tick
};

struct Sample {
  int16_t* data;         // length + 8 entries; null when length is 0
  uint32_t length;       // number of values
  uint32_t loop_start;   // index of the loop's first value
  uint32_t loop_length;  // values in the loop; equals length without a loop
  uint8_t volume;        // 0..64
  int8_t finetune;       // -128..127: 128ths of the way to the neighbouring note
  int32_t panning;       // 0..255
  uint8_t bits;          // 16 once loaded
  uint8_t loop_mode;     // 1 none, 2 forward, 4 ping-pong
  int8_t relative_note;  // semitones added to the played note
};

inline constexpr uint8_t loop_none = 1;
inline constexpr uint8_t loop_forward = 2;
inline constexpr uint8_t loop_pingpong = 4;

inline constexpr int max_samples = 16;
inline constexpr int max_envelope_points = 12;  // as the file stores them

struct Instrument {
  int32_t sample_count;          // 0..16
  Sample* samples[max_samples];  // never null: unused slots point to empty_sample
  uint8_t note_map[96];          // note n (1..96) plays slot note_map[n - 1]
  EnvelopePoint volume_envelope[20];
  EnvelopePoint panning_envelope[20];
  uint8_t volume_point_count;  // at most 12; flags are 0 below 2
  uint8_t panning_point_count;
  uint8_t volume_sustain_point;  // point indices, as the next five
  uint8_t volume_loop_start;
  uint8_t volume_loop_end;
  uint8_t panning_sustain_point;
  uint8_t panning_loop_start;
  uint8_t panning_loop_end;
  uint8_t volume_envelope_flags;  // bit 0 on, bit 1 sustain, bit 2 loop
  uint8_t panning_envelope_flags;
  uint8_t vibrato_type;   // auto-vibrato: 0 sine, 1 square, 2 and 3 ramps; others none
  uint8_t vibrato_sweep;  // ticks to full depth; 0 at once
  uint8_t vibrato_depth;  // period units at the waveform's peak
  uint8_t vibrato_rate;   // phase steps per tick, of 256 a cycle
  uint16_t fadeout;       // per tick after key-off: twice the file's value
};

inline constexpr uint8_t envelope_on = 1;
inline constexpr uint8_t envelope_sustain = 2;
inline constexpr uint8_t envelope_loop = 4;

struct Song;
using TickFunction = void (*)(Song*);
struct TickObserver;

// Where playback stands: zero until playback starts, then the render thread's. One record, so
// that a copy of it (a snapshot to go back to) is one assignment.
struct SongPlayback {
  int32_t tick_frames_left;           // frames still to render before the next tick
  int32_t tick_length;                // frames per tick, from bpm
  int32_t global_volume;              // 0..64
  uint8_t global_volume_slide_param;  // effect H's one memory for the whole song
  int32_t tick_counter;               // ticks played in the current row; 0: next is a row tick
  int32_t speed;                      // ticks per row; 0 makes every tick a row tick
  int32_t bpm;
  int32_t current_row;
  int32_t current_order;
  int32_t pattern_delay;  // extra ticks of the current row
  int32_t next_row;       // -1 none
  int32_t next_order;     // -1 none
  int32_t song_time_ms;   // each rendered run adds its whole milliseconds only
};

struct Song {
  Pattern* patterns;         // pattern_count, by pattern number
  Instrument* instruments;   // instrument_count, by instrument number - 1
  int16_t song_length;       // order entries in use, 1..256
  int16_t restart_position;  // below song_length
  int16_t channel_count;     // cells per row, 0..32
  int32_t used_pattern_count;
  int32_t pattern_count;
  int16_t instrument_count;       // 0..128
  uint16_t flags;                 // bit 0: linear frequency table
  int16_t default_speed;          // ticks per row
  int16_t default_bpm;            // a tick lasts 2.5 / bpm seconds
  uint8_t order_table[256];       // pattern number of each order position
  uint8_t initial_global_volume;  // always 64
  // 1 for a MOD: its periods divide a PAL Amiga's clock, its slides stay within
  // ProTracker's three octaves.
  uint8_t protracker;

  SongPlayback playback;
  TickFunction tick_function;   // tick_driver, set by the loader
  TickObserver* tick_observer;  // the one attached last (player/tick_observer.h); null: none
};

inline constexpr uint16_t flag_linear_frequencies = 1;

// Stand-ins for missing samples and instruments; never freed.
extern Sample empty_sample;
extern Instrument empty_instrument;

// What song_free calls before it frees anything: it waits until nothing renders any Song and
// stops the output. The audio stream installs its own when it first prepares playback
// (audio/stream.cpp): the one edge from the player back up, made at run time so that a
// program that plays nothing links no stream. Null until then, when nothing can be rendering.
extern bool (*song_render_stop)();

// Stops the audio output (song_render_stop), then releases the Song and everything it owns.
// False for a null Song.
bool song_free(Song* song);
