// xm-render: renders an Extended Module to a 16-bit stereo WAV file through the same
// render loop and conversion that feed the demo's sound device.
#include <ebur128.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/chunk_render.h"
#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/sound_shape.h"
#include "audio/stream.h"
#include "audio/stream_start.h"
#include "player/order_start.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "tools/common/cli.h"
#include "tools/common/duration.h"
#include "tools/common/module_file.h"
#include "tools/common/output_file.h"
#include "tools/common/play_options.h"
#include "tools/common/progress.h"
#include "tools/common/song_options.h"
#include "tools/common/song_pass.h"
#include "tools/common/sound_encoder.h"
#include "tools/common/sound_format.h"
#include "tools/common/sound_resampler.h"
#include "tools/common/standard_streams.h"
#include "tools/xm-render/stems.h"
#include "tools/xm-render/wav_file.h"

namespace {

constexpr const char* program = "xm-render";
constexpr int progress_every_chunks = 25;
// Chunks converted before one write: 226 KB, few system calls and little memory.
constexpr int block_chunks = 64;

const char help_text[] =
    "Usage: xm-render IN.xm -o OUT.wav [--seconds N] [--format F] [--quality Q]\n"
    "                 [--start ORDER] [--mute LIST] [--solo LIST] [--stems DIR]\n"
    "                 [--stems-by channel|instrument] [--title TEXT] [--repeat N]\n"
    "                 [--fade S] [--gain DB] [--stereo PERCENT] [--channels 1|2]\n"
    "                 [--samplerate R] [--bits 16|24|float] [--normalize]\n"
    "       xm-render IN.xm... --output-dir DIR [--format F] [options]\n"
    "       xm-render --help | --version\n"
    "\n"
    "Renders an Extended Module (.xm) to a sound file: 16-bit stereo at 44,100 Hz (the\n"
    "options below change that), made by the same render loop, mixer and 16-bit\n"
    "conversion as the demo's sound output.\n"
    "A ProTracker module (.mod) is taken as well.\n"
    "The format follows the output's extension: .wav (PCM), .flac (exactly the same\n"
    "samples, about half the size), .ogg (Ogg Vorbis), .opus (Ogg Opus, resampled to\n"
    "48,000 Hz, as Opus takes no other rate) or .mp3. A name without an extension, such\n"
    "as - or a device, gets WAV. Every format carries tags: the module's name as the\n"
    "title, its instruments' names as the comment and its tracker as the software (a\n"
    "WAV file's INFO list after the sound, when the song has a title).\n"
    "\n"
    "Options:\n"
    "  -o OUT.wav     where to write the file (required unless --stems is given); it\n"
    "                 appears only once the whole file is written, and an existing file\n"
    "                 is replaced, keeping its permissions. A symbolic link is followed\n"
    "                 and stays; a device or FIFO is written straight into; - writes to\n"
    "                 standard output. A WAV file's header comes first and carries the\n"
    "                 final sizes, so a pipe gets a complete file; the other formats are\n"
    "                 encoded into a scratch file under $TMPDIR (or /tmp) first for a\n"
    "                 pipe or device\n"
    "  --seconds N    render exactly N seconds (a number above 0, at most 1800); the\n"
    "                 song wraps to its restart position as often as needed\n"
    "  --format F     the format, whatever the extension: wav, flac, ogg, opus or mp3\n"
    "  --quality Q    for ogg, opus and mp3: 0 (smallest) to 10 (best), default 6: about\n"
    "                 160 kbit/s (ogg, varying with the music), 150 kbit/s (opus, the\n"
    "                 same), a constant 192 kbit/s (mp3; 10 gives 320)\n"
    "  --start ORDER  begin at order position ORDER (from 0, as xm-info and xm-play count\n"
    "                 them), with the speed, BPM and global volume the song has when it\n"
    "                 first gets there from its start, and every channel silent\n"
    "  --mute LIST    leave out these channels: numbers from 1 and ranges, as 1,3-5\n"
    "  --solo LIST    play only these channels (with --mute, less those it names)\n"
    "  --repeat N     the song N more times (0 to 1000): each time from the row it comes\n"
    "                 back to, until it comes back again; not with --seconds\n"
    "  --fade S       fade out over the last S seconds, in a straight line to silence\n"
    "  --gain DB      louder or quieter by DB decibels (-60 to 20; clipped at 16 bits)\n"
    "  --stereo PERCENT\n"
    "                 the stereo separation: 100 as mixed (the default), 0 mono, up to 200\n"
    "                 twice as wide\n"
    "  --channels 1|2 1: one channel, the mean of left and right; 2: stereo\n"
    "  --normalize    louder or quieter to -23 LUFS, EBU R128's loudness, measured in a\n"
    "                 pass before (on top of --gain; a silent song stays as it is)\n"
    "  --bits B       the file's samples: 16 (the default), 24 (wav, flac) or float\n"
    "                 (wav, 32-bit, unclipped); the summary's peak is the 16-bit one\n"
    "  --samplerate R the file's rate in Hz (8000 to 192000; opus only 48000): the\n"
    "                 sound is rendered at 44,100 Hz and converted by libsoxr\n"
    "  --output-dir DIR\n"
    "                 render each module given to DIR/NAME.EXT (DIR made if missing), NAME\n"
    "                 the module's file name without its extension, in the format of\n"
    "                 --format (WAV without it), with a line for each and a total; a module\n"
    "                 that fails is said and the others are rendered (exit status 1)\n"
    "  --name PATTERN the NAME of each: text, {name}, {dir} (the module's folder) and {n}\n"
    "                 (its number among those given, from 1); {name} by default\n"
    "  --stems DIR    also write each channel heard alone into DIR (made if missing), as\n"
    "                 DIR/channel-01.wav and on (the format's extension), in step with\n"
    "                 the mix, so that they add up to it; a silent channel gets none.\n"
    "                 They replace the stems of an earlier run once all are complete.\n"
    "                 With --stems, -o may be left out\n"
    "  --stems-by instrument\n"
    "                 a stem per instrument instead: DIR/instrument-01.wav and on\n"
    "  --title TEXT   the title in the file's tags instead of the module's name\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "  --             the arguments after it are file names, even if they begin with -\n"
    "\n"
    "IN.xm may be - for standard input. Numbers are plain decimals (such as 90 or 2.5;\n"
    "--gain's may have a minus sign).\n"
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
    "progress bar is shown on standard error when it is a terminal. With -o - the\n"
    "summary goes to standard error.\n"
    "\n"
    "Exit status: 0 on success, 1 when the input cannot be read or is not a module or\n"
    "the output (or the summary) cannot be written, 2 for bad arguments. Stopped by\n"
    "SIGINT, SIGTERM or SIGHUP, it removes what it wrote and ends by that signal; a\n"
    "signal ignored when it started stays ignored (nohup).\n";

void usage_error(const char* message, const char* detail = nullptr) {
  cli_usage_error(program, message, detail);
}

struct Options : PlayOptions {
  const char* output = nullptr;
  const char* format_name = nullptr;  // --format, else the output's extension decides
  SoundFormat format = SoundFormat::wav;
  double quality = -1.0;                // -1: the default
  const char* stems = nullptr;          // --stems: one file per channel in this directory
  StemsBy stems_by = StemsBy::channel;  // --stems-by: or one per instrument
  const char* title = nullptr;          // --title: the song's name in the tags
  const char* output_dir = nullptr;     // --output-dir: each module to DIR/NAME.EXT
  const char* name_pattern = nullptr;   // --name: NAME; {name} without it
  int32_t rate = sample_rate;           // --samplerate: the file's
  bool normalize = false;               // --normalize: to EBU R128's loudness
  SampleBits bits = SampleBits::int16;  // --bits
};

// The frames a file at the options' rate holds for `length` frames of the render.
int64_t file_frames(const Options& options, int64_t length) {
  return (length * options.rate + sample_rate / 2) / sample_rate;
}

// The output's format from --format or the output's extension, and the quality it takes.
// Returns exit_ok, or exit_usage after saying what is wrong.
int choose_format(Options& options) {
  if (options.format_name != nullptr) {
    if (!sound_format_named(options.format_name, options.format)) {
      usage_error((std::string("--format takes one of ") + sound_format_names + ", not").c_str(),
                  options.format_name);
      return exit_usage;
    }
  } else if (options.output != nullptr && !sound_format_of_output(options.output, options.format)) {
    usage_error((std::string("the output's extension names no format (") + sound_format_names +
                 "; or give --format):")
                    .c_str(),
                options.output);
    return exit_usage;
  }
  if (options.format == SoundFormat::opus) {
    if (options.rate != sample_rate && options.rate != 48000) {
      usage_error("--samplerate for opus can only be 48000, the one rate it takes");
      return exit_usage;
    }
    options.rate = sample_rate;  // the encoder converts it
  }
  if (!sample_bits_allowed(options.format, options.bits)) {
    usage_error(options.bits == SampleBits::float32 ? "--bits float is for wav, not for"
                                                    : "--bits 24 is for wav and flac, not for",
                sound_format_name(options.format));
    return exit_usage;
  }
  if (options.quality < 0.0) {
    options.quality = sound_quality_default;
  } else if (!sound_format_lossy(options.format)) {
    usage_error("--quality is for ogg, opus and mp3, not for", sound_format_name(options.format));
    return exit_usage;
  }
  return exit_ok;
}

// The name of the folder a module is in: the last of its real path's folders.
std::string folder_name(const char* input) {
  char* real = realpath(input, nullptr);
  std::string path = real != nullptr ? real : input;
  free(real);
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "";
  path.resize(slash);
  return path.substr(path.find_last_of('/') + 1);
}

// A module's output in --output-dir: DIR/NAME.EXT, NAME the --name pattern with {name} the
// module's file name less its extension, {dir} the folder it is in and {n} its number among
// those given (from 1, padded with zeros to the width of their count). Empty for a pattern
// that names something else (said as a usage error by check_batch).
std::string batch_output(const Options& options, size_t index) {
  const char* input = options.inputs[index];
  std::string base = input;
  base.erase(0, base.find_last_of('/') + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  const std::string count = std::to_string(options.inputs.size());
  std::string number = std::to_string(index + 1);
  number.insert(0, count.size() - number.size(), '0');
  std::string name;
  const char* pattern = options.name_pattern != nullptr ? options.name_pattern : "{name}";
  for (const char* at = pattern; *at != '\0'; ++at) {
    if (*at != '{') {
      name += *at;
    } else if (strncmp(at, "{name}", 6) == 0) {
      name += base;
      at += 5;
    } else if (strncmp(at, "{dir}", 5) == 0) {
      name += folder_name(input);
      at += 4;
    } else if (strncmp(at, "{n}", 3) == 0) {
      name += number;
      at += 2;
    } else {
      return "";
    }
  }
  std::string dir = options.output_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + name + "." + sound_format_name(options.format);
}

// What --output-dir takes: modules from files, each to a name of its own, in the format of
// --format (WAV without it). Returns exit_ok, or exit_usage after saying what is wrong.
int check_batch(Options& options) {
  const char* other = options.output != nullptr  ? "-o"
                      : options.stems != nullptr ? "--stems"
                      : options.title != nullptr ? "--title"
                                                 : nullptr;
  if (other != nullptr) {
    usage_error("--output-dir names each output after its module; it does not go with", other);
    return exit_usage;
  }
  if (options.name_pattern != nullptr &&
      (strchr(options.name_pattern, '/') != nullptr || options.name_pattern[0] == '\0' ||
       batch_output(options, 0).empty())) {
    usage_error("--name takes a file name of text, {name}, {dir} and {n}, not",
                options.name_pattern);
    return exit_usage;
  }
  if (options.format_name == nullptr) options.format_name = "wav";
  if (const int chosen = choose_format(options); chosen != exit_ok) return chosen;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    if (strcmp(options.inputs[i], "-") == 0) {
      usage_error("--output-dir takes module files, not standard input (-)");
      return exit_usage;
    }
    const std::string out = batch_output(options, i);
    for (size_t k = 0; k < i; ++k) {
      if (batch_output(options, k) == out) {
        usage_error(("two modules would both be written to " + out +
                     " (--name '{dir}-{name}' or '{n}-{name}' tells them apart):")
                        .c_str(),
                    options.inputs[i]);
        return exit_usage;
      }
    }
  }
  return exit_ok;
}

Options& options_of(void* user) { return static_cast<Options&>(*static_cast<PlayOptions*>(user)); }

bool read_output_dir(const char*, const char* value, void* user) {
  if (value[0] == '\0') {
    usage_error("--output-dir needs a directory");
    return false;
  }
  options_of(user).output_dir = value;
  return true;
}

bool read_name(const char*, const char* value, void* user) {
  options_of(user).name_pattern = value;
  return true;
}

bool read_output(const char*, const char* value, void* user) {
  options_of(user).output = value;
  return true;
}

bool read_format(const char*, const char* value, void* user) {
  options_of(user).format_name = value;
  return true;
}

bool read_quality(const char*, const char* text, void* user) {
  if (!cli_is_plain_decimal(text) || strtod(text, nullptr) > sound_quality_max) {
    usage_error("--quality takes a number from 0 to 10, not", text);
    return false;
  }
  options_of(user).quality = strtod(text, nullptr);
  return true;
}

bool read_samplerate(const char*, const char* text, void* user) {
  int64_t rate = 0;
  if (!cli_parse_whole(text, 8000, 192000, rate)) {
    usage_error("--samplerate takes a whole number of Hz from 8000 to 192000, not", text);
    return false;
  }
  options_of(user).rate = static_cast<int32_t>(rate);
  return true;
}

bool read_bits(const char*, const char* bits, void* user) {
  if (sample_bits_named(bits, options_of(user).bits)) return true;
  usage_error("--bits takes 16, 24 or float, not", bits);
  return false;
}

bool read_normalize(const char*, const char*, void* user) {
  options_of(user).normalize = true;
  return true;
}

bool read_title(const char*, const char* value, void* user) {
  options_of(user).title = value;
  return true;
}

bool read_stems(const char*, const char* value, void* user) {
  if (value[0] == '\0') {
    usage_error("--stems needs a directory");
    return false;
  }
  options_of(user).stems = value;
  return true;
}

bool read_stems_by(const char*, const char* by, void* user) {
  if (strcmp(by, "channel") == 0) {
    options_of(user).stems_by = StemsBy::channel;
  } else if (strcmp(by, "instrument") == 0) {
    options_of(user).stems_by = StemsBy::instrument;
  } else {
    usage_error("--stems-by takes channel or instrument, not", by);
    return false;
  }
  return true;
}

// Returns exit_ok, or exit_usage after saying what is wrong; help and version stop the
// reading with options.help set.
int parse_options(int argc, char** argv, Options& options) {
  options.several_inputs = true;
  // A missing value of --bits or --stems-by is refused as the empty value is.
  std::vector<OptionEntry> entries = {
      {"--output-dir", true, "--output-dir needs a directory", read_output_dir},
      {"--name", true, "--name needs a pattern, such as '{n}-{name}'", read_name},
      {"-o", true, "-o needs a file name", read_output},
      {"--format", true, "--format needs a name: one of", read_format, false, sound_format_names},
      {"--quality", true, "--quality needs a number", read_quality},
      {"--samplerate", true, "--samplerate needs a number", read_samplerate},
      {"--bits", true, "--bits takes 16, 24 or float, not", read_bits, false, ""},
      {"--normalize", false, nullptr, read_normalize},
      {"--title", true, "--title needs a text", read_title},
      {"--stems", true, "--stems needs a directory", read_stems},
      {"--stems-by", true, "--stems-by takes channel or instrument, not", read_stems_by, false, ""},
  };
  if (!play_options_read(program, std::move(entries), options, help_text, argc, argv)) {
    return exit_usage;
  }
  if (options.help) return exit_ok;
  if (!play_options_complete(program, options)) return exit_usage;
  if (options.output_dir != nullptr) return check_batch(options);
  if (options.name_pattern != nullptr) {
    usage_error("--name goes with --output-dir DIR");
    return exit_usage;
  }
  if (options.inputs.size() > 1) {
    usage_error("only one input file can be given without --output-dir DIR; a second was",
                options.inputs[1]);
    return exit_usage;
  }
  if (options.output == nullptr && options.stems == nullptr) {
    usage_error("no output file given (-o OUT.wav, or --stems DIR)");
    return exit_usage;
  }
  if (options.stems_by != StemsBy::channel && options.stems == nullptr) {
    usage_error("--stems-by goes with --stems DIR");
    return exit_usage;
  }
  if (options.output != nullptr && options.output[0] == '\0') {
    usage_error("the output file name is empty");
    return exit_usage;
  }
  return choose_format(options);
}

struct Levels {
  int32_t peak = 0;  // largest magnitude of a written sample; 32768 for -32768
  int64_t clipped = 0;
};

// Converted samples waiting for one write: the header first, then whole chunks.
struct Block {
  std::vector<uint8_t> bytes;  // sized once; only the first `used` are written
  size_t used = 0;
};

// Appends `values` 16-bit values (pcm, converted from mix) to the block as
// little-endian values and measures them. Branch-free loops over whole arrays, which the
// compiler vectorises.
void convert_chunk_frames(const int16_t* pcm, const float* mix, size_t values, SampleBits bits,
                          Levels& levels, Block& block) {
  if (values == 0) return;  // the end of a rate conversion can give none
  // The largest and the smallest value give the peak: eight 16-bit lanes at a time, in the
  // compilers' own vector type (g++ at -O2 leaves the plain loop scalar, 20 % of a stem
  // render's time).
  using i16x8 = int16_t __attribute__((vector_size(16)));
  i16x8 highs = {};
  i16x8 lows = {};
  size_t i = 0;
  for (; i + 8 <= values; i += 8) {
    i16x8 v;
    memcpy(&v, pcm + i, sizeof v);
    highs = highs > v ? highs : v;
    lows = lows < v ? lows : v;
  }
  int16_t high = 0;
  int16_t low = 0;
  for (int lane = 0; lane < 8; ++lane) {
    high = std::max(high, highs[lane]);
    low = std::min(low, lows[lane]);
  }
  for (; i < values; ++i) {
    high = std::max(high, pcm[i]);
    low = std::min(low, pcm[i]);
  }
  levels.peak = std::max({levels.peak, int32_t{high}, -int32_t{low}});
  // Clamped are the values that round to beyond the 16-bit range. Only a chunk that reaches
  // the range's ends can hold one, which is rare: the others are not looked at again.
  if (high == INT16_MAX || low == INT16_MIN) {
    for (size_t k = 0; k < values; ++k) {
      levels.clipped += (mix[k] >= 32767.5f || mix[k] < -32768.5f) ? 1 : 0;
    }
  }
  const size_t bytes = values * static_cast<size_t>(sample_bytes(bits));
  // A converted rate can give a chunk a few more frames than it had.
  if (block.used + bytes > block.bytes.size()) block.bytes.resize(block.used + bytes);
  uint8_t* to = block.bytes.data() + block.used;
  block.used += bytes;
  if (bits == SampleBits::float32) {
    for (size_t i = 0; i < values; ++i) {
      const float value = mix[i] / 32768.0f;
      uint32_t word;
      memcpy(&word, &value, 4);
      wav_put_u16(to + i * 4, word & 0xFFFF);
      wav_put_u16(to + i * 4 + 2, word >> 16);
    }
  } else if (bits == SampleBits::int24) {
    // 256 steps to each of the mixer's 16-bit ones, rounded as the 16-bit conversion rounds.
    for (size_t i = 0; i < values; ++i) {
      const float scaled = std::clamp(mix[i] * 256.0f, -8388608.0f, 8388607.0f);
      const auto value = static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(scaled)));
      to[i * 3] = static_cast<uint8_t>(value);
      wav_put_u16(to + i * 3 + 1, (value >> 8) & 0xFFFF);
    }
  } else if constexpr (std::endian::native == std::endian::little) {
    memcpy(to, pcm, values * 2);
  } else {
    for (size_t i = 0; i < values; ++i) wav_put_u16(to + i * 2, static_cast<uint16_t>(pcm[i]));
  }
}

// What one rendered file came to.
struct Rendered {
  std::string name;  // for messages: "standard output" for -
  int64_t frames = 0;
  Levels levels;
};

// One file being written in the pass: the mix, or a stem.
struct Sink {
  OutputFile out;
  SoundEncoder* encoder = nullptr;   // null for WAV, which is written here byte for byte
  std::vector<uint8_t> wav_trailer;  // a WAV file's tags, after the data
  int channels = 2;                  // 1: the left values of the (mono) frames only
  std::vector<int16_t> mono_pcm;     // one chunk of them
  std::vector<float> mono_mix;
  SoundResampler* resampler = nullptr;  // --samplerate: to the file's rate
  std::vector<float> resampled;         // one chunk's frames at that rate
  std::vector<int16_t> resampled_pcm;
  int64_t file_frames = 0;  // what the file holds: the render's length at its rate
  SampleBits bits = SampleBits::int16;
  Block block;
  Rendered result;
};

// Opens the output in the options' format with the tags, the WAV header (which carries the
// final sizes) first. False after saying why.
bool sink_open(const Options& options, const char* name, int64_t length, const SoundTags& tags,
               Sink& sink) {
  if (!output_open(program, name, sink.out, options.input)) return false;
  if (!output_refuse_terminal(program, sink.out)) {
    output_discard(sink.out);
    return false;
  }
  sink.result.name = sink.out.name;
  sink.channels = options.channels;
  sink.bits = options.bits;
  sink.file_frames = file_frames(options, length);
  if (options.rate != sample_rate) {
    const char* why = nullptr;
    sink.resampler = sound_resampler_new(sample_rate, options.rate, 2, &why);
    if (sink.resampler == nullptr) {
      fprintf(stderr, "%s: cannot write '%s': %s\n", program, sink.out.name.c_str(), why);
      output_discard(sink.out);
      return false;
    }
  }
  if (options.format != SoundFormat::wav) {
    sink.encoder = sound_encoder_open(program, options.format, options.quality, options.rate,
                                      sink.channels, options.bits, tags, sink.out);
    if (sink.encoder == nullptr) {
      sound_resampler_free(sink.resampler);
      sink.resampler = nullptr;
      output_discard(sink.out);
      return false;
    }
  }
  sink.block.bytes.resize(wav_header_size +
                          static_cast<size_t>(block_chunks) * chunk_frames * pcm_frame_bytes);
  if (sink.encoder == nullptr) {
    // Untitled, a WAV file stays the plain 44-byte header and data that many readers expect.
    if (!tags.title.empty()) sink.wav_trailer = wav_info_list(tags);
    wav_header(sink.block.bytes.data(),
               static_cast<uint32_t>(sink.file_frames * sample_bytes(sink.bits) * sink.channels),
               static_cast<uint32_t>(sink.wav_trailer.size()), sink.channels, options.rate,
               sink.bits);
    sink.block.used = wav_header_size;
  }
  return true;
}

// Appends stereo frames (16-bit values, and the floats they came from) to the sink's block;
// of mono frames (both values the same), the left. At another rate the floats are converted
// (pcm is not used); null mix then ends the input. The file takes exactly its frames: what the
// converter gives beyond them is dropped, and silence makes up for what it falls short of.
// False with errno set when the conversion failed.
bool sink_add(Sink& sink, const int16_t* pcm, const float* mix, int32_t frames) {
  if (sink.resampler != nullptr) {
    const size_t given = mix == nullptr ? 0 : static_cast<size_t>(frames);
    if (!sound_resampler_run(sink.resampler, mix, given, sink.resampled)) {
      errno = EIO;
      return false;
    }
    const int64_t room = sink.file_frames - sink.result.frames;
    const auto made = static_cast<int64_t>(sink.resampled.size() / 2);
    if (mix == nullptr && made < room) sink.resampled.resize(static_cast<size_t>(room) * 2, 0.0f);
    frames = static_cast<int32_t>(std::min(room, static_cast<int64_t>(sink.resampled.size() / 2)));
    sink.resampled_pcm.resize(sink.resampled.size());
    convert_to_pcm16(frames, sink.resampled.data(), sink.resampled_pcm.data());
    mix = sink.resampled.data();
    pcm = sink.resampled_pcm.data();
  }
  if (sink.channels == 1) {
    sink.mono_pcm.resize(static_cast<size_t>(frames));
    sink.mono_mix.resize(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
      sink.mono_pcm[static_cast<size_t>(i)] = pcm[2 * i];
      sink.mono_mix[static_cast<size_t>(i)] = mix[2 * i];
    }
    pcm = sink.mono_pcm.data();
    mix = sink.mono_mix.data();
  }
  convert_chunk_frames(pcm, mix, static_cast<size_t>(frames) * static_cast<size_t>(sink.channels),
                       sink.bits, sink.result.levels, sink.block);
  sink.result.frames += frames;
  return true;
}

// Writes the block out. False with errno set on failure.
bool sink_write(Sink& sink) {
  Block& block = sink.block;
  const bool written = sink.encoder != nullptr
                           ? sound_encoder_write(sink.encoder, block.bytes.data(), block.used)
                           : output_write(sink.out, block.bytes.data(), block.used);
  block.used = 0;
  return written;
}

// Writes what is left and, unless the file is to be dropped, completes it. False with errno
// set on failure.
bool sink_finish(Sink& sink, bool drop) {
  if (sink.resampler != nullptr && !drop && !sink_add(sink, nullptr, nullptr, 0)) return false;
  sound_resampler_free(sink.resampler);
  sink.resampler = nullptr;
  if (sink.block.used > 0 && !sink_write(sink)) return false;
  if (drop) return true;
  if (sink.encoder == nullptr) {
    return output_write(sink.out, sink.wav_trailer.data(), sink.wav_trailer.size());
  }
  SoundEncoder* encoder = sink.encoder;
  sink.encoder = nullptr;
  return sound_encoder_finish(encoder);
}

// Nothing of the sink is left.
void sink_discard(Sink& sink) {
  sound_resampler_free(sink.resampler);
  sink.resampler = nullptr;
  if (sink.encoder != nullptr) sound_encoder_discard(sink.encoder);
  sink.encoder = nullptr;
  output_discard(sink.out);
}

// A stem: one channel's (or instrument's) own sound, from the mixer's taps.
struct StemSink {
  int32_t number;  // the channel or the instrument, from 0
  Sink sink;
  std::vector<float> tap;  // one chunk of frames
};

// Renders the song once, from the start the stream was given, for the whole length: the mix
// into mix (unless null) with the channels in `muted` unheard, and each stem's sound as the
// routing sends it into the stem, in step with it; the mix's loudness measured into loudness
// (unless null). On a failed write says why, and returns false with every sink still open.
bool render_pass(const Options& options, Song* song, int64_t length, uint32_t muted, Sink* mix,
                 StemRouting& routing, std::vector<StemSink>& stems,
                 ebur128_state* loudness = nullptr) {
  mixer_muted_channels.store(muted);
  for (StemSink& stem : stems) {
    stem.tap.assign(static_cast<size_t>(chunk_frames) * 2, 0.0f);
    routing.taps[static_cast<size_t>(stem.number)] = stem.tap.data();
  }
  // The stream shapes the mix before its 16-bit conversion, as it does for xm-play; the stems
  // are shaped here the same way, frame for frame.
  const SoundShape shape = play_options_shape(options, length);
  sound_shape = shape;
  if (!audio_prepare_offline(song)) {
    sound_shape = SoundShape{};
    fprintf(stderr, "%s: cannot set up rendering for '%s'\n", program, options.input);
    return false;
  }
  const bool progress = progress_wanted();
  std::vector<int16_t> stem_pcm(static_cast<size_t>(chunk_frames) * 2);
  const bool shaped = sound_shape_active(shape);
  std::vector<float> shaped_stem(shaped ? static_cast<size_t>(chunk_frames) * 2 : 0);
  // A stem's frames as the file takes them: shaped into shaped_stem and converted into stem_pcm.
  const auto add_stem = [&](Sink& sink, const float* tap, int32_t frames, int64_t at) {
    if (shaped) {
      std::copy_n(tap, static_cast<size_t>(frames) * 2, shaped_stem.data());
      sound_shape_apply(shape, shaped_stem.data(), frames, at);
      tap = shaped_stem.data();
    }
    convert_to_pcm16(frames, tap, stem_pcm.data());
    return sink_add(sink, stem_pcm.data(), tap, frames);
  };
  std::vector<float> loudness_in(loudness != nullptr ? static_cast<size_t>(chunk_frames) * 2 : 0);
  Sink* failed = nullptr;
  int64_t emitted = 0;
  for (int64_t chunk_index = 0; failed == nullptr && emitted < length; ++chunk_index) {
    const size_t first = static_cast<size_t>(write_chunk.load()) * chunk_frames * 2;
    stem_routing_chunk_start(routing, chunk_frames);
    render_chunk_tapped(stems.empty() ? nullptr : &routing.chunk_taps);
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(chunk_frames, length - emitted));
    if (mix != nullptr && !sink_add(*mix, pcm_buffer + first, mix_buffer + first, frames)) {
      failed = mix;
    }
    if (loudness != nullptr) {
      for (size_t k = 0; k < static_cast<size_t>(frames) * 2; ++k) {
        loudness_in[k] = mix_buffer[first + k] / 32768.0f;
      }
      ebur128_add_frames_float(loudness, loudness_in.data(), static_cast<size_t>(frames));
    }
    for (size_t i = 0; failed == nullptr && i < stems.size(); ++i) {
      StemSink& stem = stems[i];
      if (!add_stem(stem.sink, stem.tap.data(), frames, emitted)) failed = &stem.sink;
    }
    emitted += frames;
    if ((chunk_index + 1) % block_chunks == 0) {
      if (mix != nullptr && !sink_write(*mix)) failed = mix;
      for (size_t i = 0; failed == nullptr && i < stems.size(); ++i) {
        if (!sink_write(stems[i].sink)) failed = &stems[i].sink;
      }
    }
    if (progress && chunk_index % progress_every_chunks == 0) {
      progress_show(static_cast<double>(emitted) / static_cast<double>(length),
                    duration_text_frames(emitted).c_str());
    }
  }
  audio_stop();
  sound_shape = SoundShape{};
  // A stem that stayed silent is dropped, not completed.
  if (failed == nullptr && mix != nullptr && !sink_finish(*mix, false)) failed = mix;
  for (size_t i = 0; failed == nullptr && i < stems.size(); ++i) {
    Sink& sink = stems[i].sink;
    if (!sink_finish(sink, sink.result.levels.peak == 0)) failed = &sink;
  }
  if (progress) progress_clear();
  if (failed != nullptr) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, failed->out.name.c_str(),
            strerror(errno));
    return false;
  }
  return true;
}

// EBU R128's target loudness, which --normalize brings the render to.
constexpr double loudness_target = -23.0;

// Measures the render's integrated loudness in a pass of its own, without writing, into
// loudness (LUFS; -HUGE_VAL for silence). False after saying why it could not be measured.
bool measure_loudness(const Options& options, Song* song, int64_t length, uint32_t muted,
                      double& loudness) {
  ebur128_state* state = ebur128_init(2, sample_rate, EBUR128_MODE_I);
  if (state == nullptr) {
    fprintf(stderr, "%s: cannot measure the loudness: out of memory\n", program);
    return false;
  }
  StemRouting no_routing;
  std::vector<StemSink> no_stems;
  bool ok = render_pass(options, song, length, muted, nullptr, no_routing, no_stems, state) &&
            ebur128_loudness_global(state, &loudness) == EBUR128_SUCCESS;
  ebur128_destroy(&state);
  return ok;
}

std::string peak_text(const Levels& levels) {
  char peak[64];
  if (levels.peak == 0) {
    snprintf(peak, sizeof peak, "-inf dBFS (0)");
  } else {
    snprintf(peak, sizeof peak, "%.2f dBFS (%d)", 20.0 * std::log10(levels.peak / 32768.0),
             levels.peak);
  }
  return peak;
}

// Renders the song as the options say and reports it; frames is what the mix came to.
int render(Options options, Song* song, SoundTags tags, int64_t& frames) {
  if (options.title != nullptr) tags.title = options.title;
  uint32_t muted = 0;
  if (!song_options_check(program, options.song, *song, muted)) return exit_usage;
  const int32_t start = static_cast<int32_t>(options.song.start_order);
  static OrderStart order_starts[order_start_count];
  if (start > 0) song_order_starts(song, order_starts, play_max_frames);
  stream_set_start(start, start > 0 ? order_starts : nullptr);

  const bool once_through = options.frames == 0;
  // The length comes first, so that the header goes out ahead of the data: a pipe or a
  // device cannot be rewound to fill it in afterwards.
  const int64_t pass_end = once_through
                               ? song_pass_length(song, play_max_frames, start, order_starts,
                                                  static_cast<int32_t>(options.repeats))
                               : -1;
  const int64_t length = !once_through   ? options.frames
                         : pass_end >= 0 ? pass_end
                                         : play_max_frames;
  const char* cut = once_through && pass_end < 0 ? ", cut at the 30-minute limit" : "";

  // The sinks' blocks and the stems' taps are sized in chunks.
  audio_compute_settings();
  // With --normalize, a pass that only listens first: the gain that brings its loudness to the
  // target goes on top of --gain, for the mix and the stems alike.
  double loudness = 0.0;
  double change = 0.0;
  if (options.normalize) {
    if (!measure_loudness(options, song, length, muted, loudness)) return exit_failure;
    change = std::isfinite(loudness) ? loudness_target - loudness : 0.0;
    options.gain_db += change;
  }
  Sink mix;
  if (options.output != nullptr && !sink_open(options, options.output, length, tags, mix)) {
    return exit_failure;
  }
  // With the sound on standard output, what the tool has to say goes to standard error.
  FILE* report = options.output != nullptr && output_is_standard_output(mix.out) ? stderr : stdout;
  std::vector<StemSink> stems;
  StemRouting routing;
  StemFolder folder;
  const char* extension = sound_format_name(options.format);
  const auto discard_all = [&]() {
    if (options.output != nullptr) sink_discard(mix);
    for (StemSink& stem : stems) sink_discard(stem.sink);
    if (options.stems != nullptr) stem_folder_abandon(folder);
  };
  if (options.stems != nullptr) {
    if (!stem_folder_open(program, options.stems, folder)) {
      discard_all();
      return exit_failure;
    }
    // Every stem is written in the same pass as the mix; until each is complete, none
    // replaces a file.
    stem_routing_set_up(routing, options.stems_by, *song, muted);
    const int32_t count = options.stems_by == StemsBy::channel
                              ? song->channel_count
                              : static_cast<int32_t>(song->instrument_count);
    stems.reserve(static_cast<size_t>(count));
    for (int32_t c = 0; c < count; ++c) {
      if (options.stems_by == StemsBy::channel && (muted & (uint32_t{1} << c)) != 0) continue;
      stems.push_back({c, {}, {}});
      const std::string name = stem_name(folder, stems_kind(options.stems_by), c + 1, extension);
      // A stem's title says whose sound it is: "Song, channel 3".
      SoundTags stem_tags = tags;
      if (!tags.title.empty()) {
        stem_tags.title +=
            ", " + std::string(stems_kind(options.stems_by)) + " " + std::to_string(c + 1);
      }
      if (!sink_open(options, name.c_str(), length, stem_tags, stems.back().sink)) {
        stems.pop_back();
        discard_all();
        return exit_failure;
      }
    }
  }
  if (!render_pass(options, song, length, muted, options.output != nullptr ? &mix : nullptr,
                   routing, stems)) {
    discard_all();
    return exit_failure;
  }
  if (options.output != nullptr) {
    if (!output_commit(program, mix.out)) {
      discard_all();
      return exit_failure;
    }
    frames = length;

    // In a batch, one line a module.
    fprintf(report, options.output_dir != nullptr ? "%s: " : "wrote %s\n", mix.result.name.c_str());
    char normalized[96] = "";
    if (options.normalize) {
      snprintf(normalized, sizeof normalized, "; loudness %.2f LUFS, changed by %+.2f dB", loudness,
               change);
    }
    fprintf(report, "length %s (%lld frames%s), peak %s, %lld clipped samples%s\n",
            duration_text_ms((mix.result.frames * 1000 + options.rate / 2) / options.rate).c_str(),
            static_cast<long long>(mix.result.frames), cut, peak_text(mix.result.levels).c_str(),
            static_cast<long long>(mix.result.levels.clipped), normalized);
  }
  if (options.stems != nullptr) {
    std::vector<std::string> kept;
    int32_t silent = 0;
    for (StemSink& stem : stems) {
      Sink& sink = stem.sink;
      if (sink.result.levels.peak == 0) {
        sink_discard(sink);
        ++silent;
        fprintf(report, "%s %d is silent: no %s\n", stems_kind(options.stems_by), stem.number + 1,
                sink.result.name.c_str());
        continue;
      }
      if (!output_commit(program, sink.out)) {
        discard_all();
        return exit_failure;
      }
      kept.push_back(sink.result.name);
      fprintf(report, "wrote %s, peak %s\n", sink.result.name.c_str(),
              peak_text(sink.result.levels).c_str());
    }
    stem_folder_finish(folder, kept);
    stems_report(report, folder, options.stems_by, static_cast<int32_t>(kept.size()), silent);
  }
  return report == stdout ? standard_output_finish(program) : exit_ok;
}

// Loads the module and renders it. Returns the exit status.
int load_and_render(const Options& options, int64_t& frames) {
  SoundTags tags;
  Song* song = module_file_load(program, options.input, &tags);
  if (song == nullptr) return exit_failure;
  const int result = render(options, song, tags, frames);
  song_free(song);
  return result;
}

// Every module into the output directory: a line each, one that failed said and the rest
// rendered all the same, then a total. exit_failure when any failed.
int render_batch(const Options& options) {
  std::string dir = options.output_dir;
  bool made = false;
  if (!output_dir_make(program, dir, made)) return exit_failure;
  size_t rendered = 0;
  int64_t total = 0;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    Options one = options;
    const std::string out = batch_output(options, i);
    one.input = options.inputs[i];
    one.output = out.c_str();
    int64_t frames = 0;
    if (load_and_render(one, frames) != exit_ok) continue;
    // The directory holds a finished file now: it stays, whatever comes next.
    output_dir_keep();
    ++rendered;
    total += frames;
  }
  if (rendered == 0) output_dir_remove(dir, made);
  printf("%zu of %zu modules rendered into %s, %s in all\n", rendered, options.inputs.size(),
         options.output_dir, duration_text_frames(total).c_str());
  const int finished = standard_output_finish(program);
  return rendered < options.inputs.size() ? exit_failure : finished;
}

}  // namespace

int main(int argc, char** argv) {
  standard_streams_guard();
  Options options;
  const int parsed = parse_options(argc, argv, options);
  if (parsed != exit_ok) return parsed;
  if (options.help) return standard_output_finish(program);

  output_signals_install();
  if (options.output_dir != nullptr) return render_batch(options);
  int64_t frames = 0;
  return load_and_render(options, frames);
}
