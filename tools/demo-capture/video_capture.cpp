#include "tools/demo-capture/video_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/sample_rate.h"
#include "tools/common/cli.h"
#include "tools/common/output_file.h"
#include "tools/demo-capture/capture_plan.h"
#include "tools/demo-capture/capture_summary.h"
#include "tools/demo-capture/encoder.h"

namespace {

constexpr const char* program = capture_program;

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

}  // namespace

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
  if (!plan_capture(demo.app.song, *demo.app.show->time_line, options.fps, frame_limit_of(options),
                    audio.fd, frames, audio_frames, capture_scopes(demo))) {
    return fail();
  }
  // ffmpeg writes the video itself, under the temporary name.
  close(video.fd);
  video.fd = -1;
  int frames_fd = -1;
  const pid_t pid = encoder_start(ffmpeg, options, output_writing_path(audio),
                                  output_writing_path(video), frames_fd);
  if (pid < 0) return fail();
  bool ok = write_frames(demo, frames, frames_fd, "ffmpeg", capture_scopes(demo));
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
  struct stat written {};
  const long long bytes = stat(out.name.c_str(), &written) == 0 ? written.st_size : -1;
  printf("wrote %s: %lld bytes, H.264 %dx%d at %d fps, AAC %d Hz stereo\n", out.name.c_str(), bytes,
         options.width, options.height, options.fps, sample_rate);
  print_summary(frames, options.fps, elapsed);
  return exit_ok;
}
