// What a show draws over its pictures, in this order: per-channel oscilloscopes, a progress
// line, and lines of text, each at a place on the screen for a span of song time. Plain data,
// like the time line: a kit's, linked in or made by the capture tool; the demo's own show has
// none.
#pragma once

#include <cstdint>

// scope_points: how many frames of a channel each scope shows.
#include "audio/scope_capture.h"

// One glyph of a font atlas, in the atlas's pixels: its box in the atlas (top row first),
// where that box goes from the pen on the baseline (left, and top above it), and how far the
// pen moves after it.
struct FontGlyph {
  uint32_t codepoint;
  int16_t x;
  int16_t y;
  int16_t width;
  int16_t height;
  int16_t left;
  int16_t top;
  float advance;
};

// A font rasterised at one pixel size: an alpha bitmap (one byte a pixel, top row first)
// and its glyphs sorted by code point. A code point it lacks draws as glyphs[0], the font's
// own box for a missing glyph (code point 0).
struct FontAtlas {
  const uint8_t* alpha;
  int32_t width;
  int32_t height;
  float pixel_height;  // the size it was rasterised at: ascent - descent
  float ascent;        // above the baseline
  float line_height;   // from one baseline to the next
  const FontGlyph* glyphs;
  int32_t glyph_count;  // at least 1
};

// Where on the screen a text stands: its block of lines centred on that point of the
// screen, or set against that edge or corner a margin in.
enum TextPlace : int32_t {
  text_center = 0,
  text_top = 1,
  text_bottom = 2,
  text_left = 3,
  text_right = 4,
  text_top_left = 5,
  text_top_right = 6,
  text_bottom_left = 7,
  text_bottom_right = 8,
};

struct TextLayer {
  const char* text;  // UTF-8; a line feed starts a new line, each centred (or set to its edge)
  double start_ms;   // song time: the text shows from here
  double end_ms;     // up to here
  double fade_ms;    // fades in after the start and out before the end over this much
  int32_t place;     // a TextPlace
  float size;        // the line's height in pixels on a screen 720 high, scaled with the screen
};

enum ScopeArrangement : int32_t {
  scopes_none = 0,
  scopes_grid = 1,  // rows and columns filling the scopes' area, in channel order
  scopes_row = 2,   // side by side across the area's middle third
};

// The scopes' sound for one video frame, which the host gives: for each channel of the
// module, scope_points values (-1..1, the channel alone, left and right averaged) from the
// trigger point of the chunk being heard, and the instrument the channel plays (an index into
// the names, or -1).
struct ScopeFrame {
  const int16_t* values;  // channel_count x scope_points, full scale 32767
  const int16_t* instruments;
  int32_t channel_count;
};

struct ShowLayers {
  const TextLayer* texts;
  int32_t text_count;
  const FontAtlas* font;         // the glyphs of every text and label; null when there are none
  int32_t scopes = scopes_none;  // a ScopeArrangement
  uint32_t scope_channels = 0;   // bit c shows channel c
  const char* const* instrument_names = nullptr;  // the scopes' labels, UTF-8
  int32_t instrument_count = 0;
  bool progress = false;  // a thin line along the bottom of the screen, as far as the run has gone
  // The shares of the screen's height, in per cent, that the scopes leave free above and
  // below them (for texts): they are laid out in what remains.
  int32_t scope_top_clear = 0;
  int32_t scope_bottom_clear = 0;
};

// How much of the text shows at the song time: 0 outside its span, rising linearly over its
// fade after the start and falling over the fade before the end (a fade longer than half
// the span meets in the middle), 1 between.
float text_level(const TextLayer& text, uint32_t song_time_ms);
