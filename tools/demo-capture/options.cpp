#include "tools/demo-capture/options.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "tools/common/cli.h"

namespace {

constexpr const char* program = capture_program;
constexpr int32_t min_fps = 30;
constexpr int32_t max_fps = 240;
constexpr int32_t min_size = 16;
constexpr int32_t max_width = 7680;
constexpr int32_t max_height = 4320;
constexpr double max_seconds = 3600.0;

}  // namespace

const char capture_help_text[] =
    "Usage: demo-capture -o OUT.mp4 [--draft] [--fps N] [--size WxH] [--seconds S]\n"
    "       demo-capture --raw DIR [--fps N] [--size WxH] [--seconds S]\n"
    "       demo-capture --raw DIR --at-song-time MS[,MS...] [--size WxH]\n"
    "       demo-capture --kit KIT (-o OUT.mp4 | --raw DIR) [options]\n"
    "       demo-capture --music-video SONG [--pictures DIR] (-o OUT.mp4 | --raw DIR)\n"
    "                    [options]\n"
    "       demo-capture --help | --version\n"
    "\n"
    "Renders the demo offline to a video file with its sound, the same on every run: the\n"
    "demo's own start-up (module, 23 textures, shader, quad) in an offscreen OpenGL context\n"
    "(EGL on Mesa's surfaceless platform: no display needed), the sound rendered chunk by\n"
    "chunk as the demo's audio stream renders it, and for each video frame the picture the\n"
    "demo shows while that moment of the sound plays. The capture ends with the frame whose\n"
    "song time reaches 58,000 ms (with --kit, the kit's end), which the demo presents last.\n"
    "\n"
    "Options:\n"
    "  -o OUT.mp4          encode with ffmpeg to an MP4 file: H.264 (yuv420p, constant\n"
    "                      quality, CRF 18) and AAC (192 kbit/s, 44,100 Hz stereo); the file\n"
    "                      appears only once it is complete, and an existing file is\n"
    "                      replaced; a symbolic link is followed and stays, a device or FIFO\n"
    "                      gets the finished file; - is refused: the MP4 is finished by\n"
    "                      seeking back into it\n"
    "  --draft             with -o: encode about three times as fast and a little less\n"
    "                      sharp, for a look before the final video\n"
    "  --raw DIR           write what would be encoded instead, without ffmpeg: DIR/video.rgb\n"
    "                      (the frames one after another, 8-bit RGB, top row first),\n"
    "                      DIR/audio.s16le (16-bit little-endian stereo at 44,100 Hz) and\n"
    "                      DIR/frames.tsv (per frame: its time, the chunk playing, the song\n"
    "                      time, the image and the flash level); DIR is made if need be,\n"
    "                      and removed again when the capture fails\n"
    "  --fps N             video frames a second, a whole number from 30 to 240 (default 60)\n"
    "  --size WxH          the frame size, even numbers from 16x16 to 7680x4320 (default\n"
    "                      1280x720)\n"
    "  --seconds S         stop after S seconds of video (a number above 0), or earlier at\n"
    "                      the end of the demo\n"
    "  --at-song-time LIST with --raw: only the frames the demo draws at these song times\n"
    "                      (milliseconds, separated by commas), in that order, and no sound\n"
    "  --kit KIT           capture the kit in the folder KIT (its kit.txt, module and\n"
    "                      pictures) instead of the demo built in: its time line and end\n"
    "  --music-video SONG  capture a video of the module SONG (XM or MOD) with no kit: an\n"
    "                      oscilloscope of each channel that sounds, labelled with the\n"
    "                      instrument it plays, the module's title and its instruments'\n"
    "                      names, a progress line, the song once through (xm-render's\n"
    "                      rule) and a 3-second fade\n"
    "  --pictures DIR      with --music-video: the PNG, JPEG and GIF pictures of DIR, in\n"
    "                      the order of their names, 8 s each and cross-fading, behind\n"
    "                      the scopes (black without)\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n"
    "\n"
    "Numbers are plain decimals (such as 60 or 2.5).\n"
    "\n"
    "Video frame k is shown at k / N seconds and has the song time of the chunk the sound\n"
    "device plays then: the song time at the end of chunk floor(k / N x 44,100 / 884).\n"
    "The shader's compile and link logs go to standard output, as the demo prints them. A\n"
    "progress bar is shown on standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 on success, 1 when the kit is bad, OpenGL cannot start, ffmpeg is\n"
    "missing or fails, or the output cannot be written, 2 for bad arguments.\n";

namespace {

void usage_error(const char* message, const char* detail = nullptr) {
  cli_usage_error(program, message, detail);
}

bool parse_int(const char* text, int32_t low, int32_t high, int32_t& value) {
  int64_t parsed = 0;
  if (!cli_parse_whole(text, low, high, parsed)) return false;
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
  const std::string rest = text;
  size_t at = 0;
  while (true) {
    const size_t comma = rest.find(',', at);
    const std::string item = rest.substr(at, comma == std::string::npos ? comma : comma - at);
    int64_t value = 0;
    if (!cli_parse_whole(item.c_str(), 0, UINT32_MAX, value)) return false;
    times.push_back(static_cast<uint32_t>(value));
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

}  // namespace

int capture_parse_options(int argc, char** argv, CaptureOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The end of the options, as in the other tools; the capture takes no other argument.
    if (strcmp(arg, "--") == 0) {
      if (i + 1 < argc) {
        usage_error("unexpected argument", argv[i + 1]);
        return exit_usage;
      }
      break;
    }
    if (strcmp(arg, "--version") == 0) cli_version_exit(program);
    if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      options.help = true;
      return exit_ok;
    }
    if (strcmp(arg, "--draft") == 0) {
      options.draft = true;
      continue;
    }
    const bool takes_value = strcmp(arg, "-o") == 0 || strcmp(arg, "--raw") == 0 ||
                             strcmp(arg, "--fps") == 0 || strcmp(arg, "--size") == 0 ||
                             strcmp(arg, "--seconds") == 0 || strcmp(arg, "--at-song-time") == 0 ||
                             strcmp(arg, "--kit") == 0 || strcmp(arg, "--music-video") == 0 ||
                             strcmp(arg, "--pictures") == 0;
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
    } else if (strcmp(arg, "--kit") == 0) {
      options.kit_dir = value;
    } else if (strcmp(arg, "--music-video") == 0) {
      options.music_video = value;
    } else if (strcmp(arg, "--pictures") == 0) {
      options.pictures_dir = value;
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
  // The MP4 is finished by seeking back into it, and standard output carries the shader
  // logs; a pipe gets the video through a FIFO (-o FIFO) instead.
  if (options.output != nullptr && strcmp(options.output, "-") == 0) {
    usage_error("-o - is not supported: the MP4 needs a seekable file (a FIFO can take it)");
    return exit_usage;
  }
  if (options.draft && options.output == nullptr) {
    usage_error("--draft is for -o OUT.mp4: --raw writes the frames unencoded");
    return exit_usage;
  }
  if (options.kit_dir != nullptr && options.music_video != nullptr) {
    usage_error("--kit and --music-video cannot be given together");
    return exit_usage;
  }
  if (options.pictures_dir != nullptr && options.music_video == nullptr) {
    usage_error("--pictures is for --music-video SONG");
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
