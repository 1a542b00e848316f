// What the stream tests that play a song share: a module whose every stretch sounds
// different, and the song's stretches as the offline render makes them, to compare the
// threaded and the host-polled stream with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "player/song.h"
#include "tools/xm_writer/xm_writer.h"

struct SongDeleter {
  void operator()(Song* song) const { song_free(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

inline constexpr uint32_t chunk_bytes = 884 * 4;
inline constexpr uint32_t buffer_bytes = 100 * chunk_bytes;  // 353,600

// Two channels of notes on a looping sawtooth, so that every stretch of the song sounds
// different: 2 patterns x 32 rows x 3 ticks of 882 frames, about 191 chunks, then the wrap.
XmModuleSpec sounding_module();

SongPtr load_song(const XmModuleSpec& module_spec);

// One stretch of chunk_frames frames of the song, as rendered on the calling thread.
struct Stretch {
  std::vector<int16_t> pcm;
  int32_t time_ms;
};

// The 16-bit values of chunk `chunk` of pcm_buffer.
std::vector<int16_t> chunk_pcm(int32_t chunk);

// The song's first `count` stretches, rendered offline the way xm-render does; stops the
// stream again.
std::vector<Stretch> reference_stretches(Song* song, int count);

// Which stretch of the song each chunk should hold as the device moves on: the advance fill
// puts stretch k in chunk k, and every chunk the device finishes gets the next stretch.
struct StretchMap {
  std::vector<int> stretch_of;  // by chunk
  int next_stretch;
  int32_t playing;  // the chunk the device is in
};

StretchMap stretch_map_start();
// The device is now in chunk `playing`: the chunks it has finished hold new stretches.
void stretch_map_advance(StretchMap& map, int32_t playing);

// Whether every chunk of pcm_buffer and its position entry hold the stretch the map names,
// and the entry the picture reads (that of playing_chunk) is the song time at the end of
// the chunk being heard.
::testing::AssertionResult chunks_hold(const StretchMap& map,
                                       const std::vector<Stretch>& reference);
