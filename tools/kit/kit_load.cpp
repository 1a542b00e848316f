#include "tools/kit/kit_load.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tools/kit/kit_picture.h"

namespace {

constexpr char xm_signature[] = "Extended Module: ";

// Reads the whole file, refusing more than max bytes.
bool read_file(const std::string& path, size_t max, std::vector<uint8_t>& bytes, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = strerror(errno);
    return false;
  }
  bytes.clear();
  char block[65536];
  while (in) {
    in.read(block, sizeof block);
    bytes.insert(bytes.end(), block, block + in.gcount());
    if (bytes.size() > max) {
      why = "larger than " + std::to_string(max >> 20) + " MiB";
      return false;
    }
  }
  if (in.bad()) {
    why = strerror(errno);
    return false;
  }
  return true;
}

std::string path_in(const std::string& dir, const std::string& name) {
  return !name.empty() && name[0] == '/' ? name : dir + "/" + name;
}

struct Loader {
  LoadedKit& kit;
  std::string& error;
  std::string description_path;

  bool fail_at(int32_t line, const std::string& message) {
    error = description_path + ":" + std::to_string(line) + ": " + message;
    return false;
  }

  bool read_module() {
    const KitDescription& d = kit.description;
    const std::string path = path_in(kit.dir, d.module);
    std::string why;
    if (!read_file(path, kit_module_max_bytes, kit.module, why)) {
      return fail_at(d.module_line, "cannot read the module " + path + ": " + why);
    }
    if (kit.module.size() < sizeof xm_signature - 1 ||
        memcmp(kit.module.data(), xm_signature, sizeof xm_signature - 1) != 0) {
      return fail_at(d.module_line, "the module " + path + " is not an XM module");
    }
    return true;
  }

  bool read_pictures() {
    for (const KitPicture& p : kit.description.pictures) {
      const std::string path = path_in(kit.dir, p.file);
      std::vector<uint8_t> bytes;
      std::string why;
      if (!read_file(path, kit_picture_max_bytes, bytes, why)) {
        return fail_at(p.line, "cannot read the picture " + path + ": " + why);
      }
      if (!kit_picture_prepare(bytes, why)) {
        return fail_at(p.line, "the picture " + path + " " + why);
      }
      kit.pictures.push_back(std::move(bytes));
    }
    return true;
  }

  // The module loaded and played silently for what the time line needs from it.
  bool resolve(Song* song) {
    KitDescription& d = kit.description;
    kit.channel_count = song->channel_count;
    for (int32_t c : d.flash_channels) {
      if (c >= song->channel_count) {
        return fail_at(d.flash_line, "the module has " + std::to_string(song->channel_count) +
                                         " channels, not " + std::to_string(c + 1));
      }
    }
    if (d.beat_unit == KitBeat::rows) d.beat_ms = d.beat_rows * kit_row_song_time_ms(song);
    if (!(d.beat_ms > 0.0)) return fail_at(d.beat_line, "the module's first row takes no time");
    if (!kit_pass_run(song, d.flash_channels, kit_pass_max_seconds, kit.pass)) {
      error = description_path + ": cannot set up the sound rendering for the silent pass";
      return false;
    }
    if (d.end_at_song_end) {
      if (!kit.pass.ended) {
        return fail_at(d.end_line,
                       "the song's first pass does not end within 30 minutes; "
                       "give the end in ms");
      }
      d.end_ms = kit.pass.end_song_time_ms;
    }
    char text[200];
    if (d.end_ms < d.beat_ms) {
      snprintf(text, sizeof text,
               "the end at %.3f ms comes before the first beat is over (%.3f ms)", d.end_ms,
               d.beat_ms);
      return fail_at(d.end_line, text);
    }
    // The last beat the run shows: the one of the end time.
    const int64_t end_beat = static_cast<int64_t>(std::floor(d.end_ms / d.beat_ms));
    const KitRange& last = d.ranges.back();
    if (last.last_beat < end_beat) {
      snprintf(text, sizeof text,
               "the time line stops at beat %d, but the run lasts to beat %lld (%.3f ms): let "
               "the last range run to the end (%d-end) or add ranges",
               last.last_beat, static_cast<long long>(end_beat), d.end_ms, last.first_beat);
      return fail_at(last.line, text);
    }
    return true;
  }

  void link() {
    const KitDescription& d = kit.description;
    for (std::vector<uint8_t>& bytes : kit.pictures) {
      kit.images.push_back({bytes.data(), static_cast<int32_t>(bytes.size()), nullptr});
    }
    for (const KitRange& r : d.ranges) {
      kit.ranges.push_back(
          {r.first_beat, r.last_beat, r.pictures.data(), static_cast<int32_t>(r.pictures.size())});
    }
    for (const KitOnset& onset : kit.pass.onsets) kit.onsets_ms.push_back(onset.song_time_ms);
    TimeLine& line = kit.time_line;
    line.beat_length_ms = d.beat_ms;
    line.ranges = kit.ranges.data();
    line.range_count = static_cast<int32_t>(kit.ranges.size());
    line.flash_kind = d.flash == KitFlash::none         ? flash_none
                      : d.flash == KitFlash::every_beat ? flash_every_beat
                                                        : flash_onsets;
    line.last_flash_beat = d.last_flash_beat;
    line.onsets_ms = kit.onsets_ms.data();
    line.onset_count = static_cast<int32_t>(kit.onsets_ms.size());
    line.end_ms = d.end_ms;
    kit.show = Show{kit.description.title.c_str(),           kit.module.data(),
                    static_cast<int32_t>(kit.module.size()), kit.images.data(),
                    static_cast<int32_t>(kit.images.size()), &kit.time_line};
  }
};

}  // namespace

std::unique_ptr<LoadedKit> kit_load(const std::string& dir, std::string& error) {
  auto kit = std::make_unique<LoadedKit>();
  kit->dir = dir;
  Loader loader{*kit, error, path_in(dir, kit_description_name)};
  std::vector<uint8_t> text;
  std::string why;
  if (!read_file(loader.description_path, kit_description_max_bytes, text, why)) {
    error = loader.description_path + ": cannot read it: " + why;
    return nullptr;
  }
  if (!kit_parse(std::string(text.begin(), text.end()), loader.description_path, kit->description,
                 error) ||
      !loader.read_module() || !loader.read_pictures()) {
    return nullptr;
  }
  memory_stream_install();
  const MemoryStream stream{static_cast<int32_t>(kit->module.size()), 0, kit->module.data()};
  Song* song = song_create(&stream);
  if (song == nullptr) {
    loader.fail_at(kit->description.module_line, "the module " +
                                                     path_in(dir, kit->description.module) +
                                                     " does not load: the XM loader refuses it");
    return nullptr;
  }
  const bool resolved = loader.resolve(song);
  song_free(song);
  if (!resolved) return nullptr;
  loader.link();
  return kit;
}

std::string kit_file_path(const std::string& dir, const std::string& name) {
  return path_in(dir, name);
}
