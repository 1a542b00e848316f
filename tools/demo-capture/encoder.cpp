#include "tools/demo-capture/encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "player/sample_rate.h"
#include "tools/common/output_file.h"

extern char** environ;

namespace {

constexpr const char* program = capture_program;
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

}  // namespace

std::string encoder_find() {
  std::string ffmpeg = find_program("ffmpeg");
  if (ffmpeg.empty()) {
    fprintf(stderr,
            "%s: ffmpeg is not installed (not found on PATH); it encodes the video. Install "
            "Debian's ffmpeg package (scripts/install-deps does), or use --raw DIR\n",
            program);
  }
  return ffmpeg;
}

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
                        // A draft takes veryfast: a third of the encoder's time.
                        "-c:v", "libx264", "-preset", options.draft ? "veryfast" : "slow", "-crf",
                        video_quality, "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", audio_bitrate,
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

int encoder_wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  output_child(0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
