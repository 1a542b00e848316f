// xm-play: plays an Extended Module live through the demo's audio stream: the render thread
// keeps the looping device buffer filled while this shows where the sound is.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/settings.h"
#include "audio/stream.h"
#include "platform/sdl/sdl_audio.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "tools/common/cli.h"
#include "tools/common/duration.h"
#include "tools/common/module_file.h"
#include "tools/common/play_options.h"
#include "tools/common/signals.h"
#include "tools/common/song_pass.h"
#include "tools/common/standard_streams.h"

namespace {

constexpr const char* program = "xm-play";
constexpr long watch_interval_ns = 10 * 1000 * 1000;

const char help_text[] =
    "Usage: xm-play FILE.xm [--seconds N]\n"
    "       xm-play --help\n"
    "\n"
    "Plays an Extended Module (.xm) on the default sound device, 16-bit stereo at 44,100 Hz,\n"
    "through the demo's own audio stream: a looping two-second buffer that a render thread\n"
    "refills chunk by chunk as the device plays it.\n"
    "\n"
    "Options:\n"
    "  --seconds N    stop after N seconds (a number above 0, at most 1800); the song\n"
    "                 wraps to its restart position as often as needed\n"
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
    "for each new order position. At the end a line gives the length played.\n"
    "\n"
    "SDL chooses the sound output; SDL_AUDIODRIVER selects another (SDL_AUDIODRIVER=disk\n"
    "with SDL_DISKAUDIOFILE=PATH writes the sound to a file). With XM_PLAY_TIMING=1 the\n"
    "render thread's longest time for one chunk is reported at the end.\n"
    "\n"
    "Exit status: 0 when playback ran to its end, 1 when the input cannot be read or is not\n"
    "a module, there is no sound device or standard output cannot be written, 2 for bad\n"
    "arguments. Stopped by Ctrl-C (SIGINT), SIGTERM or SIGHUP, it closes the device and then\n"
    "ends by that signal, as the shell expects (a signal ignored when it started stays\n"
    "ignored).\n";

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

// The order position and row sounding at the end of each chunk, as order x 256 + row: the
// status shows the entry of the chunk being played, as it shows that chunk's song time.
// Written by the render thread behind the play position, read by the main thread.
std::atomic<uint32_t> chunk_rows[chunk_count];

// Render-thread state of the row trace, wrapped around the Song's tick function.
struct RowTrace {
  TickFunction inner;
  int32_t last_chunk;  // the chunk of the latest tick; -1 before the first
  uint32_t current;    // the row of the latest tick
  const SongPass* pass;
};
RowTrace row_trace;

// The first frame of the row that ends the pass, once the render thread has met it.
std::atomic<int64_t> pass_end_frame{-1};

int32_t chunk_after(int32_t chunk) { return chunk + 1 == chunk_count ? 0 : chunk + 1; }

void traced_tick(Song* song) {
  RowTrace& t = row_trace;
  t.inner(song);
  const int32_t chunk = write_chunk.load(std::memory_order_relaxed);
  if (chunk != t.last_chunk && t.last_chunk >= 0) {
    // Chunks rendered since the last tick's started no tick of their own: they end on the
    // row that was sounding.
    for (int32_t c = chunk_after(t.last_chunk); c != chunk; c = chunk_after(c)) {
      chunk_rows[c].store(t.current, std::memory_order_relaxed);
    }
  }
  t.last_chunk = chunk;
  t.current = static_cast<uint32_t>(song->current_order) << 8 |
              static_cast<uint32_t>(song->current_row & 0xFF);
  chunk_rows[chunk].store(t.current, std::memory_order_relaxed);
  if (t.pass != nullptr && t.pass->ended && pass_end_frame.load(std::memory_order_relaxed) < 0) {
    pass_end_frame.store(t.pass->end_frame);
  }
}

void trace_rows(Song* song, const SongPass* pass) {
  row_trace = RowTrace{song->tick_function, -1, 0, pass};
  for (std::atomic<uint32_t>& entry : chunk_rows) entry.store(0, std::memory_order_relaxed);
  pass_end_frame.store(-1);
  song->tick_function = traced_tick;
}

struct Status {
  int32_t order;
  int32_t row;
  int32_t time_ms;
};

bool operator==(const Status& a, const Status& b) {
  return a.order == b.order && a.row == b.row && a.time_ms == b.time_ms;
}

// What the device is playing, as far as the render thread has caught up.
Status playing_status() {
  const int32_t chunk = playing_chunk.load();
  const uint32_t rows = chunk_rows[chunk].load(std::memory_order_relaxed);
  return Status{static_cast<int32_t>(rows >> 8), static_cast<int32_t>(rows & 0xFF),
                position_entry_load(position_table[chunk])};
}

std::string status_text(const Status& s, const Song& song) {
  char text[96];
  snprintf(text, sizeof text, "order %3d/%d  row %3d  %s", s.order, song.song_length, s.row,
           duration_text_ms(s.time_ms).c_str());
  return text;
}

enum class End { seconds, song_end, time_limit, signal };

// Watches the play position until the stretch is played or a signal comes.
End watch(const Options& options, const Song& song, int64_t& played_frames) {
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  const bool once_through = options.frames == 0;
  const int64_t limit = once_through ? play_max_frames : options.frames;
  int32_t last_chunk = 0;
  int64_t chunks_played = 0;
  Status shown{-1, -1, -1};
  while (true) {
    if (stop_signal != 0) return End::signal;
    const int32_t chunk = playing_chunk.load();
    chunks_played += (chunk - last_chunk + chunk_count) % chunk_count;
    last_chunk = chunk;
    played_frames = chunks_played * chunk_frames;
    const Status now = playing_status();
    if (terminal && !(now == shown)) {
      printf("\r%s", status_text(now, song).c_str());
      fflush(stdout);
    } else if (!terminal && now.order != shown.order) {
      printf("%s\n", status_text(now, song).c_str());
      fflush(stdout);
    }
    shown = now;
    const int64_t end_frame = pass_end_frame.load();
    if (once_through && end_frame >= 0 && played_frames >= end_frame) return End::song_end;
    if (played_frames >= limit) return once_through ? End::time_limit : End::seconds;
    timespec pause{0, watch_interval_ns};
    nanosleep(&pause, nullptr);  // a signal cuts it short
  }
}

int play(const Options& options, Song* song) {
  SongPass pass{};
  const bool once_through = options.frames == 0;
  if (once_through) song_pass_track(pass, song);
  trace_rows(song, once_through ? &pass : nullptr);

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
  fflush(stdout);

  int64_t played_frames = 0;
  const End end = watch(options, *song, played_frames);
  audio_stop();
  if (isatty(STDOUT_FILENO) != 0) printf("\r%60s\r", "");

  const char* why = "";
  switch (end) {
    case End::seconds: why = ""; break;
    case End::song_end: why = ", the end of the song"; break;
    case End::time_limit: why = ", cut at the 30-minute limit"; break;
    case End::signal: why = ", interrupted"; break;
  }
  printf("played %s%s\n", duration_text_frames(played_frames).c_str(), why);
  const char* timing = getenv("XM_PLAY_TIMING");
  if (timing != nullptr && timing[0] != '\0' && strcmp(timing, "0") != 0) {
    const double budget_ms = 1000.0 * buffer_frames / sample_rate;
    printf("worst chunk render %.3f ms of a %.0f ms budget\n",
           render_worst_chunk_us.load() / 1000.0, budget_ms);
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
