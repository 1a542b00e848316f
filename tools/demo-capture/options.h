// demo-capture's command line: what it takes, its help text and how it reads it.
#pragma once

#include <cstdint>
#include <vector>

// The name the tool's messages start with.
inline constexpr const char* capture_program = "demo-capture";

struct CaptureOptions {
  const char* output = nullptr;        // -o
  const char* raw_dir = nullptr;       // --raw
  const char* kit_dir = nullptr;       // --kit: a kit's content instead of the linked demo
  const char* music_video = nullptr;   // --music-video: a module's video, with no kit
  const char* pictures_dir = nullptr;  // --pictures, with --music-video
  int32_t fps = 60;
  int32_t width = 1280;
  int32_t height = 720;
  double seconds = 0.0;  // 0: up to the end of the demo
  std::vector<uint32_t> song_times;
  bool at_song_times = false;
  bool draft = false;  // --draft: x264's veryfast preset instead of slow
  bool help = false;   // -h, --help or --version: answered on standard output
};

extern const char capture_help_text[];

// Returns exit_ok, or exit_usage after saying on standard error what is wrong. Prints the
// help text or the version when asked (and sets help).
int capture_parse_options(int argc, char** argv, CaptureOptions& options);
