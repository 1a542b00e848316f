// xm-info: what the player makes of an XM or MOD module, and where its rows fall in time.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/channel.h"
#include "player/memory_stream.h"
#include "player/sample_rate.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tools/common/cli.h"
#include "tools/common/duration.h"
#include "tools/common/module_file.h"
#include "tools/common/option_table.h"
#include "tools/common/play_options.h"
#include "tools/common/song_pass.h"
#include "tools/common/standard_streams.h"
#include "tools/common/xm_scan.h"

namespace {

constexpr const char* program = "xm-info";
// A day of playback is already far more rows than anyone reads.
constexpr int64_t max_timeline_seconds = 86400;
constexpr int max_fraction_digits = 9;
constexpr const char* timeline_numbers =
    "--timeline takes a number of seconds from 0 to 86400 with at most 9 decimals, not";
constexpr int64_t nanoseconds_per_second = 1000000000;

const char help_text[] =
    "Usage: xm-info FILE [--timeline SECONDS]\n"
    "       xm-info --help | --version\n"
    "\n"
    "Prints what the player makes of an Extended Module (.xm) or a ProTracker module\n"
    "(.mod): channels, song length, restart position, order table, patterns, speed, BPM,\n"
    "frequency table, and each instrument with its samples (a MOD's samples are\n"
    "instruments of one sample each). Values are those the player plays with; where the\n"
    "player changed a header value, the file's own value is shown beside it.\n"
    "\n"
    "Sample columns:\n"
    "  Length      in sample points, not bytes (16-bit: 2000 bytes hold 1000)\n"
    "  Loop        none, forward or ping-pong; loop start and length in sample points\n"
    "  Bits        8 or 16, as stored in the file (the player turns all into 16)\n"
    "  Vol         volume, 0 to 64\n"
    "  Fine        finetune, -128 to 127\n"
    "  Rel         relative note, in semitones\n"
    "  Pan         panning, 0 (left) to 255 (right)\n"
    "\n"
    "Options:\n"
    "  --timeline SECONDS  also list each row that starts in the first SECONDS of\n"
    "                      playback (a decimal number, 0 to 86400): the output frame\n"
    "                      at 44100 Hz and the time in ms (to 0.1 ms) at which the\n"
    "                      row starts, its order position, pattern, row, speed, BPM\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version\n"
    "\n"
    "FILE may be - for standard input.\n"
    "\n"
    "Exit status: 0 on success; 1 when the file cannot be read, is larger than\n"
    "256 MiB or is not a module the player accepts; 2 for bad arguments.\n";

struct Options {
  const char* path = nullptr;
  bool timeline = false;
  int64_t timeline_ns = 0;  // SECONDS in nanoseconds
};

void usage_error(const char* message, const char* detail = nullptr) {
  cli_usage_error(program, message, detail);
}

// SECONDS is kept exact, so that a row starting right at the limit is reliably left out.
bool read_timeline(const char*, const char* text, void* user) {
  Options& options = *static_cast<Options*>(user);
  options.timeline = true;
  if (cli_parse_exact_seconds(text, max_timeline_seconds, options.timeline_ns)) return true;
  usage_error(timeline_numbers, text);
  return false;
}

bool read_path(const char*, const char* arg, void* user) {
  Options& options = *static_cast<Options*>(user);
  if (options.path != nullptr) {
    usage_error("only one FILE can be given; a second was", arg);
    return false;
  }
  options.path = arg;
  return true;
}

constexpr OptionEntry option_specs[] = {
    {"--timeline", true, "--timeline needs a number of seconds", read_timeline, true},
};

// What to do after reading the arguments: go on, answer (help or version, said), or stop
// with a usage error (said).
OptionStep parse_arguments(int argc, char** argv, Options& options) {
  const OptionStep step =
      options_read(program, OptionTable{option_specs, read_path, &options}, help_text, argc, argv);
  if (step != OptionStep::read) return step;
  if (options.path == nullptr) {
    usage_error("no FILE given");
    return OptionStep::usage_error;
  }
  return OptionStep::read;
}

void file_error(const char* path, const std::string& message) {
  fprintf(stderr, "%s: '%s' %s\n", program, module_file_display_name(path).c_str(),
          message.c_str());
}

// Aligned columns; the last one is left unpadded.
struct Table {
  std::vector<bool> right_aligned;
  std::vector<std::vector<std::string>> rows;
};

void table_print(const Table& table) {
  const size_t columns = table.right_aligned.size();
  std::vector<size_t> widths(columns, 0);
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : table.rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      const std::string pad(widths[c] - row[c].size(), ' ');
      line += table.right_aligned[c] ? pad + row[c] : row[c] + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    printf("%s\n", line.c_str());
  }
}

// Frames of output as milliseconds, rounded to a tenth.
std::string frames_to_ms(int64_t frames) {
  const int64_t tenths = (frames * 10000 * 2 + sample_rate) / (2 * int64_t{sample_rate});
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string file_value_note(int loaded, int in_file) {
  return loaded == in_file ? "" : " (file: " + std::to_string(in_file) + ")";
}

const char* loop_name(uint8_t loop_mode) {
  switch (loop_mode) {
    case loop_forward: return "forward";
    case loop_pingpong: return "ping-pong";
    default: return "none";
  }
}

// The loaded samples are all 16-bit; the file's type byte says how they were stored.
std::string stored_bits(const XmScan& scan, int instrument, int sample) {
  if (instrument >= static_cast<int>(scan.instruments.size())) return "?";
  const XmScanInstrument& in_file = scan.instruments[instrument];
  if (sample >= static_cast<int>(in_file.samples.size())) return "?";
  return in_file.samples[sample].type & 0x10 ? "16" : "8";
}

std::string scanned_name(const XmScan& scan, int instrument, int sample) {
  if (instrument >= static_cast<int>(scan.instruments.size())) return "";
  const XmScanInstrument& in_file = scan.instruments[instrument];
  if (sample < 0) return in_file.name;
  if (sample >= static_cast<int>(in_file.samples.size())) return "";
  return in_file.samples[sample].name;
}

void print_instruments(const Song& song, const XmScan& scan) {
  Table table{{true, false, true, true, false, true, true, true, true, true, true, true, false},
              {{"Ins", "Name", "Smp", "Length", "Loop", "Loop start", "Loop len", "Bits", "Vol",
                "Fine", "Rel", "Pan", "Sample name"}}};
  for (int i = 0; i < song.instrument_count; ++i) {
    const Instrument& instrument = song.instruments[i];
    const std::string number = std::to_string(i + 1);
    const std::string name = scanned_name(scan, i, -1);
    if (instrument.sample_count == 0) {
      table.rows.push_back({number, name, "-"});
      continue;
    }
    for (int s = 0; s < instrument.sample_count; ++s) {
      const Sample& sample = *instrument.samples[s];
      const bool loops = sample.loop_mode != loop_none;
      table.rows.push_back({
          s == 0 ? number : "",
          s == 0 ? name : "",
          std::to_string(s),
          std::to_string(sample.length),
          loop_name(sample.loop_mode),
          loops ? std::to_string(sample.loop_start) : "-",
          loops ? std::to_string(sample.loop_length) : "-",
          stored_bits(scan, i, s),
          std::to_string(sample.volume),
          std::to_string(sample.finetune),
          std::to_string(sample.relative_note),
          std::to_string(sample.panning),
          scanned_name(scan, i, s),
      });
    }
  }
  table_print(table);
}

void print_orders(const Song& song) {
  constexpr int per_line = 16;
  int width = 1;
  for (int i = 0; i < song.song_length; ++i) {
    width = std::max(width, static_cast<int>(std::to_string(song.order_table[i]).size()));
  }
  for (int i = 0; i < song.song_length; ++i) {
    if (i % per_line == 0) printf(i == 0 ? "Order table  " : "\n             ");
    printf(i % per_line == 0 ? "%*d" : " %*d", width, song.order_table[i]);
  }
  printf("\n");
}

// once_through: the frames of one pass through the song, -1 for one that never comes back.
void print_summary(const char* path, size_t file_size, const Song& song, const XmScan& scan,
                   int64_t once_through) {
  printf("File         %s, %zu bytes\n", module_file_display_name(path).c_str(), file_size);
  printf("Module       \"%s\"\n", scan.name.c_str());
  if (scan.mod_tag.empty()) {
    printf("Tracker      \"%s\", format %x.%02x\n", scan.tracker.c_str(), scan.version >> 8,
           scan.version & 0xFF);
  } else {
    printf("Format       MOD, tag \"%s\"\n", scan.mod_tag.c_str());
  }
  printf("Channels     %d%s\n", song.channel_count,
         file_value_note(song.channel_count, scan.channel_count).c_str());
  printf("Song length  %d%s\n", song.song_length,
         file_value_note(song.song_length, scan.song_length).c_str());
  printf("Restart at   %d%s\n", song.restart_position,
         file_value_note(song.restart_position, scan.restart_position).c_str());
  print_orders(song);
  if (once_through >= 0) {
    printf("Plays for    %s once through, as xm-render renders it\n",
           duration_text_frames(once_through).c_str());
  } else {
    printf(
        "Plays for    over %lld minutes: the song does not come back (xm-render cuts it there)\n",
        static_cast<long long>(play_max_seconds / 60));
  }
  printf("Patterns     %d used (the order table goes up to pattern %d), %d in the file\n",
         song.used_pattern_count, song.used_pattern_count - 1, scan.pattern_count);
  if (song.used_pattern_count > scan.pattern_count) {
    printf("Note         patterns missing from the file play as empty 64-row patterns\n");
  }
  printf("Speed        %d ticks per row%s\n", song.default_speed,
         file_value_note(song.default_speed, scan.speed).c_str());
  printf("BPM          %d%s, %d frames (%s ms) per tick\n", song.default_bpm,
         file_value_note(song.default_bpm, scan.bpm).c_str(), song.playback.tick_length,
         frames_to_ms(song.playback.tick_length).c_str());
  printf("Frequencies  %s\n", song.flags & flag_linear_frequencies ? "linear"
                              : song.protracker                    ? "Amiga, a PAL Amiga's clock"
                                                                   : "Amiga");
  printf("Instruments  %d%s\n", song.instrument_count,
         file_value_note(song.instrument_count, scan.instrument_count).c_str());
  if (scan.ends_early) printf("Note         %s\n", xm_ends_early_note);
  if (scan.unread_bytes > 0) {
    printf("Note         the last %llu bytes of the file are not read\n",
           static_cast<unsigned long long>(scan.unread_bytes));
  }
  if (song.instrument_count > 0) {
    printf("\n");
    print_instruments(song, scan);
  }
}

std::string seconds_text(int64_t nanoseconds) {
  std::string text = std::to_string(nanoseconds / nanoseconds_per_second);
  std::string fraction = std::to_string(nanoseconds % nanoseconds_per_second);
  fraction.insert(0, max_fraction_digits - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? text : text + "." + fraction;
}

// Plays the song as the render loop does, one tick of tick_length frames at a time,
// and lists the rows that start before the limit.
void print_timeline(Song& song, int64_t nanoseconds) {
  // The first frame that is not within SECONDS: rows starting there are left out.
  const int64_t limit =
      (nanoseconds * sample_rate + nanoseconds_per_second - 1) / nanoseconds_per_second;
  printf("\nTimeline: rows starting in the first %s s (before frame %lld at %d Hz)\n",
         seconds_text(nanoseconds).c_str(), static_cast<long long>(limit), sample_rate);
  printf("     Frame     Time ms  Order  Pattern  Row  Speed  BPM\n");
  channels_reset(song.channel_count);
  song_start_playback(&song);
  int64_t frame = 0;
  while (true) {
    const bool row_tick = song.playback.tick_counter == 0;
    if (row_tick && frame >= limit) break;
    song.tick_function(&song);
    if (row_tick) {
      printf("%10lld  %10s  %5d  %7d  %3d  %5d  %3d\n", static_cast<long long>(frame),
             frames_to_ms(frame).c_str(), song.playback.current_order,
             song.order_table[song.playback.current_order], song.playback.current_row,
             song.playback.speed, song.playback.bpm);
    }
    frame += song.playback.tick_length;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  standard_streams_guard();
  const OptionStep step = parse_arguments(argc, argv, options);
  if (step == OptionStep::usage_error) return exit_usage;
  if (step != OptionStep::read) return standard_output_finish(program);

  std::vector<uint8_t> bytes;
  if (!module_file_read(program, options.path, bytes)) return exit_failure;

  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(bytes.size()), 0, bytes.data()};
  Song* song = song_create(&source);
  const XmScan scan = xm_scan(bytes.data(), bytes.size());
  if (song == nullptr) {
    file_error(options.path, module_file_refusal(bytes));
    return exit_failure;
  }

  const int64_t once_through = song_pass_length(song, play_max_frames);
  // Playback start also gives the tick length at the song's own BPM.
  song_start_playback(song);
  print_summary(options.path, bytes.size(), *song, scan, once_through);
  if (options.timeline) print_timeline(*song, options.timeline_ns);
  song_free(song);

  return standard_output_finish(program);
}
