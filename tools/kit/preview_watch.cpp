/*
 * Keeps two lists of file stamps, read and seen, index by index beside the list of paths. A poll
 * stats the paths and moves only seen, so a settled change is reported at each poll until
 * kit_watch_read is called. That call draws the path list anew from kit.txt and makes both lists
 * equal again.
 */
#include "tools/kit/preview_watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/kit/kit_description.h"
#include "tools/kit/kit_load.h"

namespace {

std::vector<FileStamp> stamps(const std::vector<std::string>& paths) {
  std::vector<FileStamp> out;
  for (const std::string& path : paths) out.push_back(file_stamp(path));
  return out;
}

// kit.txt, and what it names where it parses; otherwise the files watched before.
std::vector<std::string> watched_paths(const std::string& dir,
                                       const std::vector<std::string>& before) {
  const std::string description_path = kit_file_path(dir, kit_description_name);
  std::ifstream in(description_path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  KitDescription description;
  std::string error;
  if (!in.is_open() || !kit_parse(text, description_path, description, error)) {
    // While kit.txt is broken the module and pictures stay watched; with no earlier list, kit.txt
    // alone is, so that its repair is noticed.
    return before.empty() ? std::vector<std::string>{description_path} : before;
  }
  std::vector<std::string> paths{description_path, kit_file_path(dir, description.module)};
  for (const KitPicture& picture : description.pictures) {
    paths.push_back(kit_file_path(dir, picture.file));
  }
  return paths;
}

}  // namespace

FileStamp file_stamp(const std::string& path) {
  struct stat s {};
  // A failed stat gives the all-zero stamp, so a deleted file equals itself at the next poll and
  // counts as a settled change.
  if (stat(path.c_str(), &s) != 0) return FileStamp{};
  constexpr int64_t giga = 1000000000;
  return FileStamp{true,
                   static_cast<uint64_t>(s.st_dev),
                   static_cast<uint64_t>(s.st_ino),
                   static_cast<int64_t>(s.st_size),
                   static_cast<int64_t>(s.st_mtim.tv_sec) * giga + s.st_mtim.tv_nsec,
                   static_cast<int64_t>(s.st_ctim.tv_sec) * giga + s.st_ctim.tv_nsec};
}

KitWatch kit_watch_begin(const std::string& dir) {
  KitWatch watch{dir, watched_paths(dir, {}), {}, {}};
  watch.read = stamps(watch.paths);
  watch.seen = watch.read;
  return watch;
}

bool kit_watch_poll(KitWatch& watch) {
  const std::vector<FileStamp> now = stamps(watch.paths);
  // An edit between polls 1 and 2 makes still false at poll 2; if nothing moves after that, poll 3
  // returns true.
  const bool still = now == watch.seen;
  watch.seen = now;
  return still && now != watch.read;
}

void kit_watch_read(KitWatch& watch) {
  const std::vector<std::string> paths = watched_paths(watch.dir, watch.paths);
  std::vector<FileStamp> read;
  for (const std::string& path : paths) {
    const auto at = std::find(watch.paths.begin(), watch.paths.end(), path);
    // Not a new stat: an edit made while the kit was being read would be taken as already read,
    // and missed.
    read.push_back(at == watch.paths.end()
                       ? file_stamp(path)
                       : watch.seen[static_cast<size_t>(at - watch.paths.begin())]);
  }
  watch.paths = paths;
  watch.read = read;
  watch.seen = read;
}
