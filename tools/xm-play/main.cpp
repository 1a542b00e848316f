// xm-play: plays an Extended Module live through the demo's audio stream: the render thread
// keeps the looping device buffer filled while this shows where the sound is.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/stream.h"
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
#include "tools/xm-play/status.h"
#include "tools/xm-play/terminal.h"

namespace {

constexpr const char* program = "xm-play";
constexpr long watch_interval_ns = 10 * 1000 * 1000;

const char help_text[] =
    "Usage: xm-play FILE.xm [--seconds N] [--start ORDER] [--mute LIST] [--solo LIST]\n"
    "       xm-play --help\n"
    "\n"
    "Plays an Extended Module (.xm) on the default sound device, 16-bit stereo at 44,100 Hz,\n"
    "through the demo's own audio stream: a looping two-second buffer that a render thread\n"
    "refills chunk by chunk as the device plays it.\n"
    "\n"
    "Options:\n"
    "  --seconds N    stop after N seconds (a number above 0, at most 1800); the song\n"
    "                 wraps to its restart position as often as needed\n"
    "  --start ORDER  begin at order position ORDER (from 0), with the speed, BPM and\n"
    "                 global volume the song has when it first gets there\n"
    "  --mute LIST    leave out these channels: numbers from 1 and ranges, as 1,3-5\n"
    "  --solo LIST    play only these channels (with --mute, less those it names)\n"
    "  -h, --help     show this text\n"
    "  --             the arguments after it are file names, even if they begin with -\n"
    "\n"
    "FILE.xm may be - for standard input. Numbers are plain decimals (such as 90 or 2.5).\n"
    "\n"
    "Without --seconds the song is played once, with the rule of xm-render: up to the first\n"
    "row that comes back to an (order position, row) already played, other than through a\n"
    "pattern loop (E6x). A song that never comes back stops at 30 minutes. Ctrl-C stops at\n"
    "once.\n"
    "\n"
    "While it plays, the order position, row and song time of the sound being heard are\n"
    "shown: on one updating line when standard output is a terminal, otherwise as a line\n"
    "for each new order position. At the end a line gives the length played. On a\n"
    "terminal the line also has a level meter per channel (m: muted).\n"
    "\n"
    "Keys, when standard input is a terminal (each is heard within about 50 ms):\n"
    "  space          pause and resume\n"
    "  Left, Right    the previous or next order position, from its start\n"
    "  Up, Down       back to the start of the block of 16 rows (the one before when at\n"
    "                 its start), or on to the next block\n"
    "  1-9, 0         mute or unmute channels 1 to 10\n"
    "  q, Escape      stop\n"
    "After a seek, the song once through is counted from where the seek went.\n"
    "\n"
    "SDL chooses the sound output; SDL_AUDIODRIVER selects another (SDL_AUDIODRIVER=disk\n"
    "with SDL_DISKAUDIOFILE=PATH writes the sound to a file). With XM_PLAY_TIMING=1 the\n"
    "render thread's longest time for one chunk, and the chunk each key's change is heard\n"
    "from, are reported at the end.\n"
    "\n"
    "Exit status: 0 when playback ran to its end or was stopped with q, 1 when the input\n"
    "cannot be read or is not a module, there is no sound device or standard output cannot\n"
    "be written, 2 for bad arguments. Stopped by Ctrl-C (SIGINT), SIGTERM or SIGHUP, it\n"
    "closes the device, puts the terminal back and then ends by that signal, as the shell\n"
    "expects (a signal ignored when it started stays ignored).\n";

using Options = PlayOptions;

// Returns exit_ok, or exit_usage after saying what is wrong.
int parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (!play_option_read(program, argc, argv, i, options)) return exit_usage;
    if (options.help) return exit_ok;
  }
  return play_options_complete(program, options) ? exit_ok : exit_usage;
}

volatile sig_atomic_t stop_signal = 0;

void request_stop(int signal_number) { stop_signal = signal_number; }

void install_signal_handlers() { signals_catch({SIGINT, SIGTERM, SIGHUP}, request_stop); }

// The first frame of the row that ends the pass, once the render thread has met it.
std::atomic<int64_t> pass_end_frame{-1};

// Render-thread state of the pass's end, wrapped around the pass's tick function.
struct PassWatch {
  TickFunction inner;
  const SongPass* pass;
};
PassWatch pass_watch;

void watched_tick(Song* song) {
  pass_watch.inner(song);
  const SongPass* pass = pass_watch.pass;
  if (pass->ended && pass_end_frame.load(std::memory_order_relaxed) < 0) {
    pass_end_frame.store(pass->end_frame);
  }
}

void watch_pass_end(Song* song, const SongPass* pass) {
  pass_watch = PassWatch{song->tick_function, pass};
  pass_end_frame.store(-1);
  song->tick_function = watched_tick;
}

struct Status {
  int32_t order;
  int32_t row;
  int32_t time_ms;
  ChunkView view;
  bool paused;
  uint32_t muted;
};

bool operator==(const Status& a, const Status& b) {
  return a.order == b.order && a.row == b.row && a.time_ms == b.time_ms;
}

// What the device is playing, as far as the render thread has caught up: the order position,
// row, song time and levels at the end of that chunk.
Status playing_status() {
  const int32_t chunk = playing_chunk.load();
  const ChunkView view = steering_chunk_view(chunk);
  return Status{
      std::max(view.order, 0), view.row,        position_entry_load(position_table[chunk]), view,
      steering_paused(),       steering_muted()};
}

bool same_line(const Status& a, const Status& b) {
  return a == b && a.paused == b.paused && a.muted == b.muted &&
         memcmp(a.view.levels, b.view.levels, sizeof a.view.levels) == 0;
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

// Carries the keys typed into the stream; true when one asks to stop.
bool steer_from_keys() {
  KeyPress keys[16];
  const size_t count = terminal_read_keys(keys, 16);
  for (size_t i = 0; i < count; ++i) {
    switch (keys[i].key) {
      case Key::quit: return true;
      case Key::space: steer_post(SteerAction::pause_toggle); break;
      case Key::left: steer_post(SteerAction::order_previous); break;
      case Key::right: steer_post(SteerAction::order_next); break;
      case Key::up: steer_post(SteerAction::rows_back); break;
      case Key::down: steer_post(SteerAction::rows_forward); break;
      case Key::digit:
        steer_post(SteerAction::mute_toggle, keys[i].digit == 0 ? 9 : keys[i].digit - 1);
        break;
      case Key::none:
      case Key::other: break;
    }
  }
  return false;
}

std::string status_text(const Status& s, const Song& song) {
  char text[96];
  snprintf(text, sizeof text, "order %3d/%d  row %3d  %s", s.order, song.song_length, s.row,
           duration_text_ms(s.time_ms).c_str());
  return text;
}

enum class End { seconds, song_end, time_limit, signal, quit };

// Watches the play position until the stretch is played or a signal comes.
End watch(const Options& options, const Song& song, bool keys, int64_t& played_frames) {
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  HeardOrders heard{};
  heard.last = -1;
  const bool once_through = options.frames == 0;
  const int64_t limit = once_through ? play_max_frames : options.frames;
  int32_t last_chunk = 0;
  int64_t chunks_played = 0;
  Status shown{-1, -1, -1, {}, false, 0};
  while (true) {
    if (stop_signal != 0) return End::signal;
    if (keys && steer_from_keys()) return End::quit;
    const int32_t chunk = playing_chunk.load();
    const bool back_again =
        keys && once_through && chunk != last_chunk && heard_again(heard, chunk);
    chunks_played += (chunk - last_chunk + chunk_count) % chunk_count;
    last_chunk = chunk;
    played_frames = chunks_played * chunk_frames;
    const Status now = playing_status();
    if (terminal && !same_line(now, shown)) {
      const std::string meters =
          status_meters(now.view.levels, song.channel_count, now.muted, now.paused);
      printf("\r%s%s\033[K", status_text(now, song).c_str(), meters.c_str());
      fflush(stdout);
    } else if (!terminal && now.order != shown.order) {
      printf("%s\n", status_text(now, song).c_str());
      fflush(stdout);
    }
    shown = now;
    const int64_t end_frame = pass_end_frame.load();
    if (once_through && end_frame >= 0 && played_frames >= end_frame) return End::song_end;
    if (back_again) return End::song_end;
    if (played_frames >= limit) return once_through ? End::time_limit : End::seconds;
    timespec pause{0, watch_interval_ns};
    nanosleep(&pause, nullptr);  // a signal cuts it short
  }
}

int play(const Options& options, Song* song) {
  uint32_t muted = 0;
  if (!song_options_check(program, options.song, *song, muted)) return exit_usage;
  // Where each order position begins, for --start and for the seeks.
  static OrderStart order_starts[order_start_count];
  song_order_starts(song, order_starts, play_max_frames);
  const int32_t start = static_cast<int32_t>(options.song.start_order);
  stream_set_start(start, order_starts);
  mixer_muted_channels.store(muted);
  if (!steering_enable()) {
    fprintf(stderr, "%s: cannot play '%s': out of memory\n", program, options.input);
    return exit_failure;
  }
  const bool keys = isatty(STDIN_FILENO) != 0;

  SongPass pass{};
  const bool once_through = options.frames == 0;
  // With keys the heard order positions tell the end, as seeks move the sound about.
  if (once_through && !keys) {
    song_pass_track(pass, song, start, order_starts);
    watch_pass_end(song, &pass);
  }

  // A player whose whole job is the sound stops where there is none.
  sdl_audio_install(WhenNoDevice::fail);
  install_signal_handlers();
  if (!audio_start(song)) {
    // A start that fails at the device keeps its position table until the next stop.
    const bool no_device = position_table != nullptr;
    audio_stop();
    if (no_device) {
      const char* reason = sdl_audio_error();
      fprintf(stderr, "%s: cannot play '%s': no sound device could be opened%s%s\n", program,
              options.input, reason[0] != '\0' ? ": " : "", reason);
    } else {
      fprintf(stderr, "%s: cannot play '%s': playback could not be set up\n", program,
              options.input);
    }
    return exit_failure;
  }
  printf("playing %s\n", options.input);
  const bool steering = keys && terminal_keys_begin();
  if (steering) {
    printf("keys: space pause, Left/Right order, Up/Down 16 rows, 1-9 0 mute, q quit\n");
  }
  fflush(stdout);

  int64_t played_frames = 0;
  const End end = watch(options, *song, steering, played_frames);
  terminal_restore();
  audio_stop();
  steering_disable();
  if (isatty(STDOUT_FILENO) != 0) printf("\r\033[K");

  const char* why = "";
  switch (end) {
    case End::seconds: why = ""; break;
    case End::song_end: why = ", the end of the song"; break;
    case End::time_limit: why = ", cut at the 30-minute limit"; break;
    case End::signal: why = ", interrupted"; break;
    case End::quit: why = ", stopped"; break;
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
  const int status = standard_output_finish(program);
  // Stopped by a signal, the player dies of it once the device is closed, so that whatever
  // started it sees the interruption.
  if (end == End::signal) signals_die(stop_signal);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  standard_streams_guard();
  Options options;
  const int parsed = parse_options(argc, argv, options);
  if (parsed != exit_ok) return parsed;
  if (options.help) {
    fputs(help_text, stdout);
    return standard_output_finish(program);
  }
  Song* song = module_file_load(program, options.input);
  if (song == nullptr) return exit_failure;
  const int result = play(options, song);
  song_free(song);
  return result;
}
