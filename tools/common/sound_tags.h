// What a rendered file says of its song: the tags of FLAC, Ogg and MP3 files and the INFO list
// of a WAV file. An empty field is left out.
#pragma once

#include <string>

struct SoundTags {
  std::string title;     // the song's name
  std::string comment;   // the instruments' names, one a line, as trackers use them for notes
  std::string software;  // the tracker that made the module
};
