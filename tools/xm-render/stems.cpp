#include "tools/xm-render/stems.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "audio/settings.h"
#include "player/song.h"
#include "player/voice.h"
#include "tools/common/output_file.h"
#include "tools/common/sound_format.h"

namespace {

constexpr const char* stem_kinds[] = {"channel", "instrument"};

// The stem buffer the voice's sound goes into, or null.
float* stem_of(StemRouting& routing, int32_t voice) {
  const int32_t channel = voice % twin_distance;
  if (routing.by == StemsBy::channel) return routing.taps[static_cast<size_t>(channel)];
  const Sample* sample = voices[voice].sample;
  if ((routing.muted >> channel & 1) != 0 || sample == nullptr) return nullptr;
  const auto found = routing.instrument_of.find(sample);
  if (found == routing.instrument_of.end()) return nullptr;
  const size_t instrument = static_cast<size_t>(found->second);
  if (routing.taps[instrument] == nullptr) return nullptr;
  routing.named[instrument] = 1;
  return routing.taps[instrument];
}

// A stem takes every frame of the chunk.
MixerTap stem_tap_of(int32_t voice, void* user) {
  return {stem_of(*static_cast<StemRouting*>(user), voice), 0, chunk_frames};
}

// Whether a name is one stem_name makes: KIND-, two or three digits, a dot and the name of
// one of the formats.
bool named_as_stem(const char* name) {
  for (const char* kind : stem_kinds) {
    const size_t kind_length = strlen(kind);
    if (strncmp(name, kind, kind_length) != 0 || name[kind_length] != '-') continue;
    const char* at = name + kind_length + 1;
    size_t digits = 0;
    while (isdigit(static_cast<unsigned char>(at[digits])) != 0) ++digits;
    if (digits < 2 || digits > 3 || at[digits] != '.') return false;
    SoundFormat format;
    const char* extension = at + digits + 1;
    return sound_format_named(extension, format) &&
           strcmp(extension, sound_format_name(format)) == 0;
  }
  return false;
}

}  // namespace

const char* stems_kind(StemsBy by) { return stem_kinds[by == StemsBy::channel ? 0 : 1]; }

void stem_routing_set_up(StemRouting& routing, StemsBy by, const Song& song, uint32_t muted) {
  routing.by = by;
  routing.muted = muted;
  routing.instrument_of.clear();
  if (by == StemsBy::instrument) {
    for (int32_t i = song.instrument_count - 1; i >= 0; --i) {
      const Instrument& instrument = song.instruments[i];
      // From the last instrument down: a sample two instruments share counts as the first's.
      for (int32_t k = 0; k < instrument.sample_count; ++k) {
        routing.instrument_of[instrument.samples[k]] = i;
      }
    }
  }
  const size_t instruments =
      by == StemsBy::instrument ? static_cast<size_t>(song.instrument_count) : 0;
  routing.taps.assign(by == StemsBy::channel ? size_t{twin_distance} : instruments, nullptr);
  routing.named.assign(instruments, 0);
  routing.chunk_taps = {stem_tap_of, &routing};
}

void stem_routing_chunk_start(StemRouting& routing, int32_t chunk_frames) {
  for (size_t i = 0; i < routing.named.size(); ++i) {
    if (routing.named[i] == 0) continue;
    std::fill(routing.taps[i], routing.taps[i] + static_cast<size_t>(chunk_frames) * 2, 0.0f);
    routing.named[i] = 0;
  }
}

bool stem_folder_open(const char* program, const char* dir, StemFolder& folder) {
  // "stems/" names the same directory as "stems"; the files are named without a double slash.
  folder.path = dir;
  while (folder.path.size() > 1 && folder.path.back() == '/') folder.path.pop_back();
  return output_dir_make(program, folder.path, folder.made);
}

std::string stem_name(const StemFolder& folder, const char* kind, int32_t number,
                      const char* extension) {
  char base[64];
  snprintf(base, sizeof base, "/%s-%02d.%s", kind, number, extension);
  return folder.path + base;
}

void stem_folder_finish(const StemFolder& folder, const std::vector<std::string>& kept) {
  output_dir_keep();
  DIR* dir = opendir(folder.path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    if (!named_as_stem(entry->d_name)) continue;
    const std::string path = folder.path + "/" + entry->d_name;
    if (std::find(kept.begin(), kept.end(), path) != kept.end()) continue;
    // Only plain files: a link or a folder of that name is not one we made.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) stale.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : stale) unlink(path.c_str());
}

void stem_folder_abandon(const StemFolder& folder) {
  if (!folder.path.empty()) output_dir_remove(folder.path, folder.made);
}

void stems_report(FILE* report, const StemFolder& folder, StemsBy by, int32_t written,
                  int32_t silent) {
  fprintf(report, "%d stem%s in %s", written, written == 1 ? "" : "s", folder.path.c_str());
  if (silent > 0) {
    fprintf(report, ", %d silent %s%s left out", silent, stems_kind(by), silent == 1 ? "" : "s");
  }
  fprintf(report, "\n");
}
