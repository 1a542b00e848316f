// The options of the tools that play a module through the audio stream (xm-render, xm-play):
// the module, how long to play it, what of the song is heard (--start, --mute, --solo), and
// help.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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
  int64_t frames = 0;  // 0: the song once through
  SongOptions song;    // --start, --mute, --solo
  // -h, --help or --version was given: the tool answers (version says which) and reads no
  // further.
  bool help = false;
  bool version = false;
  bool options_done = false;  // after "--" every argument is a file name
};

// The shared options, for a table whose user is the PlayOptions, and its input files as the
// table's operands.
std::span<const OptionSpec> play_option_specs();
bool play_option_operand(const char* program, const char* arg, void* user);

// Whether arg is an option: it starts with '-', is not "-" alone, and no "--" came before.
bool play_arg_is_option(const PlayOptions& options, const char* arg);

// Reads argv[i] when it is "--", one of the shared options or the input file, moving i past
// the value an option takes: -h, --help or --version (sets help; the caller stops reading
// there), --seconds N, --start, --mute and --solo, and the input file (or files). Any other
// option is refused as unknown, so the tool reads its own options before it calls this. False
// after saying what is wrong.
bool play_option_read(const char* program, int argc, char** argv, int& i, PlayOptions& options);

// What must hold once every argument is read: an input file was given. False after saying so.
bool play_options_complete(const char* program, const PlayOptions& options);

// Prints the help text, or the version line when that was asked for.
void play_options_answer(const char* program, const PlayOptions& options, const char* help_text);
