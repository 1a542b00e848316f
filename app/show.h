// What the demo shows and plays: its title, the module, the images and the time line. The
// program links one (linked_show): the demo's own, or a kit's; the capture tool can make
// another from a kit at run time.
#pragma once

#include <cstdint>

#include "app/image_table.h"
#include "app/time_line.h"

struct Show {
  const char* title;  // the window's title and the name in messages
  const uint8_t* module_bytes;
  int32_t module_length;
  ImageEntry* images;  // the time line's image indices index these
  int32_t image_count;
  const TimeLine* time_line;
};

// What the program holds as data: assets/ for the demo's own, or a kit's content.
extern const Show linked_show;
