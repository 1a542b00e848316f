// demo-capture: renders the demo offline, frame by frame, to a video file with its sound.
// It hosts the demo as the native loop does, through the driver's shared start-up and
// drawing (app/demo.h), but in an offscreen GL context and with a clock and a sound of its
// own: it renders the sound chunk by chunk as the demo's audio stream does, and draws for
// each video frame what the demo shows while that moment of the sound plays (frame_clock.h). The
// raw frames and samples are the same bytes on every run; ffmpeg encodes them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demo.h"
#include "app/time_line.h"
#include "audio/sample_rate.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "platform/egl/offscreen_gl.h"
#include "player/song.h"
#include "render/gl_entry_points.h"
#include "tools/common/cli.h"
#include "tools/demo-capture/frame_clock.h"

extern char** environ;

namespace {

constexpr const char* program = "demo-capture";
constexpr int32_t min_fps = 30;
constexpr int32_t max_fps = 240;
constexpr int32_t min_size = 16;
constexpr int32_t max_width = 7680;
constexpr int32_t max_height = 4320;
constexpr double max_seconds = 3600.0;
// The song time reaches the end after about a minute; this only guards against a song
// time that never gets there.
constexpr int64_t max_sound_seconds = int64_t{30} * 60;
constexpr int bytes_per_audio_frame = 4;
// The largest pipe an unprivileged process may ask for by default.
constexpr int pipe_bytes = 1 << 20;
// At least 3 Mbit/s at 720p: stills compress so well that an average-rate target alone
// would stay far below, so the rate is held up with filler.
constexpr const char* video_bitrate = "6M";
constexpr const char* audio_bitrate = "192k";

const char help_text[] =
    "Usage: demo-capture -o OUT.mp4 [--fps N] [--size WxH] [--seconds S]\n"
    "       demo-capture --raw DIR [--fps N] [--size WxH] [--seconds S]\n"
    "       demo-capture --raw DIR --at-song-time MS[,MS...] [--size WxH]\n"
    "       demo-capture --help\n"
    "\n"
    "Renders the demo offline to a video file with its sound, the same on every run: the\n"
    "demo's own start-up (module, 23 textures, shader, quad) in an offscreen OpenGL context\n"
    "(EGL on Mesa's surfaceless platform: no display needed), the sound rendered chunk by\n"
    "chunk as the demo's audio stream renders it, and for each video frame the picture the\n"
    "demo shows while that moment of the sound plays. The capture ends with the frame whose\n"
    "song time reaches 58,000 ms, which the demo presents last.\n"
    "\n"
    "Options:\n"
    "  -o OUT.mp4          encode with ffmpeg to an MP4 file: H.264 (yuv420p, 6 Mbit/s) and\n"
    "                      AAC (192 kbit/s, 44,100 Hz stereo); the file appears only once it\n"
    "                      is complete, and an existing file is replaced\n"
    "  --raw DIR           write what would be encoded instead, without ffmpeg: DIR/video.rgb\n"
    "                      (the frames one after another, 8-bit RGB, top row first),\n"
    "                      DIR/audio.s16le (16-bit little-endian stereo at 44,100 Hz) and\n"
    "                      DIR/frames.tsv (per frame: its time, the chunk playing, the song\n"
    "                      time, the image and the flash level); DIR is made if need be\n"
    "  --fps N             video frames a second, a whole number from 30 to 240 (default 60)\n"
    "  --size WxH          the frame size, even numbers from 16x16 to 7680x4320 (default\n"
    "                      1280x720)\n"
    "  --seconds S         stop after S seconds of video (a number above 0), or earlier at\n"
    "                      the end of the demo\n"
    "  --at-song-time LIST with --raw: only the frames the demo draws at these song times\n"
    "                      (milliseconds, separated by commas), in that order, and no sound\n"
    "  -h, --help          show this text\n"
    "\n"
    "Video frame k is shown at k / N seconds and has the song time of the chunk the sound\n"
    "device plays then: the song time at the end of chunk floor(k / N x 44,100 / 884).\n"
    "The shader's compile and link logs go to standard output, as the demo prints them. A\n"
    "progress bar is shown on standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 on success, 1 when OpenGL cannot start, ffmpeg is missing or fails, or\n"
    "the output cannot be written, 2 for bad arguments.\n";

void usage_error(const char* message, const char* detail = nullptr) {
  cli_usage_error(program, message, detail);
}

struct Options {
  const char* output = nullptr;   // -o
  const char* raw_dir = nullptr;  // --raw
  int32_t fps = 60;
  int32_t width = 1280;
  int32_t height = 720;
  double seconds = 0.0;  // 0: up to the end of the demo
  std::vector<uint32_t> song_times;
  bool at_song_times = false;
  bool help = false;
};

bool parse_int(const char* text, long low, long high, int32_t& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

bool parse_size(const char* text, int32_t& width, int32_t& height) {
  const char* x = strchr(text, 'x');
  if (x == nullptr) return false;
  const std::string w(text, x);
  return parse_int(w.c_str(), min_size, max_width, width) &&
         parse_int(x + 1, min_size, max_height, height) && width % 2 == 0 && height % 2 == 0;
}

bool parse_song_times(const char* text, std::vector<uint32_t>& times) {
  std::string rest = text;
  size_t at = 0;
  while (true) {
    const size_t comma = rest.find(',', at);
    const std::string item = rest.substr(at, comma == std::string::npos ? comma : comma - at);
    if (item.empty() || item[0] < '0' || item[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(item.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) return false;
    times.push_back(static_cast<uint32_t>(value));
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

// Returns exit_ok, or exit_usage after saying what is wrong.
int parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      options.help = true;
      return exit_ok;
    }
    const bool takes_value = strcmp(arg, "-o") == 0 || strcmp(arg, "--raw") == 0 ||
                             strcmp(arg, "--fps") == 0 || strcmp(arg, "--size") == 0 ||
                             strcmp(arg, "--seconds") == 0 || strcmp(arg, "--at-song-time") == 0;
    if (!takes_value) {
      usage_error(arg[0] == '-' ? "unknown option" : "unexpected argument", arg);
      return exit_usage;
    }
    if (i + 1 >= argc) {
      usage_error("a value is missing after", arg);
      return exit_usage;
    }
    const char* value = argv[++i];
    if (strcmp(arg, "-o") == 0) {
      options.output = value;
    } else if (strcmp(arg, "--raw") == 0) {
      options.raw_dir = value;
    } else if (strcmp(arg, "--fps") == 0) {
      if (!parse_int(value, min_fps, max_fps, options.fps)) {
        usage_error("--fps takes a whole number from 30 to 240, not", value);
        return exit_usage;
      }
    } else if (strcmp(arg, "--size") == 0) {
      if (!parse_size(value, options.width, options.height)) {
        usage_error("--size takes WxH with even numbers from 16x16 to 7680x4320, not", value);
        return exit_usage;
      }
    } else if (strcmp(arg, "--seconds") == 0) {
      if (!cli_parse_seconds(value, max_seconds, options.seconds)) {
        usage_error("--seconds takes a number above 0 and at most 3600, not", value);
        return exit_usage;
      }
    } else {
      if (!parse_song_times(value, options.song_times)) {
        usage_error("--at-song-time takes milliseconds separated by commas, not", value);
        return exit_usage;
      }
      options.at_song_times = true;
    }
  }
  if ((options.output == nullptr) == (options.raw_dir == nullptr)) {
    usage_error(options.output == nullptr ? "no output given (-o OUT.mp4 or --raw DIR)"
                                          : "-o and --raw cannot be given together");
    return exit_usage;
  }
  if ((options.output != nullptr && options.output[0] == '\0') ||
      (options.raw_dir != nullptr && options.raw_dir[0] == '\0')) {
    usage_error("the output name is empty");
    return exit_usage;
  }
  if (options.at_song_times && options.raw_dir == nullptr) {
    usage_error("--at-song-time needs --raw DIR");
    return exit_usage;
  }
  if (options.at_song_times && options.seconds > 0.0) {
    usage_error("--at-song-time and --seconds cannot be given together");
    return exit_usage;
  }
  return exit_ok;
}

// Output files are written under temporary names beside their final ones and renamed once
// complete; these are removed, and the encoder stopped, should the tool be interrupted.
constexpr int temp_slots = 3;
char temp_paths[temp_slots][4096];
volatile sig_atomic_t temp_active[temp_slots];
volatile pid_t encoder_pid = 0;

void remove_temps_and_exit(int signal_number) {
  if (encoder_pid > 0) kill(encoder_pid, SIGKILL);
  for (int slot = 0; slot < temp_slots; ++slot) {
    if (temp_active[slot] != 0) unlink(temp_paths[slot]);
  }
  _exit(128 + signal_number);
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_temps_and_exit;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  // A failed write to the encoder is reported like any other.
  signal(SIGPIPE, SIG_IGN);
}

struct OutputFile {
  int slot;
  std::string path;  // the final name
  int fd = -1;
};

bool temp_open(OutputFile& out) {
  struct stat info {};
  if (stat(out.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    fprintf(stderr, "%s: cannot write '%s': it is a directory\n", program, out.path.c_str());
    return false;
  }
  char* temp = temp_paths[out.slot];
  const int written = snprintf(temp, sizeof temp_paths[0], "%s.tmp-XXXXXX", out.path.c_str());
  if (written < 0 || static_cast<size_t>(written) >= sizeof temp_paths[0]) {
    fprintf(stderr, "%s: cannot write '%s': the name is too long\n", program, out.path.c_str());
    return false;
  }
  out.fd = mkstemp(temp);
  if (out.fd < 0) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.path.c_str(), strerror(errno));
    return false;
  }
  temp_active[out.slot] = 1;
  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(out.fd, 0666 & ~mask);
  return true;
}

void temp_discard(OutputFile& out) {
  if (out.fd >= 0) close(out.fd);
  out.fd = -1;
  if (temp_active[out.slot] != 0) unlink(temp_paths[out.slot]);
  temp_active[out.slot] = 0;
}

// Closes the file and gives it its final name.
bool temp_commit(OutputFile& out) {
  const bool closed = out.fd < 0 || close(out.fd) == 0;
  out.fd = -1;
  if (!closed || rename(temp_paths[out.slot], out.path.c_str()) != 0) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.path.c_str(), strerror(errno));
    temp_discard(out);
    return false;
  }
  temp_active[out.slot] = 0;
  return true;
}

bool write_all(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// The executable's path through PATH, or empty.
std::string find_program(const char* name) {
  const char* path = getenv("PATH");
  if (path == nullptr) return "";
  for (const char* dir = path;; ++dir) {
    const char* colon = strchr(dir, ':');
    const int length = static_cast<int>(colon == nullptr ? strlen(dir) : colon - dir);
    char candidate[4096];
    // An empty entry is the current directory.
    const int written = length == 0
                            ? snprintf(candidate, sizeof candidate, "./%s", name)
                            : snprintf(candidate, sizeof candidate, "%.*s/%s", length, dir, name);
    struct stat info {};
    if (written > 0 && static_cast<size_t>(written) < sizeof candidate &&
        stat(candidate, &info) == 0 && S_ISREG(info.st_mode) && access(candidate, X_OK) == 0) {
      return candidate;
    }
    if (colon == nullptr) return "";
    dir = colon;
  }
}

// m:ss.mmm
std::string format_ms(int64_t ms) {
  char text[32];
  snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
           static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

void show_progress(int64_t done, int64_t total, uint32_t song_time_ms) {
  constexpr int width = 30;
  const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const int filled = static_cast<int>(fraction * width);
  fprintf(stderr, "\r[%.*s%.*s] %3d%% frame %lld/%lld, song time %s", filled,
          "##############################", width - filled, "..............................",
          static_cast<int>(fraction * 100), static_cast<long long>(done),
          static_cast<long long>(total), format_ms(song_time_ms).c_str());
  fflush(stderr);
}

void clear_progress() {
  fprintf(stderr, "\r%78s\r", "");
  fflush(stderr);
}

// One video frame: when it is shown and which song time the frame loop reads then.
struct FramePlan {
  int64_t chunk;  // the overall chunk playing; -1 for a frame asked for by song time
  uint32_t song_time_ms;
};

// Renders the sound as the audio stream does, from the advance fill of the whole buffer on,
// writing it to audio_fd as far as the video reaches, and lists the video frames: from
// frame 0 to the one whose song time reaches the end (or the frame limit).
bool plan_capture(Song* song, int32_t fps, int64_t frame_limit, int audio_fd,
                  std::vector<FramePlan>& frames, int64_t& audio_frames) {
  if (!audio_start_offline(song)) {
    fprintf(stderr, "%s: cannot set up the sound rendering\n", program);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(chunk_frames) * bytes_per_audio_frame);
  const int64_t max_chunks = max_sound_seconds * sample_rate / chunk_frames;
  int64_t audio_needed = -1;  // known once the last video frame is
  audio_frames = 0;
  int64_t frame = 0;
  for (int64_t chunk = 0; chunk < max_chunks; ++chunk) {
    // The first chunk_count chunks are in the buffer already; each later one goes into the
    // slot the device has just left, as the render thread renders it.
    if (chunk >= chunk_count) render_chunk();
    const int32_t slot = static_cast<int32_t>(chunk % chunk_count);
    const uint32_t song_time = static_cast<uint32_t>(position_entry_load(position_table[slot]));
    while (audio_needed < 0 && frame_chunk(frame, fps, chunk_frames) == chunk) {
      frames.push_back({chunk, song_time});
      ++frame;
      if (time_line_finished(song_time) || frame == frame_limit) {
        audio_needed = frames_audio_length(frame, fps);
      }
    }
    int64_t count = chunk_frames;
    if (audio_needed >= 0) count = std::min(count, audio_needed - audio_frames);
    const int16_t* pcm = pcm_buffer + static_cast<size_t>(slot) * chunk_frames * 2;
    for (int64_t i = 0; i < count * 2; ++i) {
      const uint16_t value = static_cast<uint16_t>(pcm[i]);
      bytes[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(value);
      bytes[static_cast<size_t>(i) * 2 + 1] = static_cast<uint8_t>(value >> 8);
    }
    if (!write_all(audio_fd, bytes.data(), static_cast<size_t>(count) * bytes_per_audio_frame)) {
      fprintf(stderr, "%s: cannot write the sound: %s\n", program, strerror(errno));
      audio_stop();
      return false;
    }
    audio_frames += count;
    if (audio_needed >= 0 && audio_frames >= audio_needed) {
      audio_stop();
      return true;
    }
  }
  audio_stop();
  fprintf(stderr, "%s: the song time never reached the end of the demo\n", program);
  return false;
}

// The demo as this tool hosts it: an offscreen context where the demo has its window, and
// the sound rendered here rather than played.
struct CaptureDemo {
  OffscreenGl gl;
  Demo app;
};

bool capture_start(CaptureDemo& demo, int32_t width, int32_t height) {
  demo = CaptureDemo{};
  if (const char* problem = offscreen_gl_create(demo.gl, width, height)) {
    fprintf(stderr, "%s: OpenGL cannot start: %s\n", program, problem);
    return false;
  }
  if (const char* problem = demo_load(demo.app, width, height, offscreen_gl_proc_address)) {
    fprintf(stderr, "%s: OpenGL cannot start: %s\n", program, problem);
    return false;
  }
  if (demo.app.song == nullptr) {
    fprintf(stderr, "%s: the demo's module does not load\n", program);
    return false;
  }
  return true;
}

void capture_release(CaptureDemo& demo) {
  demo_unload(demo.app);
  offscreen_gl_destroy(demo.gl);
  demo = CaptureDemo{};
}

// Draws the frame the demo shows at this song time and reads it back as RGB, top row
// first; readback is the room for GL's rows.
void draw_frame(const CaptureDemo& demo, uint32_t song_time_ms, std::vector<uint8_t>& readback,
                std::vector<uint8_t>& rgb) {
  demo_draw(demo.app, song_time_ms);
  const size_t row_bytes = static_cast<size_t>(demo.gl.width) * 3;
  const size_t height = static_cast<size_t>(demo.gl.height);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, demo.gl.width, demo.gl.height, GL_RGB, GL_UNSIGNED_BYTE, readback.data());
  // GL's rows run bottom-up.
  for (size_t row = 0; row < height; ++row) {
    memcpy(&rgb[row * row_bytes], &readback[(height - 1 - row) * row_bytes], row_bytes);
  }
}

// Draws every planned frame and writes it to fd.
bool write_frames(const CaptureDemo& demo, const std::vector<FramePlan>& frames, int fd,
                  const char* destination) {
  const size_t pixels = static_cast<size_t>(demo.gl.width) * static_cast<size_t>(demo.gl.height);
  std::vector<uint8_t> readback(pixels * 3);
  std::vector<uint8_t> rgb(pixels * 3);
  const bool progress = isatty(STDERR_FILENO) != 0;
  const int64_t total = static_cast<int64_t>(frames.size());
  for (int64_t i = 0; i < total; ++i) {
    draw_frame(demo, frames[i].song_time_ms, readback, rgb);
    if (!write_all(fd, rgb.data(), rgb.size())) {
      if (progress) clear_progress();
      fprintf(stderr, "%s: cannot write the frames to %s: %s\n", program, destination,
              strerror(errno));
      return false;
    }
    if (progress && (i % 30 == 0 || i + 1 == total)) {
      show_progress(i + 1, total, frames[i].song_time_ms);
    }
  }
  if (progress) clear_progress();
  return true;
}

// One line per frame, tab-separated.
std::string frames_table(const std::vector<FramePlan>& frames, int32_t fps) {
  std::string text = "frame\tshown_ms\tchunk\tsong_time_ms\timage\tflash_level\n";
  char line[160];
  for (size_t k = 0; k < frames.size(); ++k) {
    const FramePlan& f = frames[k];
    const FrameChoice choice = frame_choice(f.song_time_ms);
    if (f.chunk < 0) {
      snprintf(line, sizeof line, "%zu\t-\t-\t%u\t%d\t%.6f\n", k, f.song_time_ms,
               choice.image_index, static_cast<double>(choice.flash_level));
    } else {
      snprintf(line, sizeof line, "%zu\t%.3f\t%lld\t%u\t%d\t%.6f\n", k,
               static_cast<double>(k) * 1000.0 / fps, static_cast<long long>(f.chunk),
               f.song_time_ms, choice.image_index, static_cast<double>(choice.flash_level));
    }
    text += line;
  }
  return text;
}

int64_t frame_limit_of(const Options& options) {
  if (options.seconds <= 0.0) return 0;
  // Frames shown before S seconds; a whole number of frames is not rounded up by the
  // product's last bit.
  const double frames = options.seconds * options.fps;
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(frames - 1e-9)));
}

struct Elapsed {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

void print_summary(const std::vector<FramePlan>& frames, int32_t fps, const Elapsed& elapsed) {
  const int64_t count = static_cast<int64_t>(frames.size());
  const int64_t length_ms = count * 1000 / fps;
  printf("length %s: %lld frames at %d fps; the last frame shows song time %u ms\n",
         format_ms(length_ms).c_str(), static_cast<long long>(count), fps,
         frames.empty() ? 0u : frames.back().song_time_ms);
  printf("captured in %.1f s (%.2f x the video's length)\n", elapsed.seconds(),
         length_ms > 0 ? elapsed.seconds() * 1000.0 / static_cast<double>(length_ms) : 0.0);
}

int capture_raw(const Options& options, CaptureDemo& demo) {
  const std::string dir = options.raw_dir;
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    fprintf(stderr, "%s: cannot make '%s': %s\n", program, dir.c_str(), strerror(errno));
    return exit_failure;
  }
  Elapsed elapsed;
  OutputFile video{0, dir + "/video.rgb"};
  OutputFile audio{1, dir + "/audio.s16le"};
  OutputFile table{2, dir + "/frames.tsv"};
  std::vector<FramePlan> frames;
  int64_t audio_frames = 0;
  bool ok = temp_open(video) && temp_open(table);
  if (ok && options.at_song_times) {
    for (uint32_t ms : options.song_times) frames.push_back({-1, ms});
  } else if (ok) {
    ok = temp_open(audio) && plan_capture(demo.app.song, options.fps, frame_limit_of(options),
                                          audio.fd, frames, audio_frames);
  }
  ok = ok && write_frames(demo, frames, video.fd, video.path.c_str());
  const std::string text = frames_table(frames, options.fps);
  if (ok && !write_all(table.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, table.path.c_str(), strerror(errno));
    ok = false;
  }
  ok = ok && temp_commit(video) && temp_commit(table) && (audio.fd < 0 || temp_commit(audio));
  if (!ok) {
    temp_discard(video);
    temp_discard(audio);
    temp_discard(table);
    return exit_failure;
  }
  printf("wrote %s: %zu frames of %dx%d RGB\n", video.path.c_str(), frames.size(), demo.gl.width,
         demo.gl.height);
  if (!options.at_song_times) {
    printf("wrote %s: %lld frames of 16-bit stereo at %d Hz\n", audio.path.c_str(),
           static_cast<long long>(audio_frames), sample_rate);
  }
  printf("wrote %s\n", table.path.c_str());
  if (!options.at_song_times) print_summary(frames, options.fps, elapsed);
  return exit_ok;
}

// ffmpeg reading the frames from its standard input and the sound from a file.
pid_t encoder_start(const std::string& ffmpeg, const Options& options, const char* audio_path,
                    const char* video_path, int& frames_fd) {
  const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
  const std::string fps = std::to_string(options.fps);
  const std::string rate = std::to_string(sample_rate);
  const char* argv[] = {ffmpeg.c_str(), "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                        // The frames, as drawn.
                        "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size.c_str(),
                        "-framerate", fps.c_str(), "-i", "pipe:0",
                        // The sound, as rendered.
                        "-f", "s16le", "-ar", rate.c_str(), "-ac", "2", "-i", audio_path, "-map",
                        "0:v:0", "-map", "1:a:0",
                        // HD players take BT.709 colours; say so in the file too.
                        "-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
                        "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                        // At this rate a slower preset gains nothing visible on stills (the
                        // same PSNR within 0.1 dB) and takes twice as long.
                        "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v",
                        video_bitrate, "-minrate", video_bitrate, "-maxrate", video_bitrate,
                        "-bufsize", video_bitrate, "-x264-params", "nal-hrd=cbr", "-c:a", "aac",
                        "-b:a", audio_bitrate,
                        // Playable while it downloads.
                        "-movflags", "+faststart", "-f", "mp4", video_path, nullptr};
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    fprintf(stderr, "%s: cannot make a pipe to ffmpeg: %s\n", program, strerror(errno));
    return -1;
  }
  // A frame is megabytes: a larger pipe takes it in fewer hand-overs. Where the system
  // refuses, the default size only costs time.
  fcntl(ends[1], F_SETPIPE_SZ, pipe_bytes);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, ffmpeg.c_str(), &actions, &attributes,
                                 const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[0]);
  if (failed != 0) {
    fprintf(stderr, "%s: cannot run '%s': %s\n", program, ffmpeg.c_str(), strerror(failed));
    close(ends[1]);
    return -1;
  }
  encoder_pid = pid;
  frames_fd = ends[1];
  return pid;
}

// ffmpeg's exit: 0 when it succeeded.
int encoder_wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  encoder_pid = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int capture_video(const Options& options, CaptureDemo& demo, const std::string& ffmpeg) {
  Elapsed elapsed;
  OutputFile video{0, options.output};
  OutputFile audio{1, std::string(options.output) + ".pcm"};
  std::vector<FramePlan> frames;
  int64_t audio_frames = 0;
  if (!temp_open(video) || !temp_open(audio) ||
      !plan_capture(demo.app.song, options.fps, frame_limit_of(options), audio.fd, frames,
                    audio_frames)) {
    temp_discard(video);
    temp_discard(audio);
    return exit_failure;
  }
  // ffmpeg writes the video itself, under the temporary name.
  close(video.fd);
  video.fd = -1;
  int frames_fd = -1;
  const pid_t pid =
      encoder_start(ffmpeg, options, temp_paths[audio.slot], temp_paths[video.slot], frames_fd);
  if (pid < 0) {
    temp_discard(video);
    temp_discard(audio);
    return exit_failure;
  }
  bool ok = write_frames(demo, frames, frames_fd, "ffmpeg");
  close(frames_fd);
  if (!ok) kill(pid, SIGTERM);
  const int encoder_exit = encoder_wait(pid);
  if (ok && encoder_exit != 0) {
    fprintf(stderr, "%s: ffmpeg failed (exit status %d); nothing was written\n", program,
            encoder_exit);
    ok = false;
  }
  temp_discard(audio);
  if (!ok || !temp_commit(video)) {
    temp_discard(video);
    return exit_failure;
  }
  printf("wrote %s: H.264 %dx%d at %d fps, AAC %d Hz stereo\n", video.path.c_str(), options.width,
         options.height, options.fps, sample_rate);
  print_summary(frames, options.fps, elapsed);
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = parse_options(argc, argv, options);
  if (parsed != exit_ok) return parsed;
  if (options.help) {
    fputs(help_text, stdout);
    return exit_ok;
  }

  std::string ffmpeg;
  if (options.output != nullptr) {
    ffmpeg = find_program("ffmpeg");
    if (ffmpeg.empty()) {
      fprintf(stderr,
              "%s: ffmpeg is not installed (not found on PATH); it encodes the video. Install "
              "Debian's ffmpeg package (scripts/install-deps does), or use --raw DIR\n",
              program);
      return exit_failure;
    }
  }
  install_signal_handlers();

  CaptureDemo demo;
  if (!capture_start(demo, options.width, options.height)) {
    capture_release(demo);
    return exit_failure;
  }
  const int result =
      options.output != nullptr ? capture_video(options, demo, ffmpeg) : capture_raw(options, demo);
  capture_release(demo);
  return result;
}
