// A kit made ready to show: its description read, every file read and checked against the
// limits, the module loaded, and the time line resolved (the beat's length, the note onsets
// and the end, from the silent pass) into the records the demo reads. The capture tool shows
// it directly; the kit tool writes it out as C++ for a build to link in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/show.h"
#include "tools/kit/kit_description.h"
#include "tools/kit/kit_font.h"
#include "tools/kit/kit_pass.h"
#include "tools/kit/kit_time.h"

// The most of a module the tools read: 256 MiB.
inline constexpr size_t kit_module_max_bytes = size_t{256} << 20;
// A song whose first pass does not end within this is refused for 'end song'.
inline constexpr int64_t kit_pass_max_seconds = int64_t{30} * 60;

struct LoadedKit {
  std::string dir;
  KitDescription description;
  std::vector<uint8_t> module;
  std::vector<std::vector<uint8_t>> pictures;  // PNG files, by picture index
  KitPassResult pass;
  KitTimes times;  // the time line's times, resolved from the pass
  int32_t channel_count;
  // What loads but may not be meant: "FILE:LINE: what", input bytes escaped.
  std::vector<std::string> warnings;

  // What the demo reads; they point into the fields above.
  std::vector<ImageEntry> images;
  std::vector<TimeLineRange> ranges;
  TimeLine time_line;
  KitFont font;  // the texts' and the scope labels' glyphs; empty without either
  std::vector<TextLayer> texts;
  std::string module_name;                    // as the file gives it, printable ASCII
  std::vector<std::string> instrument_names;  // by instrument number - 1, printable ASCII
  std::vector<const char*> instrument_name_pointers;
  ShowLayers layers;
  Show show;
};

// Reads and checks the kit in dir. Null with the first error in error: the file, and the line
// where there is one, and what is wrong, one line with the input's bytes escaped. The kit's
// folder, its description, module and pictures must each be of the right kind (a folder, or
// a regular file): anything else is refused before it is read.
std::unique_ptr<LoadedKit> kit_load(const std::string& dir, std::string& error);

// Where a file the description names lies: a name from the kit's folder, or an absolute path.
std::string kit_file_path(const std::string& dir, const std::string& name);

// The same for a description given as text, named name in errors, its files' paths from dir.
std::unique_ptr<LoadedKit> kit_load_description(const std::string& dir, const std::string& name,
                                                const std::string& text, std::string& error);
