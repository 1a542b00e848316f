// Reads a ProTracker module (.mod, 31 samples, tagged "M.K." or a kin at byte 1080) through
// stream_ops into the Song the XM player plays.
#pragma once

#include <cstdint>

#include "player/memory_stream.h"

struct Song;

inline constexpr int mod_sample_count = 31;
inline constexpr int mod_sample_header_size = 30;
inline constexpr int mod_sample_headers_at = 20;
inline constexpr int mod_song_length_at = 950;

// Where a MOD's parts lie, from its first 1,084 bytes and the file's size.
struct ModLayout {
  int channels;           // 0: no MOD tag
  bool pairs;             // FLT8: each pattern is two 4-channel ones, the order naming the first
  int file_patterns;      // patterns the file holds (8-channel ones for FLT8)
  int64_t pattern_bytes;  // of one pattern
  int64_t samples_at;     // where the first sample's values begin
};

ModLayout mod_layout(const uint8_t* header, int64_t file_bytes);

// A sample header's length in bytes.
uint32_t mod_sample_bytes(const uint8_t* header, int sample);

// MOD periods become the notes of the Amiga table, the samples one-sample instruments, and
// the effects the XM effects that play as ProTracker's do. Fills a zero-filled Song; false
// when the data carries no MOD tag (the Song is then untouched) or memory runs out.
bool mod_load(Song* song, StreamHandle stream);
