#include "tools/demo-capture/raw_capture.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/time_line.h"
#include "player/sample_rate.h"
#include "tools/common/cli.h"
#include "tools/common/output_file.h"
#include "tools/demo-capture/capture_plan.h"
#include "tools/demo-capture/capture_summary.h"

namespace {

constexpr const char* program = capture_program;

// One line per frame, tab-separated.
std::string frames_table(const TimeLine& time_line, const std::vector<FramePlan>& frames,
                         int32_t fps) {
  std::string text = "frame\tshown_ms\tchunk\tsong_time_ms\timage\tflash_level\n";
  char line[160];
  for (size_t k = 0; k < frames.size(); ++k) {
    const FramePlan& f = frames[k];
    const FrameChoice choice = frame_choice(time_line, f.song_time_ms);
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

// Removes what a failed capture wrote, and DIR too when the capture made it.
int raw_failed(const std::string& dir, bool made, OutputFile* outputs, int count) {
  for (int i = 0; i < count; ++i) output_discard(outputs[i]);
  output_dir_remove(dir, made);
  return exit_failure;
}

}  // namespace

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
    ScopeCapture* scopes = capture_scopes(demo);
    ok = scopes == nullptr ||
         plan_song_time_scopes(demo.app.song, *demo.app.show->time_line, frames, *scopes);
  } else if (ok) {
    ok =
        output_open(program, audio_path.c_str(), audio) &&
        plan_capture(demo.app.song, *demo.app.show->time_line, options.fps, frame_limit_of(options),
                     audio.fd, frames, audio_frames, capture_scopes(demo));
  }
  ok = ok && write_frames(demo, frames, video.fd, video.name.c_str(), capture_scopes(demo));
  const std::string text = frames_table(*demo.app.show->time_line, frames, options.fps);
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
