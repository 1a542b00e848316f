// Loading XM bytes into a Song in tests, with a Song handle that frees on scope exit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tools/xm_writer/xm_writer.h"

struct SongFreer {
  void operator()(Song* song) const { song_free(song); }
};
using SongPtr = std::unique_ptr<Song, SongFreer>;

// Installs the memory stream and loads the bytes; null when the loader refuses them.
inline SongPtr load_song(const std::vector<uint8_t>& bytes) {
  memory_stream_install();
  const MemoryStream from{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  return SongPtr(song_create(&from));
}

inline SongPtr load_song(const XmModuleSpec& module) { return load_song(xm_write(module)); }
