// demo-kit-preview: plays a kit straight from its folder in a window of its own, with sound,
// and reads it again whenever kit.txt, the module or a picture changes, going on from the same
// song time. A kit that no longer reads is said on the terminal and in the window's title,
// and the last one that did plays on.
//
//   demo-kit-preview KIT      (demo-kit preview KIT runs it)
//
// The kit is read and its textures made on the main thread, between two frames; the sound's
// render thread only renders. The module's silent pass uses the stream, so every reading
// stops the sound, and playback starts again at the song time it had (stream_set_start_time).
#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/demo_content.h"
#include "app/frame_log.h"
#include "app/scene.h"
#include "app/time_line.h"
#include "audio/stream.h"
#include "audio/stream_start.h"
#include "audio/stream_steer.h"
#include "platform/sdl/sdl_audio.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tools/common/cli.h"
#include "tools/common/printable.h"
#include "tools/common/signals.h"
#include "tools/common/standard_streams.h"
#include "tools/kit/kit_load.h"
#include "tools/kit/preview_seek.h"
#include "tools/kit/preview_title.h"
#include "tools/kit/preview_watch.h"

namespace {

constexpr const char* program = "demo-kit preview";
constexpr int start_width = 960;
constexpr int start_height = 540;
// Ten polls a second: an edit is seen within two (it must hold still for one).
constexpr auto poll_interval = std::chrono::milliseconds(100);
// Without a vertical sync to wait for, frames are spaced by this, not drawn flat out.
constexpr auto frame_interval = std::chrono::microseconds(16667);
constexpr int32_t max_image_workers = 4;

const char help_text[] =
    "Usage: demo-kit preview KIT\n"
    "\n"
    "Plays the kit in the folder KIT in a window, with sound, and reads it again whenever\n"
    "KIT/kit.txt, the module or a picture changes (looked at ten times a second), going on\n"
    "from the same song time. A kit that no longer reads is said here and in the window's\n"
    "title, and the last one that read plays on. At its end the show starts again.\n"
    "\n"
    "Keys: space pause and resume; Left, Right a beat back or on; Home the start; 1-9, 0\n"
    "the first beat of range 1 to 10; q, Escape or closing the window stop.\n"
    "The window's title shows the beat and the song time.\n"
    "\n"
    "Exit status: 0 when stopped, 1 when the kit does not read at the start or no window\n"
    "can be opened, 2 for bad arguments. Stopped by Ctrl-C (SIGINT), SIGTERM or SIGHUP, it\n"
    "closes the sound and the window and then ends by that signal.\n";

using Clock = std::chrono::steady_clock;

struct Preview {
  std::string dir;
  std::unique_ptr<LoadedKit> kit;  // the last kit that read: the one on screen
  DemoContent content;
  SDL_Window* window;
  SDL_GLContext context;
  bool vsync;
  KitWatch watch;
  std::string error;  // why the kit last failed to read; empty while it reads
  bool paused;
  bool terminal;  // standard output is one: the status goes on one updating line
  FrameLog log;
  uint64_t frames;  // presented
  bool reload_shown;
  std::string title;
  std::string status;
};

volatile sig_atomic_t stop_signal = 0;

void request_stop(int signal_number) { stop_signal = signal_number; }

bool set(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] != '\0';
}

// A line of news, clear of the status line on a terminal.
void say(const Preview& p, FILE* stream, const std::string& text) {
  if (p.terminal) fputs("\r\033[K", stdout);
  fflush(stdout);
  fprintf(stream, "%s\n", text.c_str());
  fflush(stream);
}

// Playback of the Song from song time at_ms, paused if the viewer paused it.
void play_from(Preview& p, uint32_t at_ms) {
  audio_stop();
  stream_set_start_time(static_cast<int32_t>(at_ms));
  stream_set_start_paused(p.paused);
  const bool started = audio_start(p.content.song);
  // The kit's silent pass starts the stream too: from the start, not paused.
  stream_set_start_time(0);
  stream_set_start_paused(false);
  if (!started) say(p, stderr, std::string(program) + ": no sound: playback could not be set up");
}

Song* song_from(const LoadedKit& kit) {
  memory_stream_install();
  const MemoryStream stream{static_cast<int32_t>(kit.module.size()), 0, kit.module.data()};
  return song_create(&stream);
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int32_t image_workers() {
  const int32_t processors = SDL_GetCPUCount();
  return processors < max_image_workers ? processors : max_image_workers;
}

// A kit that did not read: said, and the one on screen plays on (the silent pass, where it ran,
// stopped its sound).
void refused(Preview& p, const std::string& error, uint32_t at_ms) {
  p.error = printable(error);
  say(p, stderr, std::string(program) + ": " + p.error + " (the last kit that read plays on)");
  if (playing_song == nullptr) play_from(p, at_ms);
}

// Reads the kit again; on success its show replaces the one on screen, at the same song time.
void reload(Preview& p) {
  const Clock::time_point start = Clock::now();
  const uint32_t at_ms = demo_song_time(p.content);
  std::string error;
  std::unique_ptr<LoadedKit> kit = kit_load(p.dir, error);
  kit_watch_read(p.watch);
  if (kit == nullptr) return refused(p, error, at_ms);
  Song* song = song_from(*kit);
  // The loader took it a moment ago: only memory can be missing.
  if (song == nullptr) return refused(p, "the module does not load", at_ms);
  song_free(p.content.song);  // stops the sound first
  p.content.song = song;
  // The new pictures' textures in place of the old; the quad and the shader program stay.
  ImagePreparation preparation{};
  scene_prepare_images(preparation, image_workers(), kit->images.data(),
                       static_cast<int32_t>(kit->images.size()));
  scene_replace_images(p.content.scene, &preparation, kit->images.data(),
                       static_cast<int32_t>(kit->images.size()));
  p.content.show = &kit->show;
  p.content.scene.screen = kit->show.screen;
  if (time_line_crossfades(*kit->show.time_line)) scene_add_crossfade(p.content.scene);
  demo_set_sound_fade(kit->show);
  p.kit = std::move(kit);
  p.error.clear();
  play_from(p, time_line_finished(*p.content.show->time_line, at_ms) ? 0 : at_ms);
  char text[160];
  snprintf(text, sizeof text, "%s: read the kit again in %.0f ms, at song time %u ms", program,
           milliseconds_since(start), at_ms);
  say(p, stdout, text);
  p.reload_shown = false;
}

// The keys: true when one asks to stop.
bool key_pressed(Preview& p, SDL_Keycode key) {
  const TimeLine& line = *p.content.show->time_line;
  const uint32_t now_ms = demo_song_time(p.content);
  int64_t target = -1;
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_q: return true;
    case SDLK_SPACE:
      p.paused = !p.paused;
      steer_post(SteerAction::pause_toggle);
      return false;
    case SDLK_LEFT: target = preview_jump_target(line, now_ms, PreviewJump::beat_back); break;
    case SDLK_RIGHT: target = preview_jump_target(line, now_ms, PreviewJump::beat_on); break;
    case SDLK_HOME: target = preview_jump_target(line, now_ms, PreviewJump::restart); break;
    default:
      if (key >= SDLK_0 && key <= SDLK_9) {
        const int32_t range = key == SDLK_0 ? 9 : key - SDLK_1;
        target = preview_jump_target(line, now_ms, PreviewJump::range, range);
      }
      break;
  }
  if (target >= 0) play_from(p, static_cast<uint32_t>(target));
  return false;
}

// Every waiting event; true once one asks to stop.
bool pump(Preview& p) {
  bool quit = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) quit = true;
    if (event.type == SDL_KEYDOWN && key_pressed(p, event.key.keysym.sym)) quit = true;
  }
  return quit || stop_signal != 0;
}

// The title and the terminal's line: the beat and the song time, or why the kit does not read.
void show_status(Preview& p, uint32_t song_time_ms) {
  const BeatPosition beat = beat_position(*p.content.show->time_line, song_time_ms);
  const uint32_t tenths = song_time_ms / 100;
  char where[96];
  snprintf(where, sizeof where, "beat %d, %u:%02u.%u%s", beat.beat, tenths / 600, tenths / 10 % 60,
           tenths % 10, p.paused ? ", paused" : "");
  const std::string title =
      p.kit->description.title + " — " + (p.error.empty() ? where : "error: " + p.error);
  if (title != p.title) {
    preview_title_set(p.window, title);
    p.title = title;
  }
  if (p.terminal && where != p.status) {
    printf("\r%s%s\033[K", where, p.error.empty() ? "" : "  (the kit does not read)");
    fflush(stdout);
    p.status = where;
  }
}

// The scene draws the kit's screen in the window's drawable, whatever its shape now.
void follow_window(Preview& p) {
  int w = 0;
  int h = 0;
  SDL_GL_GetDrawableSize(p.window, &w, &h);
  p.content.scene.drawable_width = w;
  p.content.scene.drawable_height = h;
}

void frame(Preview& p) {
  uint32_t song_time_ms = demo_song_time(p.content);
  // At its end the show starts again: a preview is watched while it is edited.
  if (time_line_finished(*p.content.show->time_line, song_time_ms)) {
    play_from(p, 0);
    song_time_ms = demo_song_time(p.content);
  }
  const uint32_t position_bytes = device_position_bytes.load(std::memory_order_relaxed);
  follow_window(p);
  demo_draw(p.content, song_time_ms);
  SDL_GL_SwapWindow(p.window);
  ++p.frames;
  frame_log_presented(p.log, song_time_ms, position_bytes);
  if (!p.reload_shown) {
    // The frame log's line of this number is the first frame of the kit read again.
    char text[96];
    snprintf(text, sizeof text, "%s: the kit read again is on screen from frame %llu", program,
             static_cast<unsigned long long>(p.frames));
    say(p, stdout, text);
    p.reload_shown = true;
  }
  show_status(p, song_time_ms);
}

// The window, its GL context and the first kit's show; false after saying why not.
bool open(Preview& p) {
  // Without a display SDL would pick its offscreen driver and play unseen.
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
    fprintf(stderr, "%s: no display: DISPLAY is not set, nor WAYLAND_DISPLAY or SDL_VIDEODRIVER\n",
            program);
    return false;
  }
  // The signals are the tool's own (below): stopped by one, it dies of it once the sound and
  // the window are closed.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "%s: no window: %s\n", program, SDL_GetError());
    return false;
  }
  // Loaded once for the whole process, as the demo does: unloaded with the window, the GL
  // driver would take memory it keeps to the end with it.
  SDL_GL_LoadLibrary(nullptr);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  p.window = SDL_CreateWindow(p.kit->description.title.c_str(), SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, start_width, start_height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  p.context = p.window == nullptr ? nullptr : SDL_GL_CreateContext(p.window);
  if (p.context == nullptr || SDL_GL_MakeCurrent(p.window, p.context) != 0) {
    fprintf(stderr, "%s: no OpenGL window: %s\n", program, SDL_GetError());
    return false;
  }
  p.vsync = SDL_GL_SetSwapInterval(1) == 0;

  sdl_audio_install();
  p.content.show = &p.kit->show;
  scene_prepare_images(p.content.images, image_workers(), p.kit->images.data(),
                       static_cast<int32_t>(p.kit->images.size()));
  int w = 0;
  int h = 0;
  SDL_GL_GetDrawableSize(p.window, &w, &h);
  if (const char* problem = demo_load(p.content, w, h, SDL_GL_GetProcAddress)) {
    fprintf(stderr, "%s: OpenGL cannot draw: %s\n", program, problem);
    scene_drop_images(p.content.images);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  standard_streams_guard();
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    fputs(help_text, stdout);
    return standard_output_finish(program);
  }
  if (argc != 2) {
    cli_usage_error(program, argc < 2 ? "no kit given" : "one kit only", nullptr);
    return exit_usage;
  }
  Preview p{};
  p.dir = argv[1];
  signals_catch({SIGINT, SIGTERM, SIGHUP}, request_stop);
  // Watched from before the first reading: an edit made during it is read next.
  p.watch = kit_watch_begin(p.dir);
  std::string error;
  p.kit = kit_load(p.dir, error);
  if (p.kit == nullptr) {
    fprintf(stderr, "%s: %s\n", program, printable(error).c_str());
    return exit_failure;
  }
  p.terminal = isatty(STDOUT_FILENO) != 0;
  p.reload_shown = true;
  if (!open(p)) return exit_failure;
  p.log = frame_log_open();
  if (!steering_enable()) {
    fprintf(stderr, "%s: out of memory\n", program);
    return exit_failure;
  }
  play_from(p, 0);
  printf("%s: playing %s; space pause, Left/Right a beat, Home the start, 1-9 0 a range, q stop\n",
         program, printable(p.dir).c_str());
  fflush(stdout);

  Clock::time_point next_poll = Clock::now() + poll_interval;
  Clock::time_point next_frame = Clock::now();
  while (!pump(p)) {
    if (Clock::now() >= next_poll) {
      if (kit_watch_poll(p.watch)) reload(p);
      next_poll = Clock::now() + poll_interval;
    }
    frame(p);
    if (!p.vsync) {
      next_frame += frame_interval;
      const Clock::time_point now = Clock::now();
      if (next_frame > now) {
        SDL_Delay(static_cast<Uint32>(
            std::chrono::duration_cast<std::chrono::milliseconds>(next_frame - now).count()));
      } else {
        next_frame = now;
      }
    }
  }
  if (p.terminal) printf("\r\033[K");
  audio_stop();
  steering_disable();
  demo_unload(p.content);
  frame_log_close(p.log);
  // SDL itself stays up, with the GL library, until the process ends.
  SDL_GL_MakeCurrent(p.window, nullptr);
  SDL_GL_DeleteContext(p.context);
  SDL_DestroyWindow(p.window);
  const int status = standard_output_finish(program);
  if (stop_signal != 0) signals_die(stop_signal);
  return status;
}
