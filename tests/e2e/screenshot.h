// Screenshots as the end-to-end checks read them: an xwd dump of an X screen or window (32 bits
// a pixel, in the byte order its header gives) or a PNG file (a browser's), and the list of the
// shots a run took.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Screenshot {
  int width;
  int height;
  std::vector<uint8_t> rgb;  // width x height x 3, top row first
};

// The file whole; false when it cannot be read.
bool read_file(const char* path, std::vector<uint8_t>& bytes);

// A dump or a PNG, told apart by its first bytes. False with why not in error.
bool screenshot_read(const char* path, Screenshot& shot, std::string& error);

// One line of a run's list: "SHOT BEFORE AFTER [MORE]", the shot's file and what the run's
// progress read just before and just after it (bytes of sound, or song times); MORE, a
// number some lists add, -1 where there is none.
struct ListedShot {
  std::string path;
  long long before;
  long long after;
  long long more;
};

// The list's lines; false when it cannot be read or a line is not of that form.
bool read_shot_list(const char* path, std::vector<ListedShot>& shots);
