// What the demo shows and plays: its title, the module, the images, the time line and how
// it meets the display. The program links one (linked_show): the demo's own, or a kit's; the
// capture tool can make another from a kit at run time.
#pragma once

#include <cstdint>

#include "app/image_table.h"
#include "app/layers.h"
#include "app/time_line.h"

// How a picture meets the screen.
enum PictureFit : int32_t {
  picture_fit = 0,      // whole, at its own aspect, black bars beside or above it
  picture_fill = 1,     // covering the screen at its own aspect, what stands out cut off
  picture_stretch = 2,  // covering the screen exactly, its aspect lost
};

// Where the show runs.
enum ShowDisplay : int32_t {
  display_desktop = 0,  // full screen at the desktop's own resolution, no mode switch
  display_window = 1,   // a window of width × height
  // Full screen in the display mode width × height, switched to and back: the demo's own.
  // A mode that is missing, or any other failure of the window, is said in a box as well.
  display_mode = 2,
};

struct ShowScreen {
  int32_t fit;  // a PictureFit
  // The screen's aspect, the largest box of it centred in the drawable, black around it;
  // 0 : 0 takes the whole drawable, whatever its shape.
  int32_t aspect_width;
  int32_t aspect_height;
  int32_t display;  // a ShowDisplay
  int32_t width;    // display_window and display_mode; 0 for display_desktop
  int32_t height;
};

struct Show {
  const char* title;  // UTF-8: the window's title and the name in messages
  const uint8_t* module_bytes;
  int32_t module_length;
  ImageEntry* images;  // the time line's image indices index these
  int32_t image_count;
  const TimeLine* time_line;
  ShowScreen screen;
  const ShowLayers* layers = nullptr;  // drawn over the pictures; null for none
};

// What the program holds as data: assets/ for the demo's own, or a kit's content.
extern const Show linked_show;
