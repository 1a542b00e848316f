// demo-capture: renders the demo offline, frame by frame, to a video file with its sound.
// It hosts the demo as the native loop does, through the driver's shared start-up and
// drawing (app/demo.h), but in an offscreen GL context and with a clock and a sound of its
// own: it renders the sound chunk by chunk as the demo's audio stream does, and draws for
// each video frame what the demo shows while that moment of the sound plays (frame_clock.h). The
// raw frames and samples are the same bytes on every run; ffmpeg encodes them.
//
// Its parts: the command line (options.h), the demo in its offscreen context and the drawing
// of the frames (capture_demo.h), the sound and the frame list (capture_plan.h), ffmpeg
// (encoder.h), and the two kinds of output (raw_capture.h, video_capture.h).
#include <cstdio>
#include <memory>
#include <string>

#include "tools/common/cli.h"
#include "tools/common/output_file.h"
#include "tools/common/printable.h"
#include "tools/common/standard_streams.h"
#include "tools/demo-capture/capture_demo.h"
#include "tools/demo-capture/encoder.h"
#include "tools/demo-capture/music_video.h"
#include "tools/demo-capture/options.h"
#include "tools/demo-capture/raw_capture.h"
#include "tools/demo-capture/video_capture.h"
#include "tools/kit/kit_load.h"

int main(int argc, char** argv) {
  standard_streams_guard();
  CaptureOptions options;
  const int parsed = capture_parse_options(argc, argv, options);
  if (parsed != exit_ok) return parsed;
  if (options.help) return standard_output_finish(capture_program);

  std::string ffmpeg;
  if (options.output != nullptr) {
    ffmpeg = encoder_find();
    if (ffmpeg.empty()) return exit_failure;
  }
  output_signals_install();

  // A kit is read and checked before anything is written.
  std::unique_ptr<LoadedKit> kit;
  if (options.kit_dir != nullptr || options.music_video != nullptr) {
    std::string error;
    kit = options.kit_dir != nullptr
              ? kit_load(options.kit_dir, error)
              : music_video_load(options.music_video, options.pictures_dir, error);
    if (kit == nullptr) {
      fprintf(stderr, "%s: %s\n", capture_program, printable(error).c_str());
      return exit_failure;
    }
    for (const std::string& warning : kit->warnings) {
      fprintf(stderr, "%s: warning: %s\n", capture_program, warning.c_str());
    }
  }

  CaptureDemo demo;
  if (!capture_start(demo, options.width, options.height, kit ? &kit->show : nullptr)) {
    capture_release(demo);
    return exit_failure;
  }
  const int result =
      options.output != nullptr ? capture_video(options, demo, ffmpeg) : capture_raw(options, demo);
  capture_release(demo);
  return result != exit_ok ? result : standard_output_finish(capture_program);
}
