// Runs the built xm-render on small modules written to a temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "player/effect.h"
#include "tests/tool_run.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

namespace fs = std::filesystem;

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
std::string tag_at(const std::vector<uint8_t>& b, size_t at) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

void put_effect(XmModuleSpec& module_spec, int pattern, int row, uint8_t effect, uint8_t param) {
  PatternCell& cell = xm_cell(module_spec.patterns[pattern], module_spec.channels, row, 0);
  cell.effect = effect;
  cell.effect_param = param;
}

class XmRender : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xm_render_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ + "/work";
    fs::create_directory(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    write_bytes(path, bytes);
    return path;
  }

  // The names in the working directory, to see that nothing was left behind.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  // Standard output and error go to files outside the working directory.
  ToolRun run(const std::vector<std::string>& args) {
    return run_tool(XM_RENDER_PATH, args, root_);
  }

  std::string root_;
  std::string dir_;
};

// A 16-bit stereo 44,100 Hz PCM header over `frames` frames, and nothing after the data.
void expect_wav(const std::vector<uint8_t>& wav, uint32_t frames) {
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(tag_at(wav, 0), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 36 + frames * 4);
  EXPECT_EQ(tag_at(wav, 8), "WAVE");
  EXPECT_EQ(tag_at(wav, 12), "fmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(u16_at(wav, 20), 1);  // PCM
  EXPECT_EQ(u16_at(wav, 22), 2);
  EXPECT_EQ(u32_at(wav, 24), 44100u);
  EXPECT_EQ(u32_at(wav, 28), 176400u);
  EXPECT_EQ(u16_at(wav, 32), 4);
  EXPECT_EQ(u16_at(wav, 34), 16);
  EXPECT_EQ(tag_at(wav, 36), "data");
  EXPECT_EQ(u32_at(wav, 40), frames * 4);
  EXPECT_EQ(wav.size(), 44 + static_cast<size_t>(frames) * 4);
}

TEST_F(XmRender, HelpDescribesTheTool) {
  const ToolRun r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(
      r.out.find("Usage: xm-render IN.xm -o OUT.wav [--seconds N] [--format F] [--quality Q]"),
      std::string::npos);
  EXPECT_NE(r.out.find("pattern loop"), std::string::npos);
}

TEST_F(XmRender, SecondsGiveExactlyThatManyFrames) {
  const std::string in = write_file("song.xm", xm_write(xm_silent_module(1, 16, 6, 125)));
  struct Case {
    const char* seconds;
    uint32_t frames;
    const char* length;
  };
  // 3 seconds reach past the buffer that the start fills in advance (88,400 frames).
  const Case cases[] = {{"2", 88200, "0:02.000"},
                        {"0.5", 22050, "0:00.500"},
                        {"0.01", 441, "0:00.010"},
                        {"3", 132300, "0:03.000"},
                        {"0.00002", 1, "0:00.000"}};  // 0.88 frames: one
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const std::string out = dir_ + "/out.wav";
    const ToolRun r = run({in, "-o", out, "--seconds", c.seconds});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> wav = read_bytes(out);
    expect_wav(wav, c.frames);
    // Without instruments the song is silent whatever the mixer does.
    EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_NE(r.out.find("wrote " + out), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("length ") + c.length + " (" + std::to_string(c.frames) +
                         " frames), peak -inf dBFS (0), 0 clipped samples"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(names(), (std::set<std::string>{"song.xm", "out.wav"}));
  }
}

// Once through, the output is cut at the first frame of the row that comes back to a
// position already played. At speed s and BPM 125 each row lasts s x 882 frames.
TEST_F(XmRender, OnceThroughEndsWhereThePlayComesBack) {
  struct Case {
    const char* name;
    XmModuleSpec module_spec;
    uint32_t frames;
  };
  std::vector<Case> cases;
  // 2 patterns of 4 rows at speed 6: 8 rows x 6 ticks x 882 frames, then the wrap.
  cases.push_back({"wrap to order 0", xm_silent_module(2, 4, 6, 125), 8 * 6 * 882});
  {
    XmModuleSpec module_spec = xm_silent_module(3, 2, 1, 125);
    module_spec.restart_position = 1;
    cases.push_back({"wrap to the restart position", module_spec, 6 * 882});
  }
  {
    // Rows 0, 1, 0, 1, 0, 1, 2, 3: the loop's replays are not an end.
    XmModuleSpec module_spec = xm_silent_module(1, 4, 1, 125);
    put_effect(module_spec, 0, 0, effect_extended, extended_pattern_loop << 4);
    put_effect(module_spec, 0, 1, effect_extended, extended_pattern_loop << 4 | 2);
    cases.push_back({"pattern loop", module_spec, 8 * 882});
  }
  {
    // Order 2's first row jumps back to order 1: 4 + 4 + 1 rows.
    XmModuleSpec module_spec = xm_silent_module(3, 4, 1, 125);
    put_effect(module_spec, 2, 0, effect_position_jump, 1);
    cases.push_back({"position jump back", module_spec, 9 * 882});
  }
  {
    // A break into rows not yet played goes on: (0,0), (0,1), (1,2), (1,3), then the wrap.
    XmModuleSpec module_spec = xm_silent_module(2, 4, 1, 125);
    put_effect(module_spec, 0, 1, effect_pattern_break, 0x02);
    cases.push_back({"pattern break forward", module_spec, 4 * 882});
  }
  {
    // F20 sets BPM 32 on its own row tick: both rows last 3,445 frames.
    XmModuleSpec module_spec = xm_silent_module(1, 2, 1, 125);
    put_effect(module_spec, 0, 0, effect_speed, 0x20);
    cases.push_back({"BPM change", module_spec, 2 * 3445});
  }
  // Longer than the buffer filled in advance: 128 rows x 6 x 882 = 677,376 frames.
  cases.push_back({"past the advance fill", xm_silent_module(2, 64, 6, 125), 128 * 6 * 882});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = write_file("song.xm", xm_write(c.module_spec));
    const std::string out = dir_ + "/out.wav";
    const ToolRun r = run({in, "-o", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_wav(read_bytes(out), c.frames);
    EXPECT_NE(r.out.find(" (" + std::to_string(c.frames) + " frames)"), std::string::npos) << r.out;
  }
}

TEST_F(XmRender, SummaryGivesTheLengthAsMinutesSecondsMilliseconds) {
  // 128 rows at speed 6 and BPM 125: 677,376 frames, 15.36 s.
  const std::string in = write_file("song.xm", xm_write(xm_silent_module(2, 64, 6, 125)));
  const ToolRun r = run({in, "-o", dir_ + "/out.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("length 0:15.360 (677376 frames)"), std::string::npos) << r.out;
  // Standard error is no terminal here: no progress bar.
  EXPECT_EQ(r.err, "");
}

TEST_F(XmRender, ErrorsSayWhatIsWrongAndLeaveNoOutput) {
  const std::string module = write_file("song.xm", xm_write(xm_silent_module(1, 4, 6, 125)));
  const std::string text = write_file("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  // The loader refuses an instrument of more than 16 samples.
  XmModuleSpec refused_spec = xm_silent_module(1, 4, 6, 125);
  refused_spec.instruments.resize(1);
  refused_spec.instruments[0].sample_count = 17;
  const std::string refused = write_file("refused.xm", xm_write(refused_spec));
  fs::create_directory(dir_ + "/sub");
  const std::string out = dir_ + "/out.wav";
  const std::string missing = dir_ + "/missing.xm";
  const std::string no_dir = dir_ + "/nowhere/out.wav";
  const std::string sub = dir_ + "/sub";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // part of standard error
  };
  const Case cases[] = {
      {"missing input", {missing, "-o", out}, 1, "'" + missing + "'"},
      {"input is a directory", {sub, "-o", out}, 1, "'" + sub + "'"},
      {"not a module", {text, "-o", out}, 1, "'" + text + "' is not an XM or MOD module"},
      {"refused module",
       {refused, "-o", out},
       1,
       "'" + refused + "' is refused by the player: instrument 1 has 17 samples (at most 16)"},
      {"no -o", {module}, 2, "no output file given"},
      {"-o without a name", {module, "-o"}, 2, "-o needs a file name"},
      {"no input", {"-o", out}, 2, "no input file given"},
      {"two inputs", {module, module, "-o", out}, 2, "only one input file"},
      {"unknown option", {module, "-o", out, "--loud"}, 2, "unknown option '--loud'"},
      {"--seconds without a number", {module, "-o", out, "--seconds"}, 2, "--seconds needs"},
      {"--seconds abc", {module, "-o", out, "--seconds", "abc"}, 2, "'abc'"},
      {"--seconds 0", {module, "-o", out, "--seconds", "0"}, 2, "'0'"},
      {"--seconds -1", {module, "-o", out, "--seconds", "-1"}, 2, "'-1'"},
      {"--seconds 2x", {module, "-o", out, "--seconds", "2x"}, 2, "'2x'"},
      {"--seconds nan", {module, "-o", out, "--seconds", "nan"}, 2, "'nan'"},
      {"--seconds past 30 minutes", {module, "-o", out, "--seconds", "1800.5"}, 2, "'1800.5'"},
      {"--seconds below one frame",
       {module, "-o", out, "--seconds", "0.00001"},
       2,
       "less than one frame (1/44100 s) in --seconds '0.00001'"},
      {"-- makes the next argument a file name",
       {"-o", out, "--", "--loud"},
       1,
       "cannot open '--loud'"},
      {"output directory missing", {module, "-o", no_dir}, 1, "'" + no_dir + "'"},
      {"output is a directory", {module, "-o", sub}, 1, "'" + sub + "': it is a directory"},
      // An .xm output names no sound format: --format lets it reach the check.
      {"output is the input",
       {module, "-o", module, "--format", "wav"},
       1,
       "'" + module + "': it is the input"},
      {"output with an .xm extension", {module, "-o", module}, 2, "names no format"},
  };
  const std::set<std::string> before = names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names(), before);
    EXPECT_TRUE(fs::is_empty(sub));
  }
}

TEST_F(XmRender, AFailedRenderKeepsAnEarlierOutput) {
  const std::string text = write_file("notes.txt", {'h', 'i'});
  const std::string out = write_file("out.wav", {'o', 'l', 'd'});
  const ToolRun r = run({text, "-o", out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(read_text(out), "old");
}

}  // namespace

namespace {

// A titled song's WAV file ends in an INFO list after the data: the title (INAM), the
// instruments' names (ICMT, the empty last one left out) and the tracker (ISFT), each text with
// its NUL, padded to an even length; the RIFF size counts it, the data chunk's does not. A pipe
// gets the same bytes.
TEST_F(XmRender, ATitledWavEndsInAnInfoList) {
  XmModuleSpec module_spec = xm_silent_module(1, 16, 3);
  module_spec.name = "Song";
  module_spec.tracker = "T";
  for (const char* name : {"a", "bc", ""}) {
    XmInstrumentSpec instrument;
    instrument.name = name;
    module_spec.instruments.push_back(instrument);
  }
  const std::string in = write_file("song.xm", xm_write(module_spec));
  const std::string out = dir_ + "/out.wav";
  ASSERT_EQ(run({in, "-o", out, "--seconds", "0.01"}).exit_code, 0);
  const std::vector<uint8_t> wav = read_bytes(out);
  const uint32_t data = 441 * 4;
  const std::string list(
      "LIST\x2a\0\0\0INFO"
      "INAM\x05\0\0\0Song\0\0"
      "ICMT\x05\0\0\0a\nbc\0\0"
      "ISFT\x02\0\0\0T\0",
      50);
  ASSERT_EQ(wav.size(), 44 + data + list.size());
  EXPECT_EQ(u32_at(wav, 4), 36 + data + list.size());
  EXPECT_EQ(u32_at(wav, 40), data);
  EXPECT_EQ(std::string(wav.begin() + 44 + data, wav.end()), list);

  ToolIo io;
  io.stdout_pipe = true;
  const ToolRun piped =
      run_tool_io(XM_RENDER_PATH, {in, "-o", "-", "--seconds", "0.01"}, root_, io);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) == wav);
}

}  // namespace

namespace {

// A module cut short still renders, with a warning that says so in xm-info's words.
TEST_F(XmRender, AModuleThatEndsEarlyIsRenderedWithAWarning) {
  XmModuleSpec module_spec = xm_silent_module(2, 16, 3);
  std::vector<uint8_t> bytes = xm_write(module_spec);
  bytes.resize(bytes.size() - 10);
  const std::string in = write_file("cut.xm", bytes);
  const ToolRun r = run({in, "-o", dir_ + "/out.wav", "--seconds", "0.1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "xm-render: warning: '" + in +
                       "': the file ends early; the player loads what is missing as empty\n");
  EXPECT_TRUE(fs::exists(dir_ + "/out.wav"));
}

}  // namespace
