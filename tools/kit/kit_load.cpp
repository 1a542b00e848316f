#include "tools/kit/kit_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "player/module_format.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tools/common/printable.h"
#include "tools/common/xm_scan.h"
#include "tools/kit/kit_picture.h"

namespace {

// What a file is: "a file" for a regular one.
std::string kind_of(mode_t mode) {
  return S_ISREG(mode)                    ? "a file"
         : S_ISDIR(mode)                  ? "a folder"
         : S_ISFIFO(mode)                 ? "a FIFO"
         : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
         : S_ISSOCK(mode)                 ? "a socket"
                                          : "of an unknown kind";
}

bool read_open_file(int fd, size_t max, std::vector<uint8_t>& bytes, std::string& why) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    why = strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "it is " + kind_of(info.st_mode) + ", not a regular file";
    return false;
  }
  const std::string too_large = "larger than " + std::to_string(max >> 20) + " MiB";
  if (static_cast<uint64_t>(info.st_size) > max) {
    why = too_large;
    return false;
  }
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (true) {
    // One byte past the limit tells a file grown to more than it since.
    if (got == bytes.size()) bytes.resize(std::min(max + 1, got + 65536));
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = strerror(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > max) {
      why = too_large;
      return false;
    }
  }
  bytes.resize(got);
  return true;
}

// Reads the whole of a regular file, refusing anything else at once (a FIFO would hold the
// tool until something writes to it, a device could give bytes without end) and more than
// max bytes.
bool read_file(const std::string& path, size_t max, std::vector<uint8_t>& bytes, std::string& why) {
  // The system would read the name only up to the NUL: another file.
  if (path.find('\0') != std::string::npos) {
    why = "its name holds a NUL byte";
    return false;
  }
  // Without O_NONBLOCK opening a FIFO waits for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = strerror(errno);
    return false;
  }
  const bool ok = read_open_file(fd, max, bytes, why);
  close(fd);
  if (!ok) bytes = std::vector<uint8_t>();
  return ok;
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

  void warn_at(int32_t line, const std::string& message) {
    kit.warnings.push_back(description_path + ":" + std::to_string(line) + ": " +
                           printable(message));
  }

  bool read_module() {
    const KitDescription& d = kit.description;
    const std::string path = path_in(kit.dir, d.module);
    std::string why;
    if (!read_file(path, kit_module_max_bytes, kit.module, why)) {
      return fail_at(d.module_line, "cannot read the module " + path + ": " + why);
    }
    const ModuleFormat format = module_format_of(kit.module.data(), kit.module.size());
    if (const char* refusal = module_format_refusal(format)) {
      return fail_at(d.module_line, "the module " + path + " " + refusal);
    }
    if (format == ModuleFormat::unknown) {
      return fail_at(d.module_line, "the module " + path + " is not an XM or MOD module");
    }
    const XmScan scan = xm_scan(kit.module.data(), kit.module.size());
    kit.module_name = scan.name;
    for (const XmScanInstrument& instrument : scan.instruments) {
      kit.instrument_names.push_back(instrument.name);
    }
    if (scan.ends_early) warn_at(d.module_line, "the module " + path + ": " + xm_ends_early_note);
    return true;
  }

  bool read_pictures() {
    size_t used = 0;  // of the pictures' budget
    for (const KitPicture& p : kit.description.pictures) {
      const std::string path = path_in(kit.dir, p.file);
      std::vector<uint8_t> bytes;
      std::string why;
      if (!read_file(path, kit_picture_max_bytes, bytes, why)) {
        return fail_at(p.line, "cannot read the picture " + path + ": " + why);
      }
      if (!kit_picture_prepare(bytes, used, why)) {
        return fail_at(p.line, "the picture " + path + " " + why);
      }
      kit.pictures.push_back(std::move(bytes));
    }
    return true;
  }

  // The module loaded and played silently for what the time line needs from it.
  bool resolve(Song* song) {
    const KitDescription& d = kit.description;
    kit.channel_count = song->channel_count;
    if ((d.scope_channels >> song->channel_count) != 0 && song->channel_count < 32) {
      return fail_at(d.scopes_line, "the module has " + std::to_string(song->channel_count) +
                                        " channels: 'scopes' names one past them");
    }
    for (int32_t c : d.flash_channels) {
      if (c >= song->channel_count) {
        return fail_at(d.flash_line, "the module has " + std::to_string(song->channel_count) +
                                         " channels, not " + std::to_string(c + 1));
      }
    }
    KitTimeError why;
    if (!kit_times_resolve(song, d, kit_pass_max_seconds, kit.pass, kit.times, why)) {
      if (why.line > 0) return fail_at(why.line, why.message);
      error = description_path + ": " + why.message;
      return false;
    }
    for (const std::string& warning : kit.times.warnings) {
      kit.warnings.push_back(description_path + ":" + printable(warning));
    }
    char text[200];
    // The last beat the run shows: the one of the end time.
    const int64_t end_beat = kit.times.end_beat;
    const KitRange& last = d.ranges.back();
    if (last.last_beat < end_beat) {
      snprintf(text, sizeof text,
               "the time line stops at beat %d, but the run lasts to beat %lld (song time %.3f "
               "ms): let the last range run to the end (%d-end) or add ranges",
               last.last_beat, static_cast<long long>(end_beat), kit.times.end_ms, last.first_beat);
      return fail_at(last.line, text);
    }
    return true;
  }

  // The texts' glyphs, and a word on each code point the font lacks.
  bool make_font() {
    const KitDescription& d = kit.description;
    if (d.texts.empty() && d.scopes == scopes_none) return true;
    std::vector<std::string> texts;
    float size = 0.0f;
    for (const KitText& t : d.texts) {
      texts.push_back(t.text);
      size = std::max(size, t.size);
    }
    if (d.scopes != scopes_none) {
      // The labels: channel numbers and instrument names, an eighth of a box's height, which
      // is rarely above 70 pixels.
      texts.push_back("0123456789 ");
      for (const std::string& name : kit.instrument_names) texts.push_back(name);
      size = std::max(size, 48.0f);
    }
    // Sharp up to a 1080-line screen; the sizes count on one of 720.
    std::string why;
    if (!kit_font_build(texts, size * 1.5f, kit_font_path, kit.font, why)) {
      return fail_at(d.texts.empty() ? d.scopes_line : d.texts[0].line, why);
    }
    for (const KitFont::Missing& m : kit.font.missing) {
      char text[160];
      if (m.text >= d.texts.size()) continue;  // instrument names are ASCII
      snprintf(text, sizeof text, "%d: the texts' font has no glyph for U+%04X: it shows as a box",
               d.texts[m.text].line, m.codepoint);
      kit.warnings.push_back(description_path + ":" + text);
    }
    return true;
  }

  void link() {
    const KitDescription& d = kit.description;
    for (std::vector<uint8_t>& bytes : kit.pictures) {
      kit.images.push_back({bytes.data(), static_cast<int32_t>(bytes.size()), nullptr});
    }
    for (const KitRange& r : d.ranges) {
      kit.ranges.push_back({r.first_beat, r.last_beat, r.pictures.data(),
                            static_cast<int32_t>(r.pictures.size()),
                            r.crossfade_ms * kit.times.song_ms_per_ms});
    }
    const KitTimes& times = kit.times;
    TimeLine& line = kit.time_line;
    line.beat_length_ms = times.beat_length_ms;
    line.ranges = kit.ranges.data();
    line.range_count = static_cast<int32_t>(kit.ranges.size());
    line.flash_kind = d.flash == KitFlash::none         ? flash_none
                      : d.flash == KitFlash::every_beat ? flash_every_beat
                                                        : flash_onsets;
    line.last_flash_beat = d.last_flash_beat;
    line.onsets_ms = times.onsets_ms.data();
    line.onset_count = static_cast<int32_t>(times.onsets_ms.size());
    line.end_ms = times.end_ms;
    line.beat_starts_ms = times.beat_starts_ms.empty() ? nullptr : times.beat_starts_ms.data();
    line.beat_start_count = static_cast<int32_t>(times.beat_starts_ms.size());
    line.fade_ms = times.fade_ms;
    for (size_t t = 0; t < d.texts.size(); ++t) {
      const KitText& text = d.texts[t];
      const KitTextTimes& span = times.texts[t];
      kit.texts.push_back(TextLayer{text.text.c_str(), span.start_ms, span.end_ms, span.fade_ms,
                                    text.place, text.size});
    }
    for (const std::string& name : kit.instrument_names) {
      kit.instrument_name_pointers.push_back(name.c_str());
    }
    const bool font = !kit.texts.empty() || d.scopes != scopes_none;
    kit.layers = ShowLayers{kit.texts.data(),
                            static_cast<int32_t>(kit.texts.size()),
                            font ? &kit.font.atlas : nullptr,
                            d.scopes,
                            d.scope_channels != 0 ? d.scope_channels : times.sounding_channels,
                            kit.instrument_name_pointers.data(),
                            static_cast<int32_t>(kit.instrument_name_pointers.size()),
                            d.progress,
                            d.scope_top_clear,
                            d.scope_bottom_clear};
    const bool layered = font || d.progress;
    kit.show = Show{kit.description.title.c_str(),
                    kit.module.data(),
                    static_cast<int32_t>(kit.module.size()),
                    kit.images.data(),
                    static_cast<int32_t>(kit.images.size()),
                    &kit.time_line,
                    d.screen,
                    layered ? &kit.layers : nullptr};
  }
};

std::unique_ptr<LoadedKit> load_description(const std::string& dir, const std::string& path,
                                            const std::string& text, std::string& error);

std::unique_ptr<LoadedKit> load(const std::string& dir, std::string& error) {
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0) {
    error = dir + ": cannot open the kit's folder: " + strerror(errno);
    return nullptr;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = dir + ": this is " + kind_of(info.st_mode) + ", not a kit's folder";
    return nullptr;
  }
  const std::string path = path_in(dir, kit_description_name);
  std::vector<uint8_t> text;
  std::string why;
  if (!read_file(path, kit_description_max_bytes, text, why)) {
    error = path + ": cannot read it: " + why;
    return nullptr;
  }
  return load_description(dir, path, std::string(text.begin(), text.end()), error);
}

std::unique_ptr<LoadedKit> load_description(const std::string& dir, const std::string& path,
                                            const std::string& text, std::string& error) {
  auto kit = std::make_unique<LoadedKit>();
  kit->dir = dir;
  Loader loader{*kit, error, path};
  if (!kit_parse(text, loader.description_path, kit->description, error) || !loader.read_module() ||
      !loader.read_pictures()) {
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
  if (!resolved || !loader.make_font()) return nullptr;
  loader.link();
  return kit;
}

}  // namespace

std::unique_ptr<LoadedKit> kit_load(const std::string& dir, std::string& error) {
  std::unique_ptr<LoadedKit> kit = load(dir, error);
  // Paths and the decoders' reasons come from the kit: shown as text, they never act on a
  // terminal nor end the message early.
  if (kit == nullptr) error = printable(error);
  return kit;
}

std::string kit_file_path(const std::string& dir, const std::string& name) {
  return path_in(dir, name);
}

std::unique_ptr<LoadedKit> kit_load_description(const std::string& dir, const std::string& name,
                                                const std::string& text, std::string& error) {
  std::unique_ptr<LoadedKit> kit = load_description(dir, name, text, error);
  if (kit == nullptr) error = printable(error);
  return kit;
}
