// xm-render: renders an Extended Module to a 16-bit stereo WAV file through the same
// render loop and conversion that feed the demo's sound device.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sample_rate.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/song.h"
#include "tools/common/cli.h"
#include "tools/common/module_file.h"
#include "tools/common/song_pass.h"

namespace {

constexpr const char* program = "xm-render";
constexpr int64_t max_seconds = 30 * 60;
constexpr int64_t max_frames = max_seconds * sample_rate;
constexpr int bytes_per_frame = 4;
constexpr int wav_header_size = 44;
constexpr int progress_every_chunks = 25;

const char help_text[] =
    "Usage: xm-render IN.xm -o OUT.wav [--seconds N]\n"
    "       xm-render --help\n"
    "\n"
    "Renders an Extended Module (.xm) to a WAV file: 16-bit stereo PCM at 44,100 Hz, made\n"
    "by the same render loop, mixer and 16-bit conversion as the demo's sound output.\n"
    "\n"
    "Options:\n"
    "  -o OUT.wav     where to write the WAV file (required); it appears only once the\n"
    "                 whole file is written, and an existing file is replaced\n"
    "  --seconds N    render exactly N seconds (a number above 0, at most 1800); the\n"
    "                 song wraps to its restart position as often as needed\n"
    "  -h, --help     show this text\n"
    "\n"
    "Without --seconds the song is rendered once: up to the first row tick that comes\n"
    "back to an (order position, row) already played, cut at that exact frame. This is\n"
    "the wrap to the restart position at the song's end, or a jump back with a position\n"
    "jump (Bxx) or a pattern break (Dxx). Rows replayed by a pattern loop (E6x) do not\n"
    "end the song: after a loop jumps back, rows already played are part of the loop\n"
    "until a row not played before is reached or the order position changes. A song that\n"
    "never comes back is cut at 30 minutes.\n"
    "\n"
    "At the end a summary gives the length rendered (m:ss.mmm), the peak level in dBFS\n"
    "and as a sample value, and how many samples were clipped to the 16-bit range. A\n"
    "progress bar is shown on standard error when it is a terminal.\n"
    "\n"
    "Exit status: 0 on success, 1 when the input cannot be read or is not a module or\n"
    "the output cannot be written, 2 for bad arguments.\n";

void usage_error(const char* message, const char* detail = nullptr) {
  cli_usage_error(program, message, detail);
}

struct Options {
  const char* input = nullptr;
  const char* output = nullptr;
  int64_t frames = 0;  // 0: the song once through
  bool help = false;
};

// The frames of a number of seconds; 0 when the text is not one the tool accepts.
int64_t parse_seconds(const char* text) {
  double seconds = 0.0;
  if (!cli_parse_seconds(text, static_cast<double>(max_seconds), seconds)) return 0;
  return static_cast<int64_t>(std::llround(seconds * sample_rate));
}

// Returns exit_ok, or exit_usage after saying what is wrong.
int parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      options.help = true;
      return exit_ok;
    }
    if (strcmp(arg, "-o") == 0) {
      if (i + 1 >= argc) {
        usage_error("-o needs a file name");
        return exit_usage;
      }
      options.output = argv[++i];
    } else if (strcmp(arg, "--seconds") == 0) {
      if (i + 1 >= argc) {
        usage_error("--seconds needs a number");
        return exit_usage;
      }
      options.frames = parse_seconds(argv[++i]);
      if (options.frames <= 0) {
        usage_error("--seconds takes a number above 0 and at most 1800, not", argv[i]);
        return exit_usage;
      }
    } else if (arg[0] == '-' && arg[1] != '\0') {
      usage_error("unknown option", arg);
      return exit_usage;
    } else if (options.input != nullptr) {
      usage_error("only one input file can be given; a second was", arg);
      return exit_usage;
    } else {
      options.input = arg;
    }
  }
  if (options.input == nullptr) {
    usage_error("no input file given");
    return exit_usage;
  }
  if (options.output == nullptr) {
    usage_error("no output file given (-o OUT.wav)");
    return exit_usage;
  }
  if (options.output[0] == '\0') {
    usage_error("the output file name is empty");
    return exit_usage;
  }
  return exit_ok;
}

// The temporary file being written, removed should the tool be interrupted.
char temp_path[4096];
volatile sig_atomic_t temp_active = 0;

void remove_temp_and_exit(int signal_number) {
  if (temp_active != 0) unlink(temp_path);
  _exit(128 + signal_number);
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_temp_and_exit;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    sigaction(signal_number, &action, nullptr);
  }
}

void put_u16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

void wav_header(uint8_t* header, uint32_t data_bytes) {
  memcpy(header, "RIFF", 4);
  put_u32(header + 4, 36 + data_bytes);
  memcpy(header + 8, "WAVE", 4);
  memcpy(header + 12, "fmt ", 4);
  put_u32(header + 16, 16);  // size of the format block
  put_u16(header + 20, 1);   // PCM
  put_u16(header + 22, 2);   // channels
  put_u32(header + 24, sample_rate);
  put_u32(header + 28, sample_rate * bytes_per_frame);
  put_u16(header + 32, bytes_per_frame);
  put_u16(header + 34, 16);  // bits per sample
  memcpy(header + 36, "data", 4);
  put_u32(header + 40, data_bytes);
}

// m:ss.mmm, rounded to the millisecond.
std::string format_length(int64_t frames) {
  const int64_t ms = (frames * 1000 + sample_rate / 2) / sample_rate;
  char text[32];
  snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
           static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

struct Levels {
  int32_t peak = 0;  // largest magnitude of a written sample; 32768 for -32768
  int64_t clipped = 0;
};

// What the conversion clamps: values that round to beyond the 16-bit range.
bool clamps(float value) { return value >= 32767.5f || value < -32768.5f; }

void show_progress(double fraction, int64_t frames) {
  constexpr int width = 30;
  const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * width);
  fprintf(stderr, "\r[%.*s%.*s] %3d%% %s", filled, "##############################", width - filled,
          "..............................", static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100),
          format_length(frames).c_str());
  fflush(stderr);
}

void clear_progress() {
  fprintf(stderr, "\r%60s\r", "");
  fflush(stderr);
}

struct Output {
  FILE* file = nullptr;
  const char* path = nullptr;  // the final name
};

void discard_temp(Output& out) {
  if (out.file != nullptr) fclose(out.file);
  out.file = nullptr;
  unlink(temp_path);
  temp_active = 0;
}

bool open_temp(Output& out) {
  struct stat info {};
  if (stat(out.path, &info) == 0 && S_ISDIR(info.st_mode)) {
    fprintf(stderr, "%s: cannot write '%s': it is a directory\n", program, out.path);
    return false;
  }
  // Beside the final file, so that the rename at the end stays within one file system.
  const int written = snprintf(temp_path, sizeof temp_path, "%s.tmp-XXXXXX", out.path);
  if (written < 0 || static_cast<size_t>(written) >= sizeof temp_path) {
    fprintf(stderr, "%s: cannot write '%s': the name is too long\n", program, out.path);
    return false;
  }
  install_signal_handlers();
  const int fd = mkstemp(temp_path);
  if (fd < 0) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.path, strerror(errno));
    return false;
  }
  temp_active = 1;
  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  out.file = fdopen(fd, "wb");
  if (out.file == nullptr) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.path, strerror(errno));
    close(fd);
    discard_temp(out);
    return false;
  }
  return true;
}

bool finish_output(Output& out, int64_t frames) {
  uint8_t header[wav_header_size];
  wav_header(header, static_cast<uint32_t>(frames * bytes_per_frame));
  const bool written = fseek(out.file, 0, SEEK_SET) == 0 &&
                       fwrite(header, 1, sizeof header, out.file) == sizeof header &&
                       fflush(out.file) == 0 && ferror(out.file) == 0;
  const int write_errno = errno;
  const bool closed = fclose(out.file) == 0;
  out.file = nullptr;
  if (!written || !closed) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.path,
            strerror(written ? errno : write_errno));
    discard_temp(out);
    return false;
  }
  if (rename(temp_path, out.path) != 0) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.path, strerror(errno));
    discard_temp(out);
    return false;
  }
  temp_active = 0;
  return true;
}

// Writes the chunk's first `frames` frames as little-endian 16-bit values and measures them.
bool write_chunk_frames(Output& out, int32_t chunk, int32_t frames, Levels& levels,
                        std::vector<uint8_t>& bytes) {
  const size_t first = static_cast<size_t>(chunk) * static_cast<size_t>(chunk_frames) * 2;
  const int16_t* pcm = pcm_buffer + first;
  const float* mix = mix_buffer + first;
  const size_t values = static_cast<size_t>(frames) * 2;
  for (size_t i = 0; i < values; ++i) {
    const int32_t value = pcm[i];
    levels.peak = std::max(levels.peak, value < 0 ? -value : value);
    if (clamps(mix[i])) ++levels.clipped;
    put_u16(&bytes[i * 2], static_cast<uint16_t>(value));
  }
  return fwrite(bytes.data(), 1, values * 2, out.file) == values * 2;
}

int render(const Options& options, Song* song) {
  SongPass pass{};
  const bool once_through = options.frames == 0;
  if (once_through) song_pass_track(pass, song);

  Output out;
  out.path = options.output;
  if (!open_temp(out)) return exit_failure;

  const uint8_t placeholder[wav_header_size] = {};
  if (fwrite(placeholder, 1, sizeof placeholder, out.file) != sizeof placeholder) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.path, strerror(errno));
    discard_temp(out);
    return exit_failure;
  }

  if (!audio_start_offline(song)) {
    fprintf(stderr, "%s: cannot set up rendering for '%s'\n", program, options.input);
    discard_temp(out);
    return exit_failure;
  }

  const bool progress = isatty(STDERR_FILENO) != 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(chunk_frames) * bytes_per_frame);
  Levels levels;
  int64_t limit = once_through ? max_frames : options.frames;
  int64_t emitted = 0;
  // The first chunk_count chunks are in the buffer already; each later one is rendered
  // into the chunk that has just been taken, as the device's render thread does.
  for (int64_t chunk_index = 0; emitted < limit; ++chunk_index) {
    if (chunk_index >= chunk_count) render_chunk();
    if (once_through && pass.ended) limit = std::min(limit, pass.end_frame);
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(chunk_frames, limit - emitted));
    if (frames <= 0) break;
    if (!write_chunk_frames(out, static_cast<int32_t>(chunk_index % chunk_count), frames, levels,
                            bytes)) {
      if (progress) clear_progress();
      fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.path, strerror(errno));
      discard_temp(out);
      return exit_failure;
    }
    emitted += frames;
    if (progress && chunk_index % progress_every_chunks == 0) {
      const double fraction = once_through
                                  ? static_cast<double>(pass.orders_seen) / song->song_length
                                  : static_cast<double>(emitted) / static_cast<double>(limit);
      show_progress(fraction, emitted);
    }
  }
  if (progress) clear_progress();

  if (!finish_output(out, emitted)) return exit_failure;

  char peak[64];
  if (levels.peak == 0) {
    snprintf(peak, sizeof peak, "-inf dBFS (0)");
  } else {
    snprintf(peak, sizeof peak, "%.2f dBFS (%d)", 20.0 * std::log10(levels.peak / 32768.0),
             levels.peak);
  }
  printf("wrote %s\n", out.path);
  printf("length %s (%lld frames%s), peak %s, %lld clipped samples\n",
         format_length(emitted).c_str(), static_cast<long long>(emitted),
         once_through && !pass.ended ? ", cut at the 30-minute limit" : "", peak,
         static_cast<long long>(levels.clipped));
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

  struct stat input_info {};
  struct stat output_info {};
  if (stat(options.input, &input_info) == 0 && stat(options.output, &output_info) == 0 &&
      input_info.st_dev == output_info.st_dev && input_info.st_ino == output_info.st_ino) {
    fprintf(stderr, "%s: cannot write '%s': it is the input file\n", program, options.output);
    return exit_failure;
  }

  Song* song = module_file_load(program, options.input);
  if (song == nullptr) return exit_failure;
  const int result = render(options, song);
  song_free(song);
  return result;
}
