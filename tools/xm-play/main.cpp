// xm-play: plays Extended Modules live through the demo's audio stream: the render thread
// keeps the looping device buffer filled while this shows where the sound is.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/sound_shape.h"
#include "audio/stream.h"
#include "audio/stream_start.h"
#include "audio/stream_steer.h"
#include "platform/sdl/sdl_audio.h"
#include "player/order_start.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "tools/common/cli.h"
#include "tools/common/duration.h"
#include "tools/common/module_file.h"
#include "tools/common/play_options.h"
#include "tools/common/signals.h"
#include "tools/common/song_options.h"
#include "tools/common/song_pass.h"
#include "tools/common/standard_streams.h"
#include "tools/xm-play/module_info.h"
#include "tools/xm-play/status.h"
#include "tools/xm-play/terminal.h"

namespace {

constexpr const char* program = "xm-play";
constexpr long watch_interval_ns = 10 * 1000 * 1000;

const char help_text[] =
    "Usage: xm-play FILE.xm... [--seconds N] [--start ORDER] [--mute LIST] [--solo LIST]\n"
    "               [--repeat N] [--fade S] [--gain DB] [--stereo PERCENT]\n"
    "               [--channels 1|2] [--shuffle] [--loop | --loop-song]\n"
    "       xm-play --help\n"
    "\n"
    "Plays Extended Modules (.xm) on the default sound device, 16-bit stereo at 44,100 Hz,\n"
    "through the demo's own audio stream: a looping two-second buffer that a render thread\n"
    "refills chunk by chunk as the device plays it. Several files play one after another.\n"
    "A ProTracker module (.mod) is taken as well. The sound is, byte for byte, what xm-render\n"
    "makes of the module with the same options.\n"
    "\n"
    "Options:\n"
    "  --seconds N    stop each file after N seconds (a number above 0, at most 1800); the\n"
    "                 song wraps to its restart position as often as needed\n"
    "  --start ORDER  begin at order position ORDER (from 0), with the speed, BPM and\n"
    "                 global volume the song has when it first gets there\n"
    "  --mute LIST    leave out these channels: numbers from 1 and ranges, as 1,3-5\n"
    "  --solo LIST    play only these channels (with --mute, less those it names)\n"
    "  --repeat N     the song N more times (0 to 1000), as xm-render counts them: each time\n"
    "                 from the row it comes back to, until it comes back again; not with\n"
    "                 --seconds or --loop-song\n"
    "  --fade S       fade out over the last S seconds of what is played, in a straight line\n"
    "                 to silence: the song once through (with its repeats) as xm-render\n"
    "                 measures it, or --seconds N; not with --loop-song, which has no end\n"
    "  --gain DB      louder or quieter by DB decibels (-60 to 20; clipped at 16 bits)\n"
    "  --stereo PERCENT\n"
    "                 the stereo separation: 100 as mixed (the default), 0 mono, up to 200\n"
    "                 twice as wide\n"
    "  --channels 1|2 1: both of the device's channels carry the mean of left and right;\n"
    "                 2: stereo\n"
    "  --shuffle      play the files in a random order\n"
    "  --loop         play the list (or the one song) again from its start at its end\n"
    "  --loop-song    play each song over and over, until n, p or q\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "  --             the arguments after it are file names, even if they begin with -\n"
    "\n"
    "FILE.xm may be - for standard input. Numbers are plain decimals (such as 90 or 2.5;\n"
    "--gain's may have a minus sign). xm-render's --samplerate, --bits and --normalize are\n"
    "for files and are refused here (the device takes 16-bit stereo at 44,100 Hz).\n"
    "\n"
    "Without --seconds a song is played once, with the rule of xm-render: up to the first\n"
    "row that comes back to an (order position, row) already played, other than through a\n"
    "pattern loop (E6x). A song that never comes back stops at 30 minutes. Ctrl-C stops at\n"
    "once. A file that cannot be played is reported and the others play on.\n"
    "\n"
    "With --fade or --repeat, where the song ends is worked out before it plays, as\n"
    "xm-render works out its length, and the song ends there on the clock shown (with --fade\n"
    "and --seconds N, N seconds on from where it began): a pause holds the end back, and a\n"
    "seek moves the sound towards it or away from it as it moves the clock, the fade coming\n"
    "where the clock says. Left and Right go to where the order position first begins in the\n"
    "song, so with --repeat they go back into its first time through.\n"
    "\n"
    "While it plays, the order position, row and clock time of the sound being heard are\n"
    "shown: on one line, redrawn in place and fitted to the terminal's width, when standard\n"
    "output is a terminal, otherwise as a line for each new order position. At the end of\n"
    "each file a line gives the length played. On a terminal wide enough the line also has\n"
    "a level meter per channel (m: muted).\n"
    "\n"
    "Keys, when standard input is a terminal and xm-play is in its foreground (each is\n"
    "heard within about 40 ms); started in the background (&) it plays without them, and\n"
    "fg gives them to it:\n"
    "  space          pause and resume\n"
    "  Left, Right    the previous or next order position, from its start\n"
    "  Up, Down       back to the start of the block of 16 rows (the block before when\n"
    "                 that start is less than two seconds back), or on to the next block\n"
    "  1-9, 0         mute or unmute channels 1 to 10\n"
    "  <, >           move the channel cursor (shown past 10 channels); m mutes or unmutes\n"
    "                 the channel at the cursor\n"
    "  !              unmute every channel\n"
    "  n, p           the next or previous file\n"
    "  i              the module's title, tracker, instruments and samples\n"
    "  h, ?           the list of keys\n"
    "  q, Escape      stop\n"
    "Without --fade and --repeat, after a seek the song once through is counted from where\n"
    "the seek went.\n"
    "\n"
    "SDL chooses the sound output; SDL_AUDIODRIVER selects another (SDL_AUDIODRIVER=disk\n"
    "with SDL_DISKAUDIOFILE=PATH writes the sound to a file). With XM_PLAY_TIMING=1 the\n"
    "render thread's longest time for one chunk, and the chunk each key's change is heard\n"
    "from, are reported at the end of each file.\n"
    "\n"
    "Exit status: 0 when playback ran to its end or was stopped with q, 1 when an input\n"
    "cannot be read or is not a module, there is no sound device or standard output cannot\n"
    "be written, 2 for bad arguments. Stopped by Ctrl-C (SIGINT), SIGTERM or SIGHUP, it\n"
    "closes the device, puts the terminal back and then ends by that signal, as the shell\n"
    "expects (a signal ignored when it started stays ignored).\n";

const char key_list[] =
    "space      pause, resume\n"
    "Left Right order position before, after\n"
    "Up Down    16 rows back, on\n"
    "1-9 0      mute channel 1-10\n"
    "< >        channel cursor; m mutes it\n"
    "!          unmute all\n"
    "n p        next, previous file\n"
    "i          module info\n"
    "h ?        these keys\n"
    "q Escape   stop\n";

struct Options : PlayOptions {
  bool shuffle = false;
  bool loop_list = false;
  bool loop_song = false;
};

Options& options_of(void* user) { return static_cast<Options&>(*static_cast<PlayOptions*>(user)); }

bool read_shuffle(const char*, const char*, void* user) {
  options_of(user).shuffle = true;
  return true;
}

bool read_loop(const char*, const char*, void* user) {
  options_of(user).loop_list = true;
  return true;
}

bool read_loop_song(const char*, const char*, void* user) {
  options_of(user).loop_song = true;
  return true;
}

// xm-render's options for the file it writes: refused in a word, whatever follows them.
bool refuse_for_files(const char* option) {
  const std::string message =
      std::string(option) + " is for xm-render's files: the sound device takes 16-bit stereo at " +
      "44,100 Hz";
  cli_usage_error(program, message.c_str());
  return false;
}

// Returns exit_ok, or exit_usage after saying what is wrong; help and version are answered.
int parse_options(int argc, char** argv, Options& options) {
  options.several_inputs = true;
  std::vector<OptionEntry> entries = {
      {"--shuffle", false, nullptr, read_shuffle},
      {"--loop", false, nullptr, read_loop},
      {"--loop-song", false, nullptr, read_loop_song},
      {"--samplerate", false, nullptr,
       [](const char*, const char*, void*) { return refuse_for_files("--samplerate"); }},
      {"--bits", false, nullptr,
       [](const char*, const char*, void*) { return refuse_for_files("--bits"); }},
      {"--normalize", false, nullptr,
       [](const char*, const char*, void*) { return refuse_for_files("--normalize"); }},
  };
  if (!play_options_read(program, std::move(entries), options, help_text, argc, argv)) {
    return exit_usage;
  }
  if (options.help) return exit_ok;
  if (options.loop_list && options.loop_song) {
    cli_usage_error(program, "--loop and --loop-song cannot both be given");
    return exit_usage;
  }
  // Without an end there is nothing to count the repeats or the fade to.
  const char* endless = !options.loop_song        ? nullptr
                        : options.repeats > 0     ? "--repeat"
                        : options.fade_frames > 0 ? "--fade"
                                                  : nullptr;
  if (endless != nullptr) {
    cli_usage_error(program, (std::string(endless) +
                              " needs an end to the song; it does not go with --loop-song")
                                 .c_str());
    return exit_usage;
  }
  if (std::count_if(options.inputs.begin(), options.inputs.end(),
                    [](const char* input) { return strcmp(input, "-") == 0; }) > 1) {
    cli_usage_error(program, "standard input (-) can be given only once");
    return exit_usage;
  }
  return play_options_complete(program, options) ? exit_ok : exit_usage;
}

volatile sig_atomic_t stop_signal = 0;

void request_stop(int signal_number) { stop_signal = signal_number; }

void install_signal_handlers() { signals_catch({SIGINT, SIGTERM, SIGHUP}, request_stop); }

struct Status {
  ChunkView view;
  bool paused;
  uint32_t muted;
  int32_t cursor;
};

// What the device is playing, as far as the render thread has caught up: the order position,
// row, clock time and levels at the end of that chunk.
Status playing_status(int32_t cursor) {
  return Status{steering_chunk_view(playing_chunk.load()), steering_paused(), steering_muted(),
                cursor};
}

bool same_line(const Status& a, const Status& b) {
  return a.view.order == b.view.order && a.view.row == b.view.row &&
         a.view.clock_ms == b.view.clock_ms && a.paused == b.paused && a.muted == b.muted &&
         a.cursor == b.cursor && memcmp(a.view.levels, b.view.levels, sizeof a.view.levels) == 0;
}

// The order positions heard since the start or the last seek: hearing one again, or a row
// before the last one heard in the same order position other than through a pattern loop, is
// the song's end, as the pass counts it, at the resolution of the chunks.
struct HeardOrders {
  bool heard[256];
  int32_t last;  // order position, -1 for none
  int32_t last_row;
  int32_t seeks;
};

// Looks at the chunk the device plays (the chunks before it are rewritten at once, so only
// its view is sure to be the one heard); true once it comes back to where the song has been,
// other than through a seek.
bool heard_again(HeardOrders& h, int32_t chunk) {
  const ChunkView view = steering_chunk_view(chunk);
  if (view.order < 0) return false;
  if (view.seeks != h.seeks) {
    h = HeardOrders{};
    h.seeks = view.seeks;
    h.last = -1;
  }
  if (view.order == h.last) {
    if (view.row < h.last_row && !view.looping) return true;
    h.last_row = view.row;
    return false;
  }
  if (h.heard[view.order & 0xFF]) return true;
  h.heard[view.order & 0xFF] = true;
  h.last = view.order;
  h.last_row = view.row;
  return false;
}

enum class End { seconds, song_end, time_limit, signal, quit, next_file, previous_file };

// Where the play ends when that is fixed before it begins: a frame of the play as the clock
// shown counts it (ChunkView::frame: a pause holds it back, a seek moves it), and why.
struct PlayEnd {
  int64_t frame;  // -1: none; the time played, or with keys the heard order positions, end it
  End why;
};

// The song once through (with its repeats) as xm-render measures it, or --seconds N with a fade
// to fit into it; with keys and neither --fade nor --repeat, none, as seeks move the sound about.
PlayEnd play_end(const Options& options, Song* song, int32_t start, const OrderStart* table) {
  if (options.frames > 0) return {options.fade_frames > 0 ? options.frames : -1, End::seconds};
  const bool counted = options.fade_frames > 0 || options.repeats > 0;
  if (options.loop_song || (terminal_keys_possible() && !counted)) return {-1, End::song_end};
  const int64_t pass =
      song_pass_length(song, play_max_frames, start, table, static_cast<int32_t>(options.repeats));
  return pass >= 0 ? PlayEnd{pass, End::song_end} : PlayEnd{play_max_frames, End::time_limit};
}

// The status line on a terminal: drawn in place, one line that fits the width, and only while
// the player is in the terminal's foreground, so that a shell it was sent away to keeps its
// own line.
struct Screen {
  bool terminal;      // standard output is a terminal
  int columns;        // its width as last read
  size_t shown;       // characters of the status line on the screen now; 0: none
  std::string words;  // the module's information, for the key i
};

// After a resize: a terminal that rewraps its lines to the new width (most do) has made the
// line shown several rows, with the cursor on the last; they go, and the line is drawn anew.
void screen_follow_size(Screen& screen) {
  if (!screen.terminal || !terminal_resized()) return;
  screen.columns = terminal_columns();
  if (screen.shown == 0) return;
  const size_t rows = (screen.shown - 1) / static_cast<size_t>(screen.columns);
  if (rows > 0) printf("\033[%zuA", rows);
  printf("\r\033[J");
  screen.shown = 0;
}

// Text above the status line, which is drawn again below it.
void screen_print(Screen& screen, const char* text) {
  if (screen.shown > 0) printf("\r\033[K");
  screen.shown = 0;
  fputs(text, stdout);
  fflush(stdout);
}

void screen_draw(Screen& screen, const Status& now, const Song& song) {
  const StatusLine line{std::max(now.view.order, 0),
                        song.song_length,
                        now.view.row,
                        now.view.clock_ms,
                        now.view.levels,
                        song.channel_count,
                        now.muted,
                        now.paused,
                        now.cursor};
  const std::string text = status_line(line, screen.columns);
  printf("\r%s\033[K", text.c_str());
  fflush(stdout);
  screen.shown = text.size();
}

// The channel keys work on this one (from 0); shown where the digits do not reach every
// channel.
struct Cursor {
  int32_t channel;
  int32_t count;
  int32_t shown() const { return count > 10 ? channel : -1; }
};

// Carries the keys typed into the stream; says when one asks to stop or change files.
bool steer_from_keys(Screen& screen, Cursor& cursor, End& end) {
  KeyPress keys[16];
  const size_t count = terminal_read_keys(keys, 16);
  for (size_t i = 0; i < count; ++i) {
    const int value = keys[i].value;
    switch (keys[i].key) {
      case Key::quit: end = End::quit; return true;
      case Key::space: steer_post(SteerAction::pause_toggle); break;
      case Key::left: steer_post(SteerAction::order_previous); break;
      case Key::right: steer_post(SteerAction::order_next); break;
      case Key::up: steer_post(SteerAction::rows_back); break;
      case Key::down: steer_post(SteerAction::rows_forward); break;
      case Key::digit: steer_post(SteerAction::mute_toggle, value == 0 ? 9 : value - 1); break;
      case Key::character:
        if (value == 'n' || value == 'N') {
          end = End::next_file;
          return true;
        } else if (value == 'p' || value == 'P') {
          end = End::previous_file;
          return true;
        } else if (value == '<' || value == ',') {
          cursor.channel = std::max(cursor.channel - 1, 0);
        } else if (value == '>' || value == '.') {
          cursor.channel = std::min(cursor.channel + 1, std::max(cursor.count - 1, 0));
        } else if (value == 'm' || value == 'M') {
          steer_post(SteerAction::mute_toggle, cursor.channel);
        } else if (value == '!') {
          steer_post(SteerAction::unmute_all);
        } else if (value == 'h' || value == 'H' || value == '?') {
          screen_print(screen, key_list);
        } else if (value == 'i' || value == 'I') {
          screen_print(screen, screen.words.c_str());
        }
        break;
      case Key::none:
      case Key::other: break;
    }
  }
  return false;
}

std::string order_text(const Status& s, const Song& song) {
  char text[96];
  snprintf(text, sizeof text, "order %3d/%d  row %3d  %s", std::max(s.view.order, 0),
           song.song_length, s.view.row, duration_text_ms(s.view.clock_ms).c_str());
  return text;
}

// Watches the play position until the stretch is played, a key ends it or a signal comes.
End watch(const Options& options, const PlayEnd& end_at, const Song& song, Screen& screen,
          int64_t& played_frames) {
  const bool keys_possible = terminal_keys_possible();
  HeardOrders heard{};
  heard.last = -1;
  const bool once_through = options.frames == 0 && !options.loop_song;
  const bool fixed = end_at.frame >= 0;
  const int64_t limit = fixed                ? INT64_MAX
                        : options.frames > 0 ? options.frames
                        : once_through       ? play_max_frames
                                             : INT64_MAX;
  int32_t last_chunk = 0;
  int64_t chunks_played = 0;
  Cursor cursor{0, song.channel_count};
  Status shown{};
  shown.view.order = -2;
  while (true) {
    if (stop_signal != 0) return End::signal;
    End end = End::quit;
    if (keys_possible && terminal_keys_follow() && steer_from_keys(screen, cursor, end)) {
      return end;
    }
    const int32_t chunk = playing_chunk.load();
    const bool back_again =
        keys_possible && once_through && !fixed && chunk != last_chunk && heard_again(heard, chunk);
    chunks_played += (chunk - last_chunk + chunk_count) % chunk_count;
    last_chunk = chunk;
    played_frames = chunks_played * chunk_frames;
    const Status now = playing_status(cursor.shown());
    // Back from a stop, the line is drawn afresh where the shell has left the cursor.
    if (terminal_continued()) screen.shown = 0;
    screen_follow_size(screen);
    if (screen.terminal && terminal_foreground(STDOUT_FILENO)) {
      if (screen.shown == 0 || !same_line(now, shown)) screen_draw(screen, now, song);
    } else if (screen.terminal) {
      screen.shown = 0;  // in the background: drawn afresh once back in the foreground
    } else if (now.view.order != shown.view.order) {
      printf("%s\n", order_text(now, song).c_str());
      fflush(stdout);
    }
    shown = now;
    // Once the chunk heard begins at the end, all before it is heard.
    if (fixed && now.view.frame >= end_at.frame) return end_at.why;
    if (back_again) return End::song_end;
    if (played_frames >= limit) return once_through ? End::time_limit : End::seconds;
    timespec pause{0, watch_interval_ns};
    nanosleep(&pause, nullptr);  // a signal cuts it short
  }
}

// What became of one file.
struct Played {
  int status;  // exit_ok, or the failure that is the list's exit status
  End end;
  bool device_failed;  // no sound at all: the list stops
};

// Plays one loaded song; `label` says which, once it plays.
Played play_song(const Options& options, const char* input, const std::string& label, Song* song,
                 Screen& screen) {
  Played result{exit_ok, End::song_end, false};
  uint32_t muted = 0;
  if (!song_options_check(program, options.song, *song, muted)) {
    result.status = exit_usage;
    return result;
  }
  // Where each order position begins, for --start and for the seeks.
  static OrderStart order_starts[order_start_count];
  song_order_starts(song, order_starts, play_max_frames);
  const int32_t start = static_cast<int32_t>(options.song.start_order);
  stream_set_start(start, order_starts);
  mixer_muted_channels.store(muted);
  if (!steering_enable()) {
    fprintf(stderr, "%s: cannot play '%s': out of memory\n", program, input);
    result.status = exit_failure;
    return result;
  }

  const PlayEnd end_at = play_end(options, song, start, order_starts);
  // A fade counts back from the end, which play_end fixes wherever there is a fade.
  sound_shape = play_options_shape(options, std::max<int64_t>(end_at.frame, 0));

  if (!audio_start(song)) {
    sound_shape = SoundShape{};
    // A start that fails at the device keeps its position table until the next stop.
    const bool no_device = position_table != nullptr;
    audio_stop();
    steering_disable();
    if (no_device) {
      const char* reason = sdl_audio_error();
      fprintf(stderr, "%s: cannot play '%s': no sound device could be opened%s%s\n", program, input,
              reason[0] != '\0' ? ": " : "", reason);
    } else {
      fprintf(stderr, "%s: cannot play '%s': playback could not be set up\n", program, input);
    }
    result.status = exit_failure;
    result.device_failed = true;
    return result;
  }

  printf("playing %s\n", label.c_str());
  static bool keys_told = false;
  if (!keys_told && terminal_keys_possible()) printf("keys: h for the list, q to stop\n");
  keys_told = true;
  fflush(stdout);

  int64_t played_frames = 0;
  result.end = watch(options, end_at, *song, screen, played_frames);
  audio_stop();
  sound_shape = SoundShape{};
  steering_disable();
  if (screen.shown > 0) printf("\r\033[K");
  screen.shown = 0;

  const char* why = "";
  switch (result.end) {
    case End::seconds: why = ""; break;
    case End::song_end: why = ", the end of the song"; break;
    case End::time_limit: why = ", cut at the 30-minute limit"; break;
    case End::signal: why = ", interrupted"; break;
    case End::quit: why = ", stopped"; break;
    case End::next_file: why = ", on to the next file"; break;
    case End::previous_file: why = ", back to the previous file"; break;
  }
  printf("played %s%s\n", duration_text_frames(played_frames).c_str(), why);
  const char* timing = getenv("XM_PLAY_TIMING");
  if (timing != nullptr && timing[0] != '\0' && strcmp(timing, "0") != 0) {
    const double budget_ms = 1000.0 * buffer_frames / sample_rate;
    printf("worst chunk render %.3f ms of a %.0f ms budget\n",
           render_worst_chunk_us.load() / 1000.0, budget_ms);
    const uint32_t changes = std::min(steering_applied_count(), steering_applied_capacity);
    if (changes > 0) {
      printf("changes heard from chunk (of %d):", chunk_count);
      for (uint32_t i = 0; i < changes; ++i) printf(" %d", steering_applied_at(i));
      printf("\n");
    }
  }
  fflush(stdout);
  return result;
}

Played play_file(const Options& options, const char* input, const std::string& label,
                 Screen& screen) {
  std::vector<uint8_t> bytes;
  Song* song = module_file_load(program, input, bytes);
  if (song == nullptr) return Played{exit_failure, End::song_end, false};
  screen.words = module_info_text(bytes);
  const Played played = play_song(options, input, label, song, screen);
  song_free(song);
  return played;
}

// Plays the files in turn (shuffled, looped as asked); the exit status.
int play_list(const Options& options) {
  std::vector<const char*> files = options.inputs;
  std::mt19937 random(std::random_device{}());
  if (options.shuffle) std::shuffle(files.begin(), files.end(), random);
  // A player whose whole job is the sound stops where there is none.
  sdl_audio_install(WhenNoDevice::fail);
  install_signal_handlers();
  Screen screen{isatty(STDOUT_FILENO) != 0, terminal_columns(), 0, {}};
  if (screen.terminal) terminal_watch_size();
  int status = exit_ok;
  size_t at = 0;
  bool backwards = false;
  size_t failed_in_a_row = 0;
  while (at < files.size()) {
    std::string label = files[at];
    if (files.size() > 1) {
      label += " (" + std::to_string(at + 1) + " of " + std::to_string(files.size()) + ")";
    }
    const Played played = play_file(options, files[at], label, screen);
    if (played.status != exit_ok) status = std::max(status, played.status);
    if (played.device_failed || played.end == End::signal || played.end == End::quit) break;
    failed_in_a_row = played.status == exit_ok ? 0 : failed_in_a_row + 1;
    // A list none of whose files plays ends, looped or not.
    if (failed_in_a_row >= files.size()) break;
    if (played.status == exit_ok) backwards = played.end == End::previous_file;
    if (backwards) {
      if (at > 0 || options.loop_list) {
        at = at > 0 ? at - 1 : files.size() - 1;
        continue;
      }
      // Back at the first file: it plays again, or, where it cannot, the list goes on.
      backwards = false;
      if (played.status == exit_ok) continue;
    }
    ++at;
    if (at == files.size() && options.loop_list) {
      at = 0;
      if (options.shuffle) std::shuffle(files.begin(), files.end(), random);
    }
  }
  terminal_restore();
  const int written = standard_output_finish(program);
  // Stopped by a signal, the player dies of it once the device is closed, so that whatever
  // started it sees the interruption.
  if (stop_signal != 0) signals_die(stop_signal);
  return written != exit_ok ? written : status;
}

}  // namespace

int main(int argc, char** argv) {
  standard_streams_guard();
  Options options;
  const int parsed = parse_options(argc, argv, options);
  if (parsed != exit_ok) return parsed;
  if (options.help) return standard_output_finish(program);
  return play_list(options);
}
