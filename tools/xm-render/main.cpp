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

#include "audio/chunk_render.h"
#include "audio/mixer.h"
#include "audio/settings.h"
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
    "                 [--stems-by channel|instrument]\n"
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
    "  --stems DIR    also write each channel heard alone into DIR (made if missing), as\n"
    "                 DIR/channel-01.wav and on (the format's extension), in step with\n"
    "                 the mix, so that they add up to it; a silent channel gets none.\n"
    "                 They replace the stems of an earlier run once all are complete.\n"
    "                 With --stems, -o may be left out\n"
    "  --stems-by instrument\n"
    "                 a stem per instrument instead: DIR/instrument-01.wav and on\n"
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
  double quality = -1.0;                // -1: the default
  const char* stems = nullptr;          // --stems: one file per channel in this directory
  StemsBy stems_by = StemsBy::channel;  // --stems-by: or one per instrument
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
    } else if (option && strcmp(arg, "--stems-by") == 0) {
      const char* by = i + 1 < argc ? argv[i + 1] : "";
      if (strcmp(by, "channel") == 0) {
        options.stems_by = StemsBy::channel;
      } else if (strcmp(by, "instrument") == 0) {
        options.stems_by = StemsBy::instrument;
      } else {
        usage_error("--stems-by takes channel or instrument, not", by);
        return exit_usage;
      }
      ++i;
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

// Appends `frames` frames of 16-bit values (pcm, converted from mix) to the block as
// little-endian values and measures them. Branch-free loops over whole arrays, which the
// compiler vectorises.
void convert_chunk_frames(const int16_t* pcm, const float* mix, int32_t frames, Levels& levels,
                          Block& block) {
  const size_t values = static_cast<size_t>(frames) * 2;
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

// One file being written in the pass: the mix, or a stem.
struct Sink {
  OutputFile out;
  SoundEncoder* encoder = nullptr;  // null for WAV, which is written here byte for byte
  Block block;
  Rendered result;
};

// Opens the output in the options' format, the WAV header (which carries the final sizes)
// first. False after saying why.
bool sink_open(const Options& options, const char* name, int64_t length, Sink& sink) {
  if (!output_open(program, name, sink.out, options.input)) return false;
  if (!output_refuse_terminal(program, sink.out)) {
    output_discard(sink.out);
    return false;
  }
  sink.result.name = sink.out.name;
  if (options.format != SoundFormat::wav) {
    sink.encoder = sound_encoder_open(program, options.format, options.quality, sink.out);
    if (sink.encoder == nullptr) {
      output_discard(sink.out);
      return false;
    }
  }
  sink.block.bytes.resize(wav_header_size +
                          static_cast<size_t>(block_chunks) * chunk_frames * pcm_frame_bytes);
  if (sink.encoder == nullptr) {
    wav_header(sink.block.bytes.data(), static_cast<uint32_t>(length * pcm_frame_bytes));
    sink.block.used = wav_header_size;
  }
  return true;
}

// Appends frames (16-bit values, and the floats they came from) to the sink's block.
void sink_add(Sink& sink, const int16_t* pcm, const float* mix, int32_t frames) {
  convert_chunk_frames(pcm, mix, frames, sink.result.levels, sink.block);
  sink.result.frames += frames;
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
  if (sink.block.used > 0 && !sink_write(sink)) return false;
  if (drop || sink.encoder == nullptr) return true;
  SoundEncoder* encoder = sink.encoder;
  sink.encoder = nullptr;
  return sound_encoder_finish(encoder);
}

// Nothing of the sink is left.
void sink_discard(Sink& sink) {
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
// routing sends it into the stem, in step with it. On a failed write says why, and returns
// false with every sink still open.
bool render_pass(const Options& options, Song* song, int64_t length, uint32_t muted, Sink* mix,
                 StemRouting& routing, std::vector<StemSink>& stems) {
  mixer_muted_channels.store(muted);
  for (StemSink& stem : stems) {
    stem.tap.assign(static_cast<size_t>(chunk_frames) * 2, 0.0f);
    routing.taps[static_cast<size_t>(stem.number)] = stem.tap.data();
  }
  if (!audio_prepare_offline(song)) {
    fprintf(stderr, "%s: cannot set up rendering for '%s'\n", program, options.input);
    return false;
  }
  const bool progress = progress_wanted();
  std::vector<int16_t> stem_pcm(static_cast<size_t>(chunk_frames) * 2);
  Sink* failed = nullptr;
  int64_t emitted = 0;
  for (int64_t chunk_index = 0; failed == nullptr && emitted < length; ++chunk_index) {
    const size_t first = static_cast<size_t>(write_chunk.load()) * chunk_frames * 2;
    stem_routing_chunk_start(routing, chunk_frames);
    render_chunk_tapped(stems.empty() ? nullptr : &routing.chunk_taps);
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(chunk_frames, length - emitted));
    if (mix != nullptr) sink_add(*mix, pcm_buffer + first, mix_buffer + first, frames);
    for (StemSink& stem : stems) {
      convert_to_pcm16(frames, stem.tap.data(), stem_pcm.data());
      sink_add(stem.sink, stem_pcm.data(), stem.tap.data(), frames);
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

  // The sinks' blocks and the stems' taps are sized in chunks.
  audio_compute_settings();
  Sink mix;
  if (options.output != nullptr && !sink_open(options, options.output, length, mix)) {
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
      if (!sink_open(options, name.c_str(), length, stems.back().sink)) {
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
    fprintf(report, "wrote %s\n", mix.result.name.c_str());
    fprintf(report, "length %s (%lld frames%s), peak %s, %lld clipped samples\n",
            duration_text_frames(mix.result.frames).c_str(),
            static_cast<long long>(mix.result.frames), cut, peak_text(mix.result.levels).c_str(),
            static_cast<long long>(mix.result.levels.clipped));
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

}  // namespace

int main(int argc, char** argv) {
  standard_streams_guard();
  Options options;
  const int parsed = parse_options(argc, argv, options);
  if (parsed != exit_ok) return parsed;
  if (options.help) {
    play_options_answer(program, options, help_text);
    return standard_output_finish(program);
  }

  output_signals_install();
  Song* song = module_file_load(program, options.input);
  if (song == nullptr) return exit_failure;
  const int result = render(options, song);
  song_free(song);
  return result;
}
