// The kit's description file, kit.txt: a small line format of our own, UTF-8 text (a byte
// order mark at the start is skipped; other bytes that are not UTF-8 are refused with their
// line). One statement a line, its key first, words parted by spaces and tabs. A # that
// starts a line or follows a space or tab starts a comment, to the end of the line; a # within
// a word stays text (title Track#2), and \# is a # anywhere (title We are \#1).
//
//   title Afterimage                  the window's and the page's title (1 to 200 bytes)
//   module song.xm                    the XM module, a path from the kit's folder
//   picture NAME FILE                 a picture (PNG, JPEG or GIF, kit_picture.h); the
//                                     pictures' order is their texture order
//   beat 500 ms | beat 0.5 s          the beat's length in milliseconds or seconds (at
//   beat 1000/3 ms                    least 1 ms), as a decimal or a ratio of whole numbers,
//   beat 120 bpm                      or beats a minute, to 6 decimals: 60,000 / N ms,
//   beat 1 row | beat 8 rows          or rows: a beat starts on every eighth row's tick
//   beats FIRST-LAST NAME...          a range of beats and the pictures it cycles through,
//   beats FIRST-end NAME...           one per beat from FIRST; ranges follow one another
//                                     from beat 0, the last may run to the end
//   beats 8-15 NAME... crossfade 400 ms   the range's first picture cross-fades in from the
//                                     one before over that time (ms or s, within the range;
//                                     not on the first range); the word ends the names
//   flash every beat [to BEAT]        flashes at the start of each beat (up to BEAT),
//   flash none                        none (the default),
//   flash channels 1,3-5              or at the note onsets of these channels (1 = first),
//                                     listed as xm-render's --mute and --solo take them
//   end 58000 ms | end 58 s           the time of the end, or the end of the song's first
//   end song                          pass
//   fade 2000 ms | fade 2 s           the picture and the sound fade out over this much
//                                     time before the end (none without the line)
//   times clock | times song          what ms and s count: the viewer's clock from the
//                                     first sound (the default), or the song time the frames
//                                     follow, which drops each rendered run's fraction of a
//                                     millisecond and so runs a few per cent behind the clock;
//                                     with song times a beat of rows is one length, the
//                                     rows' average at the initial speed and BPM
//   pictures fit | fill | stretch     how a picture meets the screen: whole with black bars
//                                     (the default), covering it cut off, or stretched
//   aspect 16:9 | aspect any          the screen's aspect (16:9 the default), or the whole
//                                     drawable whatever its shape
//   text 0-8 s "Pulse" at top size 64 fade 500 ms
//                                     a text over the pictures from one time to another (ms
//                                     or s; the second may be end), in double quotes (\" a
//                                     quote, \\ a backslash, \n a new line); then, each
//                                     optional: at center (the default), top, bottom, left,
//                                     right, top-left, top-right, bottom-left, bottom-right;
//                                     size, its line's height in pixels on a screen 720 high
//                                     (48 the default, 8 to 360); fade in and out (300 ms the
//                                     default, 0 for none). Texts are drawn in their lines'
//                                     order
//   scopes | scopes 1,3-5 | scopes row  an oscilloscope of each channel that sounds (or of
//                                     these), in a grid (the default) or a row, labelled
//                                     with the channel and the instrument it plays
//   scopes below top 20% above bottom 10%   the scopes laid out in the screen less these
//                                     shares of its height (whole per cent, each up to 90,
//                                     together up to 90), which texts can have
//   progress                          a thin line along the bottom as the run goes on
//   window 1280x720                   a window of that size, not full screen at the
//   mode 1280x720                     desktop's resolution (the default); or full screen
//                                     switching the display to that mode
//
// The parser checks the form of every line and how the lines fit together; what needs the
// files (does the module load, how many channels it has) is checked when the kit is loaded
// (kit_load.h). Every error names the file and, where there is one, the line; bytes of the
// input it quotes are escaped (printable.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/show.h"

inline constexpr const char* kit_description_name = "kit.txt";
inline constexpr size_t kit_title_max_bytes = 200;
inline constexpr size_t kit_max_pictures = 256;
inline constexpr size_t kit_description_max_bytes = size_t{1} << 20;

struct KitPicture {
  std::string name;
  std::string file;
  int32_t line;
};

struct KitRange {
  int32_t first_beat;
  int32_t last_beat;              // time_line_open_end for FIRST-end
  std::vector<int32_t> pictures;  // indices into the pictures
  int32_t line;
  double crossfade_ms = 0.0;  // ms, as beat_ms; 0: a cut
};

inline constexpr size_t kit_max_texts = 64;
inline constexpr size_t kit_text_max_bytes = 500;

struct KitText {
  double start_ms;  // ms, as beat_ms
  double end_ms;    // ms, as beat_ms, unless to_end
  bool to_end;
  std::string text;  // UTF-8, line feeds between its lines
  int32_t place;     // a TextPlace
  float size;
  double fade_ms;  // ms, as beat_ms
  int32_t line;
};

enum class KitBeat { milliseconds, rows };
enum class KitFlash { none, every_beat, channels };

struct KitDescription {
  std::string title;
  std::string module;
  int32_t module_line = 0;
  std::vector<KitPicture> pictures;
  KitBeat beat_unit = KitBeat::milliseconds;
  double beat_ms = 0.0;   // ms, of the clock or of song time as song_times says
  int32_t beat_rows = 0;  // rows
  int32_t beat_line = 0;
  std::vector<KitRange> ranges;
  KitFlash flash = KitFlash::none;
  int32_t last_flash_beat = 0;          // every_beat; INT32_MAX without "to"
  std::vector<int32_t> flash_channels;  // 0-based
  int32_t flash_line = 0;
  bool end_at_song_end = false;
  double end_ms = 0.0;  // ms, as beat_ms
  int32_t end_line = 0;
  ShowScreen screen = {picture_fit, 16, 9, display_desktop, 0, 0};
  double fade_ms = 0.0;  // ms, as beat_ms; 0: none
  int32_t fade_line = 0;
  bool song_times = false;  // 'times song'
  std::vector<KitText> texts;
  int32_t scopes = scopes_none;  // a ScopeArrangement
  uint32_t scope_channels = 0;   // bit c: channel c; 0: every channel that sounds
  int32_t scope_top_clear = 0;   // per cent of the screen's height
  int32_t scope_bottom_clear = 0;
  int32_t scopes_line = 0;
  bool progress = false;
};

// Parses the text of a description; file names it in errors ("FILE:LINE: what is wrong").
// False with the first error in error.
bool kit_parse(const std::string& text, const std::string& file, KitDescription& description,
               std::string& error);
