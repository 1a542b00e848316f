#include "tools/common/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "player/memory_stream.h"
#include "player/module_format.h"
#include "player/xm_loader.h"
#include "tools/common/xm_scan.h"

namespace {

constexpr size_t block_bytes = 65536;

// "PROGRAM: 'NAME' MESSAGE".
void file_error(const char* program, const char* path, const char* message) {
  fprintf(stderr, "%s: '%s' %s\n", program, module_file_display_name(path).c_str(), message);
}

// "PROGRAM: cannot VERB 'NAME': WHY".
void cannot(const char* program, const char* verb, const char* path, const char* why) {
  fprintf(stderr, "%s: cannot %s '%s': %s\n", program, verb, module_file_display_name(path).c_str(),
          why);
}

void too_large(const char* program, const char* path) {
  file_error(program, path, "is too large to be a module (more than 256 MiB)");
}

// Reads up to count bytes onto the end of bytes; returns the number read, or -1 with errno
// set. Fewer than count only at the end of the file.
ssize_t read_more(int fd, std::vector<uint8_t>& bytes, size_t count) {
  const size_t start = bytes.size();
  bytes.resize(start + count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd, bytes.data() + start + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.resize(start + got);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(start + got);
  return static_cast<ssize_t>(got);
}

bool read_fd(const char* program, const char* path, int fd, std::vector<uint8_t>& bytes) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    cannot(program, "read", path, strerror(errno));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    cannot(program, "read", path, "it is a directory");
    return false;
  }
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > module_file_max_bytes) {
    too_large(program, path);
    return false;
  }
  // The signature first: anything else is refused before more of it is read. XM's is in the
  // first 17 bytes, a MOD's tag ends at byte 1084.
  if (read_more(fd, bytes, xm_signature_size) < 0) {
    cannot(program, "read", path, strerror(errno));
    return false;
  }
  if (bytes.empty()) {
    file_error(program, path, "is not an XM or MOD module: it is empty");
    return false;
  }
  if (bytes.size() < xm_signature_size) {
    fprintf(stderr,
            "%s: '%s' is not an XM or MOD module: only %zu bytes, too short for its signature\n",
            program, module_file_display_name(path).c_str(), bytes.size());
    return false;
  }
  if (module_format_of(bytes.data(), bytes.size()) != ModuleFormat::xm &&
      read_more(fd, bytes, module_format_probe_bytes - bytes.size()) < 0) {
    cannot(program, "read", path, strerror(errno));
    return false;
  }
  const ModuleFormat format = module_format_of(bytes.data(), bytes.size());
  if (const char* refusal = module_format_refusal(format)) {
    file_error(program, path, refusal);
    return false;
  }
  if (format == ModuleFormat::unknown) {
    fprintf(stderr,
            "%s: '%s' is not an XM or MOD module: it does not begin with \"%s\" and has no MOD "
            "tag (such as \"M.K.\") at byte 1080\n",
            program, module_file_display_name(path).c_str(), xm_signature);
    return false;
  }
  if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<size_t>(info.st_size));
  while (true) {
    // One byte past the limit tells a file of exactly the limit from a longer one.
    const size_t room = module_file_max_bytes + 1 - bytes.size();
    const ssize_t got = read_more(fd, bytes, std::min(block_bytes, room));
    if (got < 0) {
      cannot(program, "read", path, strerror(errno));
      return false;
    }
    if (bytes.size() > module_file_max_bytes) {
      too_large(program, path);
      return false;
    }
    if (static_cast<size_t>(got) < std::min(block_bytes, room)) return true;
  }
}

SoundTags module_file_tags(const XmScan& scan) {
  SoundTags tags{scan.name, {}, scan.tracker};
  size_t kept = 0;  // the comment's length up to its last non-empty line
  for (const XmScanInstrument& instrument : scan.instruments) {
    if (&instrument != &scan.instruments.front()) tags.comment += '\n';
    tags.comment += instrument.name;
    if (!instrument.name.empty()) kept = tags.comment.size();
  }
  tags.comment.resize(kept);
  return tags;
}

}  // namespace

std::string module_file_display_name(const char* path) {
  return strcmp(path, "-") == 0 ? "standard input" : path;
}

bool module_file_read(const char* program, const char* path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const bool standard_input = strcmp(path, "-") == 0;
  const int fd = standard_input ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    cannot(program, "open", path, strerror(errno));
    return false;
  }
  const bool ok = read_fd(program, path, fd, bytes);
  if (!standard_input) close(fd);
  if (!ok) bytes = std::vector<uint8_t>();
  return ok;
}

std::string module_file_refusal(const std::vector<uint8_t>& bytes) {
  // The signature is checked: the loader refuses only crowded XM instruments, or fails for
  // want of memory.
  if (module_format_of(bytes.data(), bytes.size()) != ModuleFormat::xm) {
    return "is refused by the player (out of memory?)";
  }
  const XmScan scan = xm_scan(bytes.data(), bytes.size());
  if (scan.refused_instrument >= 0) {
    return "is refused by the player: instrument " + std::to_string(scan.refused_instrument + 1) +
           " has " + std::to_string(scan.instruments.back().sample_count) + " samples (at most 16)";
  }
  return "is refused by the player (out of memory?)";
}

Song* module_file_load(const char* program, const char* path, SoundTags* tags) {
  std::vector<uint8_t> bytes;
  return module_file_load(program, path, bytes, tags);
}

Song* module_file_load(const char* program, const char* path, std::vector<uint8_t>& bytes,
                       SoundTags* tags) {
  if (!module_file_read(program, path, bytes)) return nullptr;
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  Song* song = song_create(&source);
  if (song == nullptr) {
    file_error(program, path, module_file_refusal(bytes).c_str());
    return nullptr;
  }
  const XmScan scan = xm_scan(bytes.data(), bytes.size());
  if (scan.ends_early) {
    fprintf(stderr, "%s: warning: '%s': %s\n", program, module_file_display_name(path).c_str(),
            xm_ends_early_note);
  }
  if (tags != nullptr) *tags = module_file_tags(scan);
  return song;
}
