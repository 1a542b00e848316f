// The files a kit's preview watches for edits: kit.txt, and the module and pictures it names.
// They are polled (a stat of each a few times a second, robust on every file system and for
// every way an editor saves); a change is taken once the file has stayed the same for one
// poll, so that a file still being written is not read half done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a stat tells of a file: a file replaced by a rename has another inode, one rewritten in
// place another time or size.
struct FileStamp {
  bool exists;
  uint64_t device;
  uint64_t inode;
  int64_t size;
  int64_t modified_ns;
  int64_t changed_ns;
  bool operator==(const FileStamp&) const = default;
};

FileStamp file_stamp(const std::string& path);

struct KitWatch {
  std::string dir;
  std::vector<std::string> paths;  // kit.txt first
  std::vector<FileStamp> read;     // the stamps when the kit was last read, by path
  std::vector<FileStamp> seen;     // at the last poll
};

// Watches the kit in dir as it is now, as if just read.
KitWatch kit_watch_begin(const std::string& dir);

// Polls every file once: true when one differs from its stamp at the last reading and is as
// it was at the previous poll. Then the caller reads the kit again and calls kit_watch_read.
bool kit_watch_poll(KitWatch& watch);

// After reading the kit again: the stamps the poll saw become the read ones, and the files
// watched are those kit.txt names now (as before, where it does not parse). A file named
// only now is stamped as it is now.
void kit_watch_read(KitWatch& watch);
