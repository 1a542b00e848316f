// Runs the built xm-info on small modules written to a temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "player/effect.h"
#include "tests/tool_run.h"
#include "tools/xm_writer/mod_writer.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

// Each test builds a module in memory, alters its bytes where needed, writes it to a scratch
// directory of its own and runs xm-info on it as a separate process. Exit status, standard output
// and standard error are then compared with literal text, so column widths, rounding and wording
// are all part of what is checked. The expected summaries describe the module as the player loads
// it, with the file's own value beside it where the two differ. The directory is made before each
// test and removed with its contents afterwards, so tests share no files.
class XmInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "xm_info_XXXXXX").string();
    // mkdtemp overwrites the six X's in place, which is why the pattern is a mutable string. dir_
    // is set only once the directory exists.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument, so cleaning up cannot
    // turn a passing test into a failing one.
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The full path is returned because xm-info repeats it in its summary and its errors, and the
    // expected texts are built from the same string.
    const std::string path = dir_ + "/" + name;
    write_bytes(path, bytes);
    return path;
  }

  ToolRun run(const std::vector<std::string>& args) { return run_tool(XM_INFO_PATH, args, dir_); }

  std::string dir_;
};

// Row and channel count from 0. The module's channel count locates the cell, so channels and the
// pattern's rows must be set before this is called.
void put_effect(XmModuleSpec& module_spec, int pattern, int row, int channel, uint8_t effect,
                uint8_t param) {
  PatternCell& cell = xm_cell(module_spec.patterns[pattern], module_spec.channels, row, channel);
  cell.effect = effect;
  cell.effect_param = param;
}

// Builds a silent sample. Length, loop start and loop length count values, not bytes: 100 values
// at 16 bits are listed as 100. Loop type 1 is listed as forward and 2 as ping-pong. Fields not
// set here keep the spec's defaults, which the tables show as volume 64, finetune 0, relative note
// 0 and panning 128.
XmSampleSpec sample_of(size_t length, bool sixteen_bit, uint8_t loop_type, uint32_t loop_start,
                       uint32_t loop_length) {
  XmSampleSpec sample;
  sample.values.assign(length, 0);
  sample.sixteen_bit = sixteen_bit;
  sample.loop_type = loop_type;
  sample.loop_start = loop_start;
  sample.loop_length = loop_length;
  return sample;
}

// 40 channels, of which the player keeps 32: the header values, the order table, the
// samples' loops and stored widths, and the bytes left after the last sample all depend
// on walking the file with its own channel count.
TEST_F(XmInfo, SummaryShowsWhatThePlayerLoaded) {
  XmModuleSpec module_spec;
  module_spec.name = "test song";
  module_spec.channels = 40;
  module_spec.orders = {1, 0, 1};
  module_spec.restart_position = 2;
  module_spec.flags = 0;
  module_spec.speed = 3;
  module_spec.bpm = 140;
  // Three patterns are stored but the orders name only 0 and 1, so the summary has to tell the
  // patterns used from those in the file.
  module_spec.patterns.resize(3);
  for (auto& p : module_spec.patterns) p.rows = 8;
  // This is the very last cell of pattern 1: the last of 8 rows and the last of 40 channels,
  // beyond the 32 that the player keeps.
  xm_cell(module_spec.patterns[1], module_spec.channels, 7, 39).note = 49;

  XmInstrumentSpec lead;
  lead.name = "lead";
  XmSampleSpec saw = sample_of(100, true, 1, 10, 20);
  saw.volume = 48;
  saw.finetune = -16;
  saw.relative_note = 12;
  saw.panning = 64;
  saw.name = "saw";
  XmSampleSpec bounce = sample_of(50, false, 2, 0, 50);
  bounce.finetune = 5;
  bounce.relative_note = -3;
  bounce.panning = 255;
  lead.samples = {saw, bounce};
  // An instrument without samples still takes a number and a line, with a dash in the sample
  // column; the next instrument must stay number 3.
  XmInstrumentSpec empty;
  empty.name = "empty";
  XmInstrumentSpec plain;
  // A forward loop of no length does not loop.
  plain.samples = {sample_of(30, false, 1, 5, 0)};
  module_spec.instruments = {lead, empty, plain};
  module_spec.trailing = {1, 2, 3};
  const std::vector<uint8_t> bytes = xm_write(module_spec);
  const std::string path = write_file("song.xm", bytes);

  const ToolRun r = run({path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // The times follow from the header: BPM 140 gives 44100 * 2.5 / 140 = 787.5, cut to 787 frames a
  // tick. Three orders of 8 rows at 3 ticks a row make 72 ticks, or 56664 frames, which is 1.285
  // s.
  EXPECT_EQ(
      r.out,
      "File         " + path + ", " + std::to_string(bytes.size()) +
          " bytes\n"
          "Module       \"test song\"\n"
          "Tracker      \"demo xm writer\", format 1.04\n"
          "Channels     32 (file: 40)\n"
          "Song length  3\n"
          "Restart at   2\n"
          "Order table  1 0 1\nPlays for    0:01.285 once through, as xm-render renders it\n"
          "Patterns     2 used (the order table goes up to pattern 1), 3 in the file\n"
          "Speed        3 ticks per row\n"
          "BPM          140, 787 frames (17.8 ms) per tick\n"
          "Frequencies  Amiga\n"
          "Instruments  3\n"
          "Note         the last 3 bytes of the file are not read\n"
          "\n"
          "Ins  Name   Smp  Length  Loop       Loop start  Loop len  Bits  Vol  Fine  Rel  Pan  "
          "Sample name\n"
          "  1  lead     0     100  forward            10        20    16   48   -16   12   64  "
          "saw\n"
          "              1      50  ping-pong           0        50     8   64     5   -3  255\n"
          "  2  empty    -\n"
          "  3           0      30  none                -         -     8   64     0    0  128\n");
}

// A MOD: its samples as instruments of one sample (an empty one as none), the player's
// start tempo, and a sample the file holds only part of.
TEST_F(XmInfo, SummaryShowsAModAsThePlayerLoadedIt) {
  ModModuleSpec module_spec;
  module_spec.name = "mod song";
  module_spec.tag = "6CHN";
  module_spec.channels = 6;
  module_spec.orders = {0, 2, 0};
  // The tail holds an order entry past the song's length. The summary must stop after three
  // orders, so this 1 may not appear in the order table line.
  module_spec.order_tail = {1};
  module_spec.patterns.resize(3);
  ModSampleSpec bass;
  bass.name = "bass";
  bass.values.assign(64, 1);
  bass.volume = 40;
  // A MOD finetune is a signed four-bit number, so 15 means -1. The table shows it in the finer XM
  // steps, 16 to each MOD step, hence -16.
  bass.finetune = 15;
  // A MOD header counts loops in words of two bytes, so start 8 and length 16 are listed as 16 and
  // 32.
  bass.loop_start = 8;
  bass.loop_length = 16;
  ModSampleSpec cut;
  cut.name = "cut short";
  cut.values.assign(100, 2);
  module_spec.samples = {bass, ModSampleSpec{}, cut};
  module_spec.samples[1].name = "no values";
  std::vector<uint8_t> bytes = mod_write(module_spec);
  // Sample data ends a MOD file and takes one byte a value, so the cut falls wholly in the last
  // sample: 60 of its 100 values remain, and 60 is the length listed.
  bytes.resize(bytes.size() - 40);
  const std::string path = write_file("song.mod", bytes);

  const ToolRun r = run({path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  std::string empty_rows;
  // A MOD has 31 sample slots whether they are filled or not. Slots 4 to 31 are empty here, and
  // the padding keeps one-digit and two-digit numbers right-aligned in three columns.
  for (int i = 4; i <= 31; ++i)
    empty_rows += (i < 10 ? "  " : " ") + std::to_string(i) + "               -\n";
  // The playing time is 3 orders of 64 rows at 6 ticks of 882 frames, 1016064 frames in all, or
  // 23.04 s.
  EXPECT_EQ(r.out,
            "File         " + path + ", " + std::to_string(bytes.size()) +
                " bytes\n"
                "Module       \"mod song\"\n"
                "Format       MOD, tag \"6CHN\"\n"
                "Channels     6\n"
                "Song length  3\n"
                "Restart at   0 (file: 127)\n"
                "Order table  0 2 0\n"
                "Plays for    0:23.040 once through, as xm-render renders it\n"
                "Patterns     3 used (the order table goes up to pattern 2), 3 in the file\n"
                "Speed        6 ticks per row\n"
                "BPM          125, 882 frames (20.0 ms) per tick\n"
                "Frequencies  Amiga, a PAL Amiga's clock\n"
                "Instruments  31\n"
                "Note         the file ends early; the player loads what is missing as empty\n"
                "\n"
                "Ins  Name       Smp  Length  Loop     Loop start  Loop len  Bits  Vol  Fine  Rel  "
                "Pan  Sample name\n"
                "  1  bass         0      64  forward          16        32     8   40   -16    0  "
                "255\n"
                "  2  no values    -\n"
                "  3  cut short    0      60  none              -         -     8   64     0    0  "
                "255\n" +
                empty_rows);
}

// Speed 3 at BPM 125 is 882 frames a tick, 2646 a row. The break on order 0 leads to
// row 2 of order 1, where F8C sets BPM 140 (787 frames a tick) for that row already;
// after the last row the song goes on at the restart position, order 1.
XmModuleSpec timeline_module() {
  XmModuleSpec module_spec;
  module_spec.channels = 2;
  module_spec.orders = {2, 0};
  module_spec.restart_position = 1;
  module_spec.speed = 3;
  module_spec.bpm = 125;
  module_spec.patterns.resize(3);
  for (auto& p : module_spec.patterns) p.rows = 4;
  put_effect(module_spec, 2, 1, 0, effect_pattern_break, 0x02);
  // The parameter is 140 in decimal. Values from 0x20 up set the BPM and lower ones the speed, so
  // the speed stays 3 in the timeline.
  put_effect(module_spec, 0, 2, 1, effect_speed, 0x8C);
  return module_spec;
}

TEST_F(XmInfo, TimelineFollowsTheSequencer) {
  const std::string path = write_file("timeline.xm", xm_write(timeline_module()));
  const std::string header =
      "     Frame     Time ms  Order  Pattern  Row  Speed  BPM\n"
      "         0         0.0      0        2    0      3  125\n";

  const ToolRun r = run({path, "--timeline", "0.3"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // The summary comes first in the output; only the part from the timeline's heading on is
  // compared here.
  const size_t start = r.out.find("\nTimeline:");
  ASSERT_NE(start, std::string::npos) << r.out;
  // A row takes 2646 frames before the tempo change and 3 * 787 = 2361 after it, so the starts run
  // 5292, 7653, 10014, 12375. The next would be 14736, past the limit of 0.3 * 44100 = 13230. The
  // wrap to order 1 keeps BPM 140, as nothing sets it back.
  EXPECT_EQ(r.out.substr(start),
            "\nTimeline: rows starting in the first 0.3 s (before frame 13230 at 44100 Hz)\n" +
                header +
                "      2646        60.0      0        2    1      3  125\n"
                "      5292       120.0      1        0    2      3  140\n"
                "      7653       173.5      1        0    3      3  140\n"
                "     10014       227.1      1        0    0      3  140\n"
                "     12375       280.6      1        0    1      3  140\n");

  // 0.06 s is exactly frame 2646: the second row starts there and is left out.
  const ToolRun edge = run({"--timeline=0.06", path});
  EXPECT_EQ(edge.exit_code, 0);
  EXPECT_NE(edge.out.find("before frame 2646 at 44100 Hz)\n" + header), std::string::npos)
      << edge.out;
  // The output must end with the header and the row at frame 0, which shows that the limit itself
  // is excluded.
  EXPECT_EQ(edge.out.substr(edge.out.size() - header.size()), header);
}

TEST_F(XmInfo, ErrorsAreOneLineOnStderr) {
  const std::string module = write_file("ok.xm", xm_write(timeline_module()));
  std::vector<uint8_t> not_module = xm_write(timeline_module());
  // Byte 15 is the colon of "Extended Module: ", so a single wrong character near the signature's
  // end must be enough for refusal.
  not_module[15] = '!';
  const std::string wrong_signature = write_file("wrong.xm", not_module);
  // These bytes are a correct beginning of the XM signature, so only the file's length can give it
  // away.
  const std::string too_short = write_file("short.xm", {'E', 'x', 't', 'e', 'n'});
  // The zeros reach well past byte 1080, where a MOD tag would stand, so neither file can be
  // refused merely for being short.
  std::vector<uint8_t> s3m_bytes(2000, 0), it_bytes(2000, 0);
  std::copy_n("SCRM", 4, s3m_bytes.begin() + 44);
  std::copy_n("IMPM", 4, it_bytes.begin());
  const std::string s3m = write_file("song.s3m", s3m_bytes);
  const std::string it = write_file("song.it", it_bytes);
  XmModuleSpec crowded = timeline_module();
  crowded.instruments.resize(2);
  crowded.instruments[1].samples = {sample_of(4, false, 0, 0, 0)};
  // The header claims 17 samples while only one is supplied. It is the second instrument, at index
  // 1, and the message counts from 1.
  crowded.instruments[1].sample_count = 17;
  const std::string refused = write_file("crowded.xm", xm_write(crowded));
  // Sparse: the tool must refuse it by its size, without reading it.
  const std::string huge = write_file("huge.xm", {});
  // The shift is done in 64 bits because 1 << 31 does not fit a 32-bit signed int.
  ASSERT_EQ(truncate(huge.c_str(), int64_t{1} << 31), 0);

  // Exit code 1 goes with a file that cannot be used, 2 with a wrong command line. Only the latter
  // adds the pointer to --help, as a second line.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const std::string see_help = "\nTry 'xm-info --help'.\n";
  const std::string numbers =
      "xm-info: --timeline takes a number of seconds from 0 to 86400 with at most 9 decimals, "
      "not ";
  const Case cases[] = {
      {"missing file",
       {dir_ + "/absent.xm"},
       1,
       "xm-info: cannot open '" + dir_ + "/absent.xm': No such file or directory\n"},
      {"directory", {dir_}, 1, "xm-info: cannot read '" + dir_ + "': it is a directory\n"},
      {"wrong signature",
       {wrong_signature},
       1,
       "xm-info: '" + wrong_signature +
           "' is not an XM or MOD module: it does not begin with \"Extended Module: \" and has no "
           "MOD tag (such as \"M.K.\") at byte 1080\n"},
      {"too short for a signature",
       {too_short},
       1,
       "xm-info: '" + too_short +
           "' is not an XM or MOD module: only 5 bytes, too short for its signature\n"},
      {"S3M",
       {s3m},
       1,
       "xm-info: '" + s3m +
           "' is a Scream Tracker 3 module (S3M), which the player does not play: it plays XM "
           "and MOD modules only\n"},
      {"IT",
       {it},
       1,
       "xm-info: '" + it +
           "' is an Impulse Tracker module (IT), which the player does not play: it plays XM "
           "and MOD modules only\n"},
      {"17 samples",
       {refused},
       1,
       "xm-info: '" + refused +
           "' is refused by the player: instrument 2 has 17 samples (at most 16)\n"},
      {"2 GiB",
       {huge, "--timeline", "1"},
       1,
       "xm-info: '" + huge + "' is too large to be a module (more than 256 MiB)\n"},
      {"no SECONDS",
       {module, "--timeline"},
       2,
       "xm-info: --timeline needs a number of seconds" + see_help},
      {"empty SECONDS", {module, "--timeline="}, 2, numbers + "''" + see_help},
      {"non-numeric SECONDS", {module, "--timeline", "1s"}, 2, numbers + "'1s'" + see_help},
      {"lone point", {module, "--timeline", "."}, 2, numbers + "'.'" + see_help},
      {"negative SECONDS", {"--timeline", "-1", module}, 2, numbers + "'-1'" + see_help},
      {"ten decimals",
       {module, "--timeline", "0.0000000001"},
       2,
       numbers + "'0.0000000001'" + see_help},
      {"SECONDS past a day",
       {module, "--timeline", "86400.5"},
       2,
       numbers + "'86400.5'" + see_help},
      {"unknown option",
       {module, "--verbose"},
       2,
       "xm-info: unknown option '--verbose'" + see_help},
      {"two files",
       {module, module},
       2,
       "xm-info: only one FILE can be given; a second was '" + module + "'" + see_help},
      {"no file", {}, 2, "xm-info: no FILE given" + see_help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    // Nothing may reach standard output on failure, so a script reading it never gets part of a
    // summary.
    EXPECT_EQ(r.out, "");
  }

  const ToolRun help = run({module, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match only at the very start, so this checks that the help begins
  // with the usage line. The module given beside --help must not be summarised first.
  EXPECT_EQ(help.out.rfind("Usage: xm-info FILE [--timeline SECONDS]\n", 0), 0u) << help.out;
}

}  // namespace
