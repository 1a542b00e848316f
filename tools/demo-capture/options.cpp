#include "tools/demo-capture/options.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "tools/common/cli.h"
#include "tools/common/option_table.h"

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
    "                      (milliseconds, separated by commas), in that order, and no sound;\n"
    "                      a show's scopes as the chunk that first reaches each sounds\n"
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

namespace {

CaptureOptions& options_of(void* user) { return *static_cast<CaptureOptions*>(user); }

bool read_output(const char*, const char* value, void* user) {
  options_of(user).output = value;
  return true;
}

bool read_raw(const char*, const char* value, void* user) {
  options_of(user).raw_dir = value;
  return true;
}

bool read_kit(const char*, const char* value, void* user) {
  options_of(user).kit_dir = value;
  return true;
}

bool read_music_video(const char*, const char* value, void* user) {
  options_of(user).music_video = value;
  return true;
}

bool read_pictures(const char*, const char* value, void* user) {
  options_of(user).pictures_dir = value;
  return true;
}

bool read_draft(const char*, const char*, void* user) {
  options_of(user).draft = true;
  return true;
}

bool read_fps(const char*, const char* value, void* user) {
  if (parse_int(value, min_fps, max_fps, options_of(user).fps)) return true;
  usage_error("--fps takes a whole number from 30 to 240, not", value);
  return false;
}

bool read_size(const char*, const char* value, void* user) {
  if (parse_size(value, options_of(user).width, options_of(user).height)) return true;
  usage_error("--size takes WxH with even numbers from 16x16 to 7680x4320, not", value);
  return false;
}

bool read_seconds(const char*, const char* value, void* user) {
  if (cli_parse_seconds(value, max_seconds, options_of(user).seconds)) return true;
  usage_error("--seconds takes a number above 0 and at most 3600, not", value);
  return false;
}

bool read_song_times(const char*, const char* value, void* user) {
  if (!parse_song_times(value, options_of(user).song_times)) {
    usage_error("--at-song-time takes milliseconds separated by commas, not", value);
    return false;
  }
  options_of(user).at_song_times = true;
  return true;
}

// The capture takes no argument besides its options; "-" alone reads as an option it lacks.
bool refuse_operand(const char*, const char* arg, void*) {
  usage_error(strcmp(arg, "-") == 0 ? "unknown option" : "unexpected argument", arg);
  return false;
}

constexpr OptionEntry option_specs[] = {
    {"-o", true, nullptr, read_output},
    {"--raw", true, nullptr, read_raw},
    {"--kit", true, nullptr, read_kit},
    {"--draft", false, nullptr, read_draft},
    {"--fps", true, nullptr, read_fps},
    {"--size", true, nullptr, read_size},
    {"--seconds", true, nullptr, read_seconds},
    {"--at-song-time", true, nullptr, read_song_times},
    {"--music-video", true, nullptr, read_music_video},
    {"--pictures", true, nullptr, read_pictures},
};

}  // namespace

int capture_parse_options(int argc, char** argv, CaptureOptions& options) {
  const OptionStep step = options_read(program, OptionTable{option_specs, refuse_operand, &options},
                                       capture_help_text, argc, argv);
  if (step == OptionStep::usage_error) return exit_usage;
  options.help = step != OptionStep::read;
  if (options.help) return exit_ok;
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
