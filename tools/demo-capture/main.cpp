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
#include "tools/common/duration.h"
#include "tools/common/output_file.h"
#include "tools/common/progress.h"
#include "tools/demo-capture/frame_clock.h"
#include "tools/demo-capture/frame_pipeline.h"
#include "tools/demo-capture/options.h"

extern char** environ;

namespace {

constexpr const char* program = "demo-capture";
// The song time reaches the end after about a minute; this only guards against a song
// time that never gets there.
constexpr int64_t max_sound_seconds = int64_t{30} * 60;
constexpr int bytes_per_audio_frame = 4;
// The largest pipe an unprivileged process may ask for by default.
constexpr int pipe_bytes = 1 << 20;
// At least 3 Mbit/s at 720p: stills compress so well that an average-rate target alone
// would stay far below, so the rate is held up with filler.
constexpr const char* video_quality = "18";
constexpr const char* audio_bitrate = "192k";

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
    if (!output_write_fd(audio_fd, bytes.data(),
                         static_cast<size_t>(count) * bytes_per_audio_frame)) {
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

// Draws every planned frame and writes it to fd, the read-back and the writing of each
// frame overlapping the drawing of the next ones.
bool write_frames(const CaptureDemo& demo, const std::vector<FramePlan>& frames, int fd,
                  const char* destination) {
  const bool progress = progress_wanted();
  const int64_t total = static_cast<int64_t>(frames.size());
  FramePipelineJob job{};
  job.width = demo.gl.width;
  job.height = demo.gl.height;
  job.frame_count = total;
  job.draw = [&](int64_t i) { demo_draw(demo.app, frames[i].song_time_ms); };
  job.write = [fd](const uint8_t* bytes, size_t length) {
    return output_write_fd(fd, bytes, length);
  };
  if (progress) {
    job.drawn = [&](int64_t i) {
      if (i % 30 != 0 && i + 1 != total) return;
      char detail[96];
      snprintf(detail, sizeof detail, "frame %lld/%lld, song time %s",
               static_cast<long long>(i + 1), static_cast<long long>(total),
               duration_text_ms(frames[i].song_time_ms).c_str());
      progress_show(static_cast<double>(i + 1) / static_cast<double>(total), detail);
    };
  }
  const bool ok = frame_pipeline_run(job);
  if (progress) progress_clear();
  if (!ok) {
    fprintf(stderr, "%s: cannot write the frames to %s: %s\n", program, destination,
            strerror(errno));
  }
  return ok;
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

int64_t frame_limit_of(const CaptureOptions& options) {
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
         duration_text_ms(length_ms).c_str(), static_cast<long long>(count), fps,
         frames.empty() ? 0u : frames.back().song_time_ms);
  printf("captured in %.1f s (%.2f x the video's length)\n", elapsed.seconds(),
         length_ms > 0 ? elapsed.seconds() * 1000.0 / static_cast<double>(length_ms) : 0.0);
}

// Removes what a failed capture wrote, and DIR too when the capture made it.
int raw_failed(const std::string& dir, bool made, OutputFile* outputs, int count) {
  for (int i = 0; i < count; ++i) output_discard(outputs[i]);
  output_dir_remove(dir, made);
  return exit_failure;
}

int capture_raw(const CaptureOptions& options, CaptureDemo& demo) {
  const std::string dir = options.raw_dir;
  bool made = false;
  if (!output_dir_make(program, dir, made)) return exit_failure;
  Elapsed elapsed;
  // video, sound, frame table
  OutputFile outputs[3];
  OutputFile& video = outputs[0];
  OutputFile& audio = outputs[1];
  OutputFile& table = outputs[2];
  const std::string video_path = dir + "/video.rgb";
  const std::string audio_path = dir + "/audio.s16le";
  const std::string table_path = dir + "/frames.tsv";
  std::vector<FramePlan> frames;
  int64_t audio_frames = 0;
  bool ok = output_open(program, video_path.c_str(), video) &&
            output_open(program, table_path.c_str(), table);
  if (ok && options.at_song_times) {
    for (uint32_t ms : options.song_times) frames.push_back({-1, ms});
  } else if (ok) {
    ok = output_open(program, audio_path.c_str(), audio) &&
         plan_capture(demo.app.song, options.fps, frame_limit_of(options), audio.fd, frames,
                      audio_frames);
  }
  ok = ok && write_frames(demo, frames, video.fd, video.name.c_str());
  const std::string text = frames_table(frames, options.fps);
  if (ok && !output_write(table, text.data(), text.size())) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, table.name.c_str(), strerror(errno));
    ok = false;
  }
  ok = ok && output_commit(program, video) && output_commit(program, table) &&
       (audio.fd < 0 || output_commit(program, audio));
  if (!ok) return raw_failed(dir, made, outputs, 3);
  output_dir_keep();
  printf("wrote %s: %zu frames of %dx%d RGB\n", video.name.c_str(), frames.size(), demo.gl.width,
         demo.gl.height);
  if (!options.at_song_times) {
    printf("wrote %s: %lld frames of 16-bit stereo at %d Hz\n", audio.name.c_str(),
           static_cast<long long>(audio_frames), sample_rate);
  }
  printf("wrote %s\n", table.name.c_str());
  if (!options.at_song_times) print_summary(frames, options.fps, elapsed);
  return exit_ok;
}

// ffmpeg reading the frames from its standard input and the sound from a file.
pid_t encoder_start(const std::string& ffmpeg, const CaptureOptions& options,
                    const char* audio_path, const char* video_path, int& frames_fd) {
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
                        // Constant quality rather than a constant rate: on still images a
                        // fixed rate is half filler. CRF 18 is visually lossless on the flashes
                        // and the text (PSNR-Y 49.5 dB on average, 45 dB in the worst frame) at
                        // about 1.3 Mbit/s; the slow preset gives 1.2 dB more than veryfast for
                        // 4% more bytes and still encodes about as fast as the frames are drawn.
                        "-c:v", "libx264", "-preset", "slow", "-crf", video_quality, "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-b:a", audio_bitrate,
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
  output_child(pid);
  frames_fd = ends[1];
  return pid;
}

// ffmpeg's exit: 0 when it succeeded.
int encoder_wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  output_child(0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Where ffmpeg writes the video and the sound it reads: temporaries beside a regular
// output; for a device or FIFO, scratch files in the temporary directory, since the MP4 is
// finished by seeking back into it.
bool open_scratch(const OutputFile& video, const char* suffix, OutputFile& scratch) {
  if (video.kind == OutputKind::renamed) {
    return output_open(program, (video.target + suffix).c_str(), scratch);
  }
  const char* dir = getenv("TMPDIR");
  return output_open_scratch(program, dir != nullptr && dir[0] != '\0' ? dir : "/tmp",
                             (std::string(program) + suffix).c_str(), scratch);
}

// Copies the finished file into the output, for outputs that are not renamed into place.
bool copy_into(const OutputFile& from, OutputFile& to) {
  const int fd = open(output_writing_path(from), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> block(1 << 20);
  bool ok = true;
  while (ok) {
    const ssize_t got = read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = output_write(to, block.data(), static_cast<size_t>(got));
  }
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
}

int capture_video(const CaptureOptions& options, CaptureDemo& demo, const std::string& ffmpeg) {
  Elapsed elapsed;
  OutputFile out;
  if (!output_open(program, options.output, out)) return exit_failure;
  // Standard output carries the shader logs.
  if (output_is_standard_output(out)) {
    fprintf(stderr, "%s: cannot write '%s': it is standard output, which carries the logs\n",
            program, out.name.c_str());
    output_discard(out);
    return exit_failure;
  }
  const bool in_place = out.kind == OutputKind::renamed;
  OutputFile encoded;  // what ffmpeg writes: the output's own temporary, or a scratch file
  OutputFile audio;
  const auto fail = [&]() {
    output_discard(audio);
    output_discard(encoded);
    output_discard(out);
    return exit_failure;
  };
  if ((!in_place && !open_scratch(out, ".mp4", encoded)) || !open_scratch(out, ".pcm", audio)) {
    return fail();
  }
  OutputFile& video = in_place ? out : encoded;
  std::vector<FramePlan> frames;
  int64_t audio_frames = 0;
  if (!plan_capture(demo.app.song, options.fps, frame_limit_of(options), audio.fd, frames,
                    audio_frames)) {
    return fail();
  }
  // ffmpeg writes the video itself, under the temporary name.
  close(video.fd);
  video.fd = -1;
  int frames_fd = -1;
  const pid_t pid = encoder_start(ffmpeg, options, output_writing_path(audio),
                                  output_writing_path(video), frames_fd);
  if (pid < 0) return fail();
  bool ok = write_frames(demo, frames, frames_fd, "ffmpeg");
  close(frames_fd);
  if (!ok) kill(pid, SIGTERM);
  const int encoder_exit = encoder_wait(pid);
  if (ok && encoder_exit != 0) {
    fprintf(stderr, "%s: ffmpeg failed (exit status %d); nothing was written\n", program,
            encoder_exit);
    ok = false;
  }
  output_discard(audio);
  if (ok && !in_place && !copy_into(encoded, out)) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.name.c_str(), strerror(errno));
    ok = false;
  }
  output_discard(encoded);
  if (!ok || !output_commit(program, out)) return fail();
  printf("wrote %s: H.264 %dx%d at %d fps, AAC %d Hz stereo\n", out.name.c_str(), options.width,
         options.height, options.fps, sample_rate);
  print_summary(frames, options.fps, elapsed);
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  CaptureOptions options;
  const int parsed = capture_parse_options(argc, argv, options);
  if (parsed != exit_ok) return parsed;
  if (options.help) {
    fputs(capture_help_text, stdout);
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
  output_signals_install();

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
