// The options of the tools that play a module through the audio stream (xm-render, xm-play):
// the module, how long to play it, what of the song is heard (--start, --mute, --solo), how it
// sounds (--repeat, --fade, --gain, --stereo, --channels), and help.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/sound_shape.h"
#include "player/sample_rate.h"
#include "tools/common/option_table.h"
#include "tools/common/song_options.h"

// The longest stretch --seconds asks for, and the cut of a song that never comes back.
inline constexpr int64_t play_max_seconds = 30 * 60;
inline constexpr int64_t play_max_frames = play_max_seconds * sample_rate;

struct PlayOptions {
  const char* input = nullptr;  // the module's file name; - for standard input
  // Every input file in the order given, input first; more than one only where the tool
  // takes several (several_inputs, set before reading).
  std::vector<const char*> inputs;
  bool several_inputs = false;
  int64_t frames = 0;             // 0: the song once through
  SongOptions song;               // --start, --mute, --solo
  int64_t repeats = 0;            // --repeat: the song this many more times
  int64_t fade_frames = 0;        // --fade: over the last this many frames
  double gain_db = 0.0;           // --gain
  double stereo_percent = 100.0;  // --stereo: the separation
  int channels = 2;               // --channels
  // -h, --help or --version was given: answered, the tool reads no further.
  bool help = false;
};

// The input files, as a table's operands, for a table whose user is the PlayOptions.
bool play_option_operand(const char* program, const char* arg, void* user);

// Reads the command line through the tool's own options (entries, whose user is the PlayOptions
// the tool's record begins with) and the shared ones; -h, --help and --version are answered
// and set help. False after a usage error.
bool play_options_read(const char* program, std::vector<OptionEntry> entries, PlayOptions& options,
                       const char* help_text, int argc, char** argv);

// What must hold once every argument is read: an input file was given, and --repeat only for a
// song once through. False after saying what is wrong.
bool play_options_complete(const char* program, const PlayOptions& options);

// The options' shape of the sound, for a play of `length` frames.
SoundShape play_options_shape(const PlayOptions& options, int64_t length);
