// xm-render: renders an Extended Module to a 16-bit stereo WAV file through the same
// render loop and conversion that feed the demo's sound device.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "audio/stream_steer.h"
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
#include "tools/common/standard_streams.h"
#include "tools/xm-render/stems.h"

namespace {

constexpr const char* program = "xm-render";
constexpr int wav_header_size = 44;
constexpr int progress_every_chunks = 25;
// Chunks converted before one write: 226 KB, few system calls and little memory.
constexpr int block_chunks = 64;

const char help_text[] =
    "Usage: xm-render IN.xm -o OUT.wav [--seconds N] [--format F] [--quality Q]\n"
    "                 [--start ORDER] [--mute LIST] [--solo LIST] [--stems DIR]\n"
    "       xm-render --help\n"
    "\n"
    "Renders an Extended Module (.xm) to a sound file: 16-bit stereo at 44,100 Hz, made\n"
    "by the same render loop, mixer and 16-bit conversion as the demo's sound output.\n"
    "A ProTracker module (.mod) is taken as well.\n"
    "The format follows the output's extension: .wav (PCM), .flac (exactly the same\n"
    "samples, about half the size), .ogg (Ogg Vorbis), .opus (Ogg Opus, resampled to\n"
    "48,000 Hz, as Opus takes no other rate) or .mp3. A name without an extension, such\n"
    "as - or a device, gets WAV.\n"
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
    "  --stems DIR    also write each channel alone into DIR (made if missing), as\n"
    "                 DIR/channel-01.wav and on (the extension of the format): the same\n"
    "                 length as the mix, sample for sample in step with it, so that they\n"
    "                 add up to it. A channel that stays silent gets no file; a line says\n"
    "                 so. With --stems, -o may be left out\n"
    "  -h, --help     show this text\n"
    "  --             the arguments after it are file names, even if they begin with -\n"
    "\n"
    "IN.xm may be - for standard input. Numbers are plain decimals (such as 90 or 2.5).\n"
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
  double quality = -1.0;        // -1: the default
  const char* stems = nullptr;  // --stems: one file per channel in this directory
};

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
  if (options.quality < 0.0) {
    options.quality = sound_quality_default;
  } else if (!sound_format_lossy(options.format)) {
    usage_error("--quality is for ogg, opus and mp3, not for", sound_format_name(options.format));
    return exit_usage;
  }
  return exit_ok;
}

// Returns exit_ok, or exit_usage after saying what is wrong.
int parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool option = play_arg_is_option(options, arg);
    if (option && strcmp(arg, "-o") == 0) {
      if (i + 1 >= argc) {
        usage_error("-o needs a file name");
        return exit_usage;
      }
      options.output = argv[++i];
    } else if (option && strcmp(arg, "--format") == 0) {
      if (i + 1 >= argc) {
        usage_error("--format needs a name: one of", sound_format_names);
        return exit_usage;
      }
      options.format_name = argv[++i];
    } else if (option && strcmp(arg, "--quality") == 0) {
      if (i + 1 >= argc) {
        usage_error("--quality needs a number");
        return exit_usage;
      }
      const char* text = argv[++i];
      if (!cli_is_plain_decimal(text) || strtod(text, nullptr) > sound_quality_max) {
        usage_error("--quality takes a number from 0 to 10, not", text);
        return exit_usage;
      }
      options.quality = strtod(text, nullptr);
    } else if (option && strcmp(arg, "--stems") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        usage_error("--stems needs a directory");
        return exit_usage;
      }
      options.stems = argv[++i];
    } else {
      if (!play_option_read(program, argc, argv, i, options)) return exit_usage;
      if (options.help) return exit_ok;
    }
  }
  if (!play_options_complete(program, options)) return exit_usage;
  if (options.output == nullptr && options.stems == nullptr) {
    usage_error("no output file given (-o OUT.wav, or --stems DIR)");
    return exit_usage;
  }
  if (options.output != nullptr && options.output[0] == '\0') {
    usage_error("the output file name is empty");
    return exit_usage;
  }
  return choose_format(options);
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
  put_u32(header + 28, sample_rate * pcm_frame_bytes);
  put_u16(header + 32, pcm_frame_bytes);
  put_u16(header + 34, 16);  // bits per sample
  memcpy(header + 36, "data", 4);
  put_u32(header + 40, data_bytes);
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

// Appends the chunk's first `frames` frames to the block as little-endian 16-bit values and
// measures them. Branch-free loops over whole arrays, which the compiler vectorises.
void convert_chunk_frames(int32_t chunk, int32_t frames, Levels& levels, Block& block) {
  const size_t first = static_cast<size_t>(chunk) * static_cast<size_t>(chunk_frames) * 2;
  const int16_t* pcm = pcm_buffer + first;
  const float* mix = mix_buffer + first;
  const size_t values = static_cast<size_t>(frames) * 2;
  // Eight 16-bit lanes at a time: the largest and the smallest value give the peak.
  int16_t high = 0;
  int16_t low = 0;
  for (size_t i = 0; i < values; ++i) {
    high = std::max(high, pcm[i]);
    low = std::min(low, pcm[i]);
  }
  levels.peak = std::max({levels.peak, int32_t{high}, -int32_t{low}});
  // Clamped are the values that round to beyond the 16-bit range. Only a chunk that reaches
  // the range's ends can hold one, which is rare: the others are not looked at again.
  if (high == INT16_MAX || low == INT16_MIN) {
    for (size_t i = 0; i < values; ++i) {
      levels.clipped += (mix[i] >= 32767.5f || mix[i] < -32768.5f) ? 1 : 0;
    }
  }
  uint8_t* to = block.bytes.data() + block.used;
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(to, pcm, values * 2);
  } else {
    for (size_t i = 0; i < values; ++i) put_u16(to + i * 2, static_cast<uint16_t>(pcm[i]));
  }
  block.used += values * 2;
}

// What one rendered file came to.
struct Rendered {
  std::string name;  // for messages: "standard output" for -
  int64_t frames = 0;
  Levels levels;
};

// Renders the song, with the channels in `muted` unheard, into the output `name` in the
// options' format: the whole length, from the start the stream was given. Says why on
// failure and returns false; with drop_silent, a render that stays silent is thrown away
// (silent set) rather than committed. report is where the summary goes.
bool render_file(const Options& options, const char* name, Song* song, int64_t length,
                 uint32_t muted, bool drop_silent, Rendered& result, bool& silent, FILE*& report) {
  silent = false;
  OutputFile out;
  if (!output_open(program, name, out, options.input)) return false;
  if (!output_refuse_terminal(program, out)) {
    output_discard(out);
    return false;
  }
  result.name = out.name;
  // With the sound on standard output, what the tool has to say goes to standard error.
  report = output_is_standard_output(out) ? stderr : stdout;

  // WAV is written here, byte for byte; the other formats go through their encoder.
  SoundEncoder* encoder = nullptr;
  if (options.format != SoundFormat::wav) {
    encoder = sound_encoder_open(program, options.format, options.quality, out);
    if (encoder == nullptr) {
      output_discard(out);
      return false;
    }
  }
  const auto discard = [&]() {
    if (encoder != nullptr) sound_encoder_discard(encoder);
    output_discard(out);
  };
  mixer_muted_channels.store(muted);
  if (!audio_start_offline(song)) {
    fprintf(stderr, "%s: cannot set up rendering for '%s'\n", program, options.input);
    discard();
    return false;
  }

  const bool progress = progress_wanted();
  Block block;
  block.bytes.resize(wav_header_size +
                     static_cast<size_t>(block_chunks) * chunk_frames * pcm_frame_bytes);
  if (encoder == nullptr) {
    wav_header(block.bytes.data(), static_cast<uint32_t>(length * pcm_frame_bytes));
    block.used = wav_header_size;
  }
  Levels& levels = result.levels;
  int64_t& emitted = result.frames;
  const auto write_block = [&]() {
    const bool written = encoder != nullptr
                             ? sound_encoder_write(encoder, block.bytes.data(), block.used)
                             : output_write(out, block.bytes.data(), block.used);
    block.used = 0;
    return written;
  };
  bool written = true;
  // The first chunk_count chunks are in the buffer already; each later one is rendered
  // into the chunk that has just been taken, as the device's render thread does.
  for (int64_t chunk_index = 0; written && emitted < length; ++chunk_index) {
    if (chunk_index >= chunk_count) render_chunk();
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(chunk_frames, length - emitted));
    convert_chunk_frames(static_cast<int32_t>(chunk_index % chunk_count), frames, levels, block);
    emitted += frames;
    if ((chunk_index + 1) % block_chunks == 0) written = write_block();
    if (progress && chunk_index % progress_every_chunks == 0) {
      progress_show(static_cast<double>(emitted) / static_cast<double>(length),
                    duration_text_frames(emitted).c_str());
    }
  }
  if (written && block.used > 0) written = write_block();
  audio_stop();
  const bool drop = written && drop_silent && levels.peak == 0;
  if (written && !drop && encoder != nullptr) {
    written = sound_encoder_finish(encoder);
    encoder = nullptr;
  }
  if (!written) {
    const int error = errno;
    if (progress) progress_clear();
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.name.c_str(), strerror(error));
    discard();
    return false;
  }
  if (progress) progress_clear();
  if (drop) {
    silent = true;
    discard();
    return true;
  }
  return output_commit(program, out);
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

int render(const Options& options, Song* song) {
  uint32_t muted = 0;
  if (!song_options_check(program, options.song, *song, muted)) return exit_usage;
  const int32_t start = static_cast<int32_t>(options.song.start_order);
  static OrderStart order_starts[order_start_count];
  if (start > 0) song_order_starts(song, order_starts, play_max_frames);
  stream_set_start(start, start > 0 ? order_starts : nullptr);

  const bool once_through = options.frames == 0;
  // The length comes first, so that the header goes out ahead of the data: a pipe or a
  // device cannot be rewound to fill it in afterwards.
  const int64_t pass_end =
      once_through ? song_pass_length(song, play_max_frames, start, order_starts) : -1;
  const int64_t length = !once_through   ? options.frames
                         : pass_end >= 0 ? pass_end
                                         : play_max_frames;
  const char* cut = once_through && pass_end < 0 ? ", cut at the 30-minute limit" : "";

  FILE* report = stdout;
  if (options.output != nullptr) {
    Rendered mix;
    bool silent = false;
    if (!render_file(options, options.output, song, length, muted, false, mix, silent, report)) {
      return exit_failure;
    }
    fprintf(report, "wrote %s\n", mix.name.c_str());
    fprintf(report, "length %s (%lld frames%s), peak %s, %lld clipped samples\n",
            duration_text_frames(mix.frames).c_str(), static_cast<long long>(mix.frames), cut,
            peak_text(mix.levels).c_str(), static_cast<long long>(mix.levels.clipped));
  }
  if (options.stems != nullptr) {
    const StemRender one = [&](const char* name, uint32_t stem_muted, bool& silent) {
      Rendered stem;
      FILE* stem_report = report;
      if (!render_file(options, name, song, length, stem_muted, true, stem, silent, stem_report)) {
        return false;
      }
      if (!silent) fprintf(report, "wrote %s, peak %s\n", name, peak_text(stem.levels).c_str());
      return true;
    };
    if (!stems_write(program, options.stems, sound_format_name(options.format), song->channel_count,
                     muted, report, one)) {
      return exit_failure;
    }
  }
  return report == stdout ? standard_output_finish(program) : exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  standard_streams_guard();
  Options options;
  const int parsed = parse_options(argc, argv, options);
  if (parsed != exit_ok) return parsed;
  if (options.help) {
    fputs(help_text, stdout);
    return standard_output_finish(program);
  }

  output_signals_install();
  Song* song = module_file_load(program, options.input);
  if (song == nullptr) return exit_failure;
  const int result = render(options, song);
  song_free(song);
  return result;
}
