// Kits read, checked and resolved: every error of a bad kit as one table (the file, the line
// and what is wrong), the demo's own kit giving exactly the demo's show, and the silent pass
// finding the note onsets and the end of a small song made here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/show.h"
#include "app/text_layout.h"
#include "audio/settings.h"
#include "stb_image.h"
#include "tests/render/png_test_util.h"
#include "tests/tool_run.h"
#include "tests/tools/picture_test_util.h"
#include "tools/common/printable.h"
#include "tools/common/xm_scan.h"
#include "tools/kit/kit_load.h"
#include "tools/xm_writer/mod_writer.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

constexpr int channels = 4;
constexpr int rows = 16;
constexpr int speed = 6;
constexpr int tick_frames = 882;  // 2.5 / 125 s at 44,100 Hz

// Four channels, one pattern of 16 rows played once; a note on the second channel every
// fourth row, and one on the first at row 2.
std::vector<uint8_t> test_module() {
  XmModuleSpec module;
  module.channels = channels;
  module.speed = speed;
  module.bpm = 125;
  XmPatternSpec pattern;
  pattern.rows = rows;
  for (int row = 0; row < rows; row += 4) xm_cell(pattern, channels, row, 1) = {49, 1, 0, 0, 0};
  xm_cell(pattern, channels, 2, 0) = {49, 1, 0, 0, 0};
  module.patterns.push_back(pattern);
  XmInstrumentSpec instrument;
  XmSampleSpec sample;
  sample.values.assign(1000, 8000);
  instrument.samples.push_back(sample);
  module.instruments.push_back(instrument);
  return xm_write(module);
}

const char base_description[] =
    "# a test kit\n"      // 1
    "title Test kit\n"    // 2
    "module song.xm\n"    // 3
    "picture a a.png\n"   // 4
    "picture b b.png\n"   // 5
    "beat 4 rows\n"       // 6
    "beats 0-3 a b\n"     // 7
    "beats 4-end b\n"     // 8
    "flash channels 2\n"  // 9
    "end song\n";         // 10

class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kit-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    write("song.xm", test_module());
    write("a.png", png_encode(8, 6, 3, test_pattern(8, 6, 3)));
    write("b.png", png_encode(5, 5, 4, test_pattern(5, 5, 4)));
    describe(base_description);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  void describe(const std::string& text) { write("kit.txt", {text.begin(), text.end()}); }

  std::string dir_;
};

// The base description with line `line` (1-based) replaced; an empty replacement removes it,
// and one with a newline adds lines.
std::string with_line(int line, const std::string& replacement) {
  std::string text = base_description;
  size_t start = 0;
  for (int i = 1; i < line; ++i) start = text.find('\n', start) + 1;
  const size_t end = text.find('\n', start) + 1;
  return text.substr(0, start) + (replacement.empty() ? "" : replacement + "\n") + text.substr(end);
}

// The description with its last line, the end, replaced.
std::string with_end(const std::string& text, const std::string& end) {
  return text.substr(0, text.find("end song")) + end + "\n";
}

TEST_F(Kit, EachBadKitGivesOneErrorNamingTheFileAndLine) {
  struct Case {
    const char* what;
    std::string description;
    int line;  // 0: the error names no line
    const char* message;
  };
  std::string many_pictures = "title t\nmodule song.xm\nbeat 4 rows\nend song\nbeats 0-end p0\n";
  for (int i = 0; i <= 256; ++i) many_pictures += "picture p" + std::to_string(i) + " a.png\n";
  const Case cases[] = {
      {"an unknown key", with_line(9, "fading 3"), 9, "unknown key 'fading'"},
      {"a key twice", with_line(3, "module song.xm\ntitle again"), 4,
       "a second 'title' line (the first is line 2)"},
      {"a missing key", with_line(3, ""), 0, "no 'module' line"},
      {"no pictures", "title t\nmodule song.xm\nbeat 1 rows\nend song\n", 0, "no 'picture' line"},
      {"an empty time line", "title t\nmodule song.xm\npicture a a.png\nbeat 1 rows\nend song\n", 0,
       "no 'beats' line"},
      {"a beat of 0 ms", with_line(6, "beat 0 ms"), 6, "a beat of '0 ms' is shorter than 1 ms"},
      {"a beat below a double's range", with_line(6, "beat 0." + std::string(307, '0') + "1 ms"), 6,
       "ms' is shorter than 1 ms"},
      {"an end past a double's range", with_line(10, "end " + std::string(310, '9') + " ms"), 10,
       "'end' takes"},
      {"a beat past the longest", with_line(6, "beat 1000000000.5 ms"), 6, "'beat' takes a time"},
      {"a tempo of 0", with_line(6, "beat 0 bpm"), 6, "'beat' takes beats a minute"},
      {"a tempo past a millionth", with_line(6, "beat 120.0000001 bpm"), 6,
       "'beat' takes beats a minute"},
      {"a tempo too fast", with_line(6, "beat 60001 bpm"), 6, "'beat' takes beats a minute"},
      {"a tempo too slow", with_line(6, "beat 0.00001 bpm"), 6,
       "a beat of '0.00001 bpm' is longer than 1000000000 ms"},
      {"a tempo as a ratio", with_line(6, "beat 1/2 bpm"), 6, "'beat' takes beats a minute"},
      {"a beat of 0 rows", with_line(6, "beat 0 rows"), 6, "a beat of 0 rows"},
      {"a negative beat", with_line(6, "beat -5 ms"), 6, "'beat' takes a time"},
      {"a beat in minutes", with_line(6, "beat 1 min"), 6, "'beat' takes a length"},
      {"an end past the silent pass", with_line(10, "end 2000 s"), 10,
       "lies past the 30 minutes of sound"},
      {"a bad fade", with_line(10, "end song\nfade soon"), 11, "'fade' takes"},
      {"a fade twice", with_line(10, "end song\nfade 1 s\nfade 2 s"), 12, "a second 'fade'"},
      {"a bad times", with_line(1, "times wall"), 1, "'times' takes"},
      {"a beat without a unit", with_line(6, "beat 500"), 6, "'beat' takes a length"},
      {"a crossfade without a length", with_line(8, "beats 4-end b crossfade"), 8,
       "'crossfade' ends a range with its length"},
      {"a crossfade of 0", with_line(8, "beats 4-end b crossfade 0 ms"), 8, "'crossfade' ends"},
      {"a crossfade before the names", with_line(8, "beats 4-end crossfade 1 s b"), 8,
       "'crossfade' ends"},
      {"a crossfade with no pictures", with_line(8, "beats 4-end crossfade 1 s"), 8,
       "'beats' needs a range and pictures"},
      {"a text without quotes", with_line(10, "end song\ntext 0-1 s Title"), 11,
       "no opening quote"},
      {"a text not closed", with_line(10, "end song\ntext 0-1 s \"Title"), 11, "no closing quote"},
      {"a text's span of one time", with_line(10, "end song\ntext 1 s \"T\""), 11,
       "not a span of '1 s'"},
      {"a text's span backwards", with_line(10, "end song\ntext 2-1 s \"T\""), 11,
       "ends before it starts"},
      {"a text at no known place", with_line(10, "end song\ntext 0-1 s \"T\" at middle"), 11,
       "a text stands at center"},
      {"a text too small", with_line(10, "end song\ntext 0-1 s \"T\" size 4"), 11,
       "a text's size is its line's height"},
      {"a text's bad fade", with_line(10, "end song\ntext 0-1 s \"T\" fade soon ms"), 11,
       "a text's fade takes a time"},
      {"a text's unknown option", with_line(10, "end song\ntext 0-1 s \"T\" colour red"), 11,
       "not 'colour'"},
      {"a text's escape not known", with_line(10, "end song\ntext 0-1 s \"a\\tb\""), 11,
       "in a text, \\ comes before"},
      {"an empty text", with_line(10, "end song\ntext 0-1 s \"\""), 11, "the text is empty"},
      {"scopes of channel 0", with_line(10, "end song\nscopes 0"), 11,
       "'scopes' takes the channels"},
      {"scopes of a channel the module lacks", with_line(10, "end song\nscopes 2,5"), 11,
       "the module has 4 channels: 'scopes' names one past them"},
      {"scopes twice", with_line(10, "end song\nscopes\nscopes row"), 12, "a second 'scopes'"},
      {"scopes below no edge", with_line(10, "end song\nscopes below 20%"), 11,
       "'scopes' leaves room for texts as below top 20% or above bottom 10%, not 'below 20%'"},
      {"scopes above the top", with_line(10, "end song\nscopes above top 20%"), 11,
       "not 'above top'"},
      {"scopes' room with no share", with_line(10, "end song\nscopes below top"), 11,
       "not 'below top'"},
      {"scopes' room without a per cent", with_line(10, "end song\nscopes below top 20"), 11,
       "'below top' takes a share of the screen's height in whole per cent, 0% to 90% (below top "
       "20%), not '20'"},
      {"scopes' room past 90%", with_line(10, "end song\nscopes above bottom 95%"), 11,
       "'above bottom' takes a share of the screen's height in whole per cent, 0% to 90% (above "
       "bottom 20%), not '95%'"},
      {"scopes' room twice", with_line(10, "end song\nscopes below top 10% below top 20%"), 11,
       "a second 'below top' in the 'scopes' line"},
      {"scopes left no room", with_line(10, "end song\nscopes below top 60% row above bottom 35%"),
       11,
       "below top 60% and above bottom 35% leave the scopes less than 10% of the screen's "
       "height"},
      {"progress with words", with_line(10, "end song\nprogress bar"), 11,
       "'progress' takes nothing"},
      {"a crossfade on the first range", with_line(7, "beats 0-3 a b crossfade 1 s"), 7,
       "the first range has no picture before it"},
      {"a picture not declared", with_line(8, "beats 4-end c"), 8,
       "the picture 'c', which no 'picture' line gives"},
      {"a picture named twice", with_line(5, "picture a b.png"), 5, "a second picture named 'a'"},
      {"overlapping ranges", with_line(8, "beats 3-end b"), 8, "overlap or come before"},
      {"ranges out of order", with_line(8, "beats 4-9 b\nbeats 2-3 a"), 9,
       "overlap or come before the range on line 8"},
      {"a gap between ranges", with_line(8, "beats 5-end b"), 8, "leave beats 4-4 out"},
      {"a first range after beat 0", with_line(7, "beats 1-3 a"), 7, "starts at beat 1"},
      {"a range after the open end", with_line(9, "beats 9-12 a"), 9, "runs to the end (line 8)"},
      {"a range backwards", with_line(7, "beats 3-0 a"), 7, "ends before it starts"},
      {"an end before the first beat", with_end(with_line(6, "beat 500 ms"), "end 100 ms"), 10,
       "comes before the first beat is over"},
      {"a bad end", with_line(10, "end soon"), 10, "'end' takes"},
      {"a bad flash", with_line(9, "flash sometimes"), 9, "'flash' takes"},
      {"channel 0", with_line(9, "flash channels 0"), 9, "channels are counted from 1, not 0"},
      {"channel 33", with_line(9, "flash channels 1,33"), 9, "channel 33: a module has at most 32"},
      {"a channel range backwards", with_line(9, "flash channels 3-1"), 9,
       "range 3-1 runs backwards, in '3-1'"},
      {"a channel list cut short", with_line(9, "flash channels 1,"), 9,
       "a channel number is missing at the end"},
      {"a terminal's control in a channel list", with_line(9, "flash channels 1,\x1b[2J"), 9,
       "'\\x1b' where a channel number should be, in '1,\\x1b[2J'"},
      {"a terminal's control in a key", with_line(9, "\x1b[2Jflash"), 9,
       "unknown key '\\x1b[2Jflash'"},
      {"a C1 control in the title", with_line(2, "title a\xc2\x9b"), 2,
       "the title holds a control character: 'a\\xc2\\x9b'"},
      {"a title that is all comment", with_line(2, "title # none"), 2, "the title is empty"},
      {"a file name that is all comment", with_line(5, "picture b #b.png"), 5,
       "'picture' needs a name and a file"},
      {"text that is not UTF-8", with_line(4, "picture a caf\xe9.png"), 4,
       "not UTF-8 text: byte 14 of the line is \\xe9"},
      {"a NUL byte", with_line(4, std::string("picture a a\0.png", 17)), 4, "a NUL byte"},
      {"a channel the module lacks", with_line(9, "flash channels 5"), 9,
       "the module has 4 channels, not 5"},
      {"a missing picture file", with_line(5, "picture b missing.png"), 5,
       "cannot read the picture"},
      {"a picture that does not decode", with_line(5, "picture b cut.png"), 5, "does not decode"},
      {"a missing module", with_line(3, "module missing.xm"), 3, "cannot read the module"},
      {"a module that is not XM", with_line(3, "module a.png"), 3, "is not an XM or MOD module"},
      {"an S3M module", with_line(3, "module song.s3m"), 3,
       "song.s3m is a Scream Tracker 3 module (S3M), which the player does not play"},
      {"a module the loader refuses", with_line(3, "module cut.xm"), 3, "the XM loader refuses it"},
      {"a time line that stops early", with_end(with_line(8, "beats 4-5 b"), "end 5000 ms"), 8,
       "the time line stops at beat 5, but the run lasts to beat"},
      {"too many pictures", many_pictures, 262, "more than 256 pictures"},
      {"a picture too large", with_line(5, "picture b wide.png"), 5, "at most 4096 a side"},
      {"a fit not known", with_line(1, "pictures crop"), 1, "'pictures' takes how they meet"},
      {"an aspect of 0", with_line(1, "aspect 16:0"), 1, "'aspect' takes the screen's shape"},
      {"an aspect without a colon", with_line(1, "aspect 16/9"), 1, "'aspect' takes"},
      {"a window too small", with_line(1, "window 8x8"), 1, "'window' takes a size as 1280x720"},
      {"a mode without a size", with_line(1, "mode"), 1, "'mode' takes a size"},
      {"a window and a mode", with_line(1, "window 640x360\nmode 1280x720"), 2,
       "a second 'window or mode' line (the first is line 1)"},
  };
  XmModuleSpec refused;
  refused.instruments.resize(1);
  refused.instruments[0].sample_count = 17;  // an instrument holds at most 16
  write("cut.xm", xm_write(refused));
  std::vector<uint8_t> s3m(2000, 0);
  memcpy(s3m.data() + 44, "SCRM", 4);
  write("song.s3m", s3m);
  write("wide.png", png_encode(4097, 1, 1, std::vector<uint8_t>(4097, 7)));
  const std::vector<uint8_t> png = png_encode(8, 6, 3, test_pattern(8, 6, 3));
  write("cut.png", std::vector<uint8_t>(png.begin(), png.begin() + 40));
  const std::string file = dir_ + "/kit.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe(c.description);
    std::string error;
    EXPECT_EQ(kit_load(dir_, error), nullptr);
    const std::string where = c.line > 0 ? file + ":" + std::to_string(c.line) + ": " : file + ": ";
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(printable(error), error) << "a byte of the input is not escaped";
  }
  std::filesystem::remove(file);
  std::string error;
  EXPECT_EQ(kit_load(dir_, error), nullptr);
  EXPECT_EQ(error.rfind(file + ": cannot read it: ", 0), 0u) << error;
}

TEST_F(Kit, ACrossfadeIsTheRangesOwnInTheKitsTimes) {
  struct Case {
    const char* times;
    double crossfade_ms;  // 0: the clock's 400 ms in song time, which runs slightly behind
  };
  for (const Case c : {Case{"times song", 400.0}, Case{"", 0.0}}) {
    SCOPED_TRACE(c.times);
    describe(with_line(8, "beats 4-5 b crossfade 0.4 s\nbeats 6-end a crossfade 400 ms") + c.times +
             "\n");
    std::string error;
    const auto kit = kit_load(dir_, error);
    ASSERT_NE(kit, nullptr) << error;
    const TimeLine& line = kit->time_line;
    ASSERT_EQ(line.range_count, 3);
    EXPECT_EQ(line.ranges[0].crossfade_ms, 0.0);
    const double expected =
        c.crossfade_ms > 0.0 ? c.crossfade_ms : 400.0 * kit->times.song_ms_per_ms;
    EXPECT_EQ(line.ranges[1].crossfade_ms, expected);
    EXPECT_EQ(line.ranges[2].crossfade_ms, expected);
    EXPECT_EQ(line.ranges[2].image_count, 1);
    if (c.crossfade_ms == 0.0) {
      EXPECT_LT(expected, 400.0);
      EXPECT_GT(expected, 360.0);
    }
  }
}

TEST_F(Kit, TextsStandForTheirSpanInSongTime) {
  describe(with_line(10,
                     "end song\n"
                     "text 500-1500 ms \"Hi \\\"you\\\"\\nthere\" at top size 30 fade 100 ms\n"
                     "text 0.25-end s \"\xce\xa9 \xe6\xbc\xa2\"\n"
                     "times song"));
  std::string error;
  const auto kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  ASSERT_NE(kit->show.layers, nullptr);
  const ShowLayers& layers = *kit->show.layers;
  ASSERT_EQ(layers.text_count, 2);
  const TextLayer& first = layers.texts[0];
  EXPECT_STREQ(first.text, "Hi \"you\"\nthere");
  EXPECT_EQ(first.start_ms, 500.0);
  EXPECT_EQ(first.end_ms, 1500.0);
  EXPECT_EQ(first.fade_ms, 100.0);
  EXPECT_EQ(first.place, text_top);
  EXPECT_EQ(first.size, 30.0f);
  const TextLayer& second = layers.texts[1];
  EXPECT_EQ(second.start_ms, 250.0);
  EXPECT_EQ(second.end_ms, kit->time_line.end_ms);  // to the end
  EXPECT_EQ(second.fade_ms, 300.0);                 // the defaults
  EXPECT_EQ(second.place, text_center);
  EXPECT_EQ(second.size, 48.0f);
  // The font has the letters but not the ideograph: a word, and it draws as the box.
  ASSERT_EQ(kit->warnings.size(), 1u);
  EXPECT_NE(kit->warnings[0].find("kit.txt:12: the texts' font has no glyph for U+6F22"),
            std::string::npos)
      << kit->warnings[0];
  const FontAtlas& font = *layers.font;
  EXPECT_EQ(&font_glyph(font, 0x6f22), &font.glyphs[0]);
  EXPECT_EQ(font_glyph(font, 0x3a9).codepoint, 0x3a9u);
  // H, i, space, quote, y, o, u, t, h, e, r, Omega, and the missing glyph's box.
  EXPECT_EQ(font.glyph_count, 13);
  // The span on the clock: from the song time of the chunk that sounds it.
  describe(with_line(10, "end song\ntext 500-1500 ms \"Hi\""));
  const auto clock_kit = kit_load(dir_, error);
  ASSERT_NE(clock_kit, nullptr) << error;
  const TextLayer& clock_text = clock_kit->show.layers->texts[0];
  const std::vector<uint32_t>& chunks = clock_kit->pass.chunk_song_times_ms;
  EXPECT_EQ(clock_text.start_ms, chunks[static_cast<size_t>(22050 / chunk_frames)]);
  EXPECT_EQ(clock_text.end_ms, chunks[static_cast<size_t>(66150 / chunk_frames)]);
  EXPECT_EQ(clock_text.fade_ms, 300.0 * clock_kit->times.song_ms_per_ms);
}

TEST_F(Kit, ScopesShowTheChannelsThatSoundOrThoseNamed) {
  // The test module plays channels 1 and 2; 3 and 4 stay silent.
  struct Case {
    const char* line;
    int32_t arrangement;
    uint32_t channels;
    int32_t top, bottom;  // the shares left free, per cent
  };
  for (const Case c :
       {Case{"scopes", scopes_grid, 0b11u, 0, 0}, Case{"scopes row 3-4", scopes_row, 0b1100u, 0, 0},
        Case{"scopes all grid", scopes_grid, 0b11u, 0, 0},
        Case{"scopes below top 20%", scopes_grid, 0b11u, 20, 0},
        Case{"scopes above bottom 10% 4 row below top 80%", scopes_row, 0b1000u, 80, 10}}) {
    SCOPED_TRACE(c.line);
    describe(with_line(10, std::string("end song\nprogress\n") + c.line));
    std::string error;
    const auto kit = kit_load(dir_, error);
    ASSERT_NE(kit, nullptr) << error;
    ASSERT_NE(kit->show.layers, nullptr);
    const ShowLayers& layers = *kit->show.layers;
    EXPECT_EQ(layers.scopes, c.arrangement);
    EXPECT_EQ(layers.scope_channels, c.channels);
    EXPECT_EQ(layers.scope_top_clear, c.top);
    EXPECT_EQ(layers.scope_bottom_clear, c.bottom);
    EXPECT_TRUE(layers.progress);
    EXPECT_EQ(layers.instrument_count, 1);
    ASSERT_NE(layers.font, nullptr);  // the labels' digits
    EXPECT_EQ(font_glyph(*layers.font, '7').codepoint, static_cast<uint32_t>('7'));
    // Only channel 2 flashes, as before: the scopes' pass hears every channel.
    EXPECT_EQ(kit->time_line.onset_count, 4);
  }
}

TEST_F(Kit, FilesOfTheWrongKindAreRefusedAtOnceWithTheirLine) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::string description;
    std::string error;  // after "KIT/kit.txt:"
  };
  const Case cases[] = {
      {"a FIFO as the module", with_line(3, "module fifo"),
       "3: cannot read the module " + dir_ + "/fifo: it is a FIFO, not a regular file"},
      {"a FIFO as a picture", with_line(5, "picture b fifo"),
       "5: cannot read the picture " + dir_ + "/fifo: it is a FIFO, not a regular file"},
      {"a folder as a picture", with_line(5, "picture b folder"),
       "5: cannot read the picture " + dir_ + "/folder: it is a folder, not a regular file"},
      {"a device as a picture", with_line(5, "picture b /dev/null"),
       "5: cannot read the picture /dev/null: it is a device, not a regular file"},
      {"a device as the module", with_line(3, "module /dev/zero"),
       "3: cannot read the module /dev/zero: it is a device, not a regular file"},
      {"a name with a terminal's escape", with_line(5, "picture b \x1b[2J.png"),
       "5: cannot read the picture " + dir_ + "/\\x1b[2J.png: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe(c.description);
    std::string error;
    EXPECT_EQ(kit_load(dir_, error), nullptr);
    EXPECT_EQ(error, dir_ + "/kit.txt:" + c.error);
  }
  // The kit's own description and folder.
  describe(base_description);
  std::string error;
  EXPECT_EQ(kit_load(dir_ + "/kit.txt", error), nullptr);
  EXPECT_EQ(error, dir_ + "/kit.txt: this is a file, not a kit's folder");
  EXPECT_EQ(kit_load(dir_ + "/fifo", error), nullptr);
  EXPECT_EQ(error, dir_ + "/fifo: this is a FIFO, not a kit's folder");
  std::filesystem::remove(dir_ + "/kit.txt");
  ASSERT_EQ(mkfifo((dir_ + "/kit.txt").c_str(), 0600), 0);
  EXPECT_EQ(kit_load(dir_, error), nullptr);
  EXPECT_EQ(error, dir_ + "/kit.txt: cannot read it: it is a FIFO, not a regular file");
}

TEST_F(Kit, AModuleThatEndsEarlyLoadsWithXmInfosWarning) {
  std::string error;
  const auto whole = kit_load(dir_, error);
  ASSERT_NE(whole, nullptr) << error;
  EXPECT_TRUE(whole->warnings.empty());
  // The sample's data cut short.
  const std::vector<uint8_t> song = test_module();
  write("song.xm", std::vector<uint8_t>(song.begin(), song.end() - 500));
  const auto cut = kit_load(dir_, error);
  ASSERT_NE(cut, nullptr) << error;
  EXPECT_EQ(cut->warnings, std::vector<std::string>{dir_ + "/kit.txt:3: the module " + dir_ +
                                                    "/song.xm: " + xm_ends_early_note});
}

TEST_F(Kit, PicturesOverTheirBudgetNameTheOneThatGoesOver) {
  // 4096 x 4096 pixels with a transparent colour: 64 MiB decoded, a small PNG; the fourth
  // goes over 256 MiB before it is decoded.
  write("big.gif", gif_encode({4096,
                               4096,
                               {0, 0, 0, 9, 9, 9},
                               0,
                               0,
                               0,
                               4096,
                               4096,
                               std::vector<uint8_t>(size_t{4096} * 4096, 1)}));
  describe(
      with_line(5, "picture b big.gif\npicture c big.gif\npicture d big.gif\npicture e big.gif"));
  std::string error;
  EXPECT_EQ(kit_load(dir_, error), nullptr);
  const std::string start = dir_ + "/kit.txt:8: the picture " + dir_ +
                            "/big.gif goes over the 256.0 MiB that the kit's pictures may take "
                            "together, decoded and as PNG: its 4096 x 4096 pixels decode to 64.0 "
                            "MiB, after 192.";
  EXPECT_EQ(error.rfind(start, 0), 0u) << error;
}

// The description alone, read as the loader reads it; fails the test on an error.
KitDescription parsed(const std::string& text) {
  KitDescription description;
  std::string error;
  EXPECT_TRUE(kit_parse(text, "kit.txt", description, error)) << error;
  return description;
}

TEST(KitText, CommentsFollowABlankAndAnEscapedHashIsText) {
  struct Case {
    int line;
    std::string replacement;
    const char* title;
    const char* file_b;  // the second picture's file
  };
  const Case cases[] = {
      {2, "title Pulse   # the window's title", "Pulse", "b.png"},
      {2, "title Pulse\t# after a tab", "Pulse", "b.png"},
      {2, "title Track#2 #3", "Track#2", "b.png"},
      {2, "title We are \\#1 \\# # and more", "We are #1 #", "b.png"},
      {2, "title a\\b \\\\#c", "a\\b \\#c", "b.png"},
      {2, "title \u00dcbersee \u2013 \u591c", "\u00dcbersee \u2013 \u591c", "b.png"},
      {5, "picture b b.png        # a comment", "Test kit", "b.png"},
      {5, "picture b my pictures/b#2.png # the second", "Test kit", "my pictures/b#2.png"},
      {5, "picture b a \\#1.png", "Test kit", "a #1.png"},
      {5, "  \t# an indented comment\npicture b b.png", "Test kit", "b.png"},
      {5, "picture b b.png#", "Test kit", "b.png#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replacement);
    const KitDescription d = parsed(with_line(c.line, c.replacement));
    EXPECT_EQ(d.title, c.title);
    ASSERT_EQ(d.pictures.size(), 2u);
    EXPECT_EQ(d.pictures[1].file, c.file_b);
  }
}

TEST(KitText, AByteOrderMarkAndWindowsLineEndsAreNotText) {
  std::string crlf;
  for (char c : std::string(base_description)) crlf += c == '\n' ? "\r\n" : std::string(1, c);
  // The mark before a comment, before the first key, and before Windows line ends.
  for (const std::string& text : {std::string(base_description), with_line(1, ""), crlf}) {
    SCOPED_TRACE(printable(text.substr(0, 20)));
    const KitDescription d = parsed("\xef\xbb\xbf" + text);
    EXPECT_EQ(d.title, "Test kit");
    EXPECT_EQ(d.module, "song.xm");
    EXPECT_EQ(d.end_at_song_end, true);
  }
  // Only at the start: a second mark is text, and no key.
  KitDescription d;
  std::string error;
  EXPECT_FALSE(kit_parse(with_line(3, "\xef\xbb\xbfmodule song.xm"), "kit.txt", d, error));
  EXPECT_EQ(error,
            "kit.txt:3: unknown key '\xef\xbb\xbfmodule' (the keys: title, module, picture, "
            "beat, beats, flash, end, fade, times, pictures, aspect, window, mode, text, "
            "scopes, progress)");
}

TEST(KitText, BeatsAreGivenInMillisecondsBeatsAMinuteOrRows) {
  struct Case {
    const char* line;
    KitBeat unit;
    double ms;  // exactly
    int32_t rows;
  };
  const Case cases[] = {
      {"beat 500 ms", KitBeat::milliseconds, 500.0, 0},
      {"beat 1000/3 ms", KitBeat::milliseconds, 1000.0 / 3.0, 0},
      {"beat 333.5 ms", KitBeat::milliseconds, 333.5, 0},
      {"beat 1 ms", KitBeat::milliseconds, 1.0, 0},
      {"beat 1000000000 ms", KitBeat::milliseconds, 1.0e9, 0},
      {"beat 120 bpm", KitBeat::milliseconds, 500.0, 0},
      {"beat 180 bpm", KitBeat::milliseconds, 1000.0 / 3.0, 0},  // the same double as 1000/3 ms
      {"beat 127.5 bpm", KitBeat::milliseconds, 120000.0 / 255.0, 0},
      {"beat 140.000001 bpm", KitBeat::milliseconds, 60000000000.0 / 140000001.0, 0},
      {"beat 60000 bpm", KitBeat::milliseconds, 1.0, 0},
      {"beat 0.00006 bpm", KitBeat::milliseconds, 1.0e9, 0},
      {"beat 1 row", KitBeat::rows, 0.0, 1},
      {"beat 8 rows", KitBeat::rows, 0.0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const KitDescription d = parsed(with_line(6, c.line));
    EXPECT_EQ(d.beat_unit, c.unit);
    EXPECT_EQ(d.beat_ms, c.ms);
    EXPECT_EQ(d.beat_rows, c.rows);
  }
}

TEST(KitText, FlashChannelsAreListedAsTheToolsTakeThem) {
  struct Case {
    const char* line;
    std::vector<int32_t> channels;  // from 0
  };
  const Case cases[] = {
      {"flash channels 2", {1}},
      {"flash channels 1,3-5", {0, 2, 3, 4}},
      {"flash channels 4 1,2", {0, 1, 3}},
      {"flash channels 2-2,2 # twice", {1}},
      {"flash channels 30-32", {29, 30, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const KitDescription d = parsed(with_line(9, c.line));
    EXPECT_EQ(d.flash, KitFlash::channels);
    EXPECT_EQ(d.flash_channels, c.channels);
  }
}

// What the tools print of a bad kit: their own words and the kit's bytes escaped, from the
// description and from the file names it gives alike, and a number past a double's range
// as one line's error.
TEST_F(Kit, TheToolsSayWhatIsWrongInOneLineWithTheKitsBytesEscaped) {
  struct Case {
    std::string description;
    std::string message;  // after "TOOL: DIR/kit.txt:"
  };
  const Case cases[] = {
      {with_line(3, "module \x1b[2J\x1b[Hsong.xm"),
       "3: cannot read the module " + dir_ + "/\\x1b[2J\\x1b[Hsong.xm: No such file or directory"},
      {with_line(9, "flash channels \x07"),
       "9: 'flash channels' takes channel numbers from 1 to 32 and ranges such as 1,3-5; '\\x07' "
       "where a channel number should be, in '\\x07'"},
      {with_line(6, "beat 0." + std::string(307, '0') + "1 ms"),
       "6: a beat of '0." + std::string(307, '0') + "1 ms' is shorter than 1 ms"},
      {with_end(base_description, "end " + std::string(310, '7') + " ms"),
       "10: 'end' takes: end 58000 ms, end 58 s, or end song (the end of the song's first pass)"},
  };
  struct Tool {
    const char* name;
    const char* path;
    std::vector<std::string> args;
  };
  const Tool tools[] = {
      {"demo-kit", DEMO_KIT_PATH, {"check", dir_}},
      {"demo-capture", DEMO_CAPTURE_PATH, {"--kit", dir_, "--raw", dir_ + "/raw"}},
  };
  for (const Tool& tool : tools) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.message.substr(0, 80));
      describe(c.description);
      const ToolRun run = run_tool(tool.path, tool.args, dir_);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string(tool.name) + ": " + dir_ + "/kit.txt:" + c.message + "\n");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/raw"));
}

// The kit.txt the README shows, read out of it as it stands, with the example kit's module
// and pictures beside it.
TEST_F(Kit, TheReadmesExampleIsAKitAsItStands) {
  std::ifstream readme(DEMO_SOURCE_DIR "/README.md");
  const std::string text(std::istreambuf_iterator<char>(readme), {});
  const size_t intro = text.find("A `kit.txt`");
  ASSERT_NE(intro, std::string::npos) << "no kit.txt example in the README";
  const size_t open = text.find("```\n", intro);
  ASSERT_NE(open, std::string::npos);
  const size_t close = text.find("\n```", open + 4);
  ASSERT_NE(close, std::string::npos);
  describe(text.substr(open + 4, close + 1 - (open + 4)));
  for (const char* name : {"song.xm", "dusk.png", "tide.png"}) {
    std::filesystem::copy_file(std::string(DEMO_SOURCE_DIR "/examples/pulse/") + name,
                               dir_ + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string error;
  const auto kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  const KitDescription& d = kit->description;
  EXPECT_EQ(d.title, "Pulse");
  EXPECT_EQ(d.module, "song.xm");
  ASSERT_EQ(d.pictures.size(), 2u);
  EXPECT_EQ(d.pictures[0].name, "dusk");
  EXPECT_EQ(d.pictures[0].file, "dusk.png");
  EXPECT_EQ(d.pictures[1].file, "tide.png");
  EXPECT_EQ(d.beat_unit, KitBeat::rows);
  EXPECT_EQ(d.beat_rows, 4);
  ASSERT_EQ(d.ranges.size(), 2u);
  EXPECT_EQ(d.ranges[0].pictures, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(d.flash, KitFlash::channels);
  EXPECT_EQ(d.flash_channels, std::vector<int32_t>{0});
  EXPECT_TRUE(d.end_at_song_end);
}

// The same song as a MOD: 16 rows (a break ends the 64-row pattern), its notes on channel 2.
TEST_F(Kit, AModModuleMakesTheSameKitAsAnXm) {
  ModModuleSpec module;
  module.patterns.resize(1);
  for (int row = 0; row < rows; row += 4) mod_cell(module.patterns[0], channels, row, 1) = {428, 1};
  mod_cell(module.patterns[0], channels, 2, 0) = {428, 1};
  mod_cell(module.patterns[0], channels, rows - 1, 3) = {0, 0, 0xD, 0x00};
  ModSampleSpec sample;
  sample.values.assign(1000, 31);
  module.samples.push_back(sample);
  write("song.mod", mod_write(module));
  describe(with_line(3, "module song.mod"));
  std::string error;
  const auto kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  EXPECT_EQ(kit->channel_count, channels);
  ASSERT_EQ(kit->pass.onsets.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kit->pass.onsets[i].frame, static_cast<int64_t>(i) * 4 * speed * tick_frames);
  }
  ASSERT_TRUE(kit->pass.ended);
  EXPECT_EQ(kit->pass.end_frame, int64_t{rows} * speed * tick_frames);
}

TEST_F(Kit, TheSilentPassFindsTheChosenChannelsOnsetsAndTheEndOfTheFirstPass) {
  std::string error;
  const auto kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  // Channel 2's notes on rows 0, 4, 8 and 12; the first channel's note is not chosen.
  ASSERT_EQ(kit->pass.onsets.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const int64_t frame = static_cast<int64_t>(i) * 4 * speed * tick_frames;
    EXPECT_EQ(kit->pass.onsets[i].frame, frame);
    // The stream's count drops each run's fraction of a millisecond: a little behind the clock.
    const double clock_ms = static_cast<double>(frame) / 44.1;
    EXPECT_LE(kit->pass.onsets[i].song_time_ms, clock_ms);
    EXPECT_GE(kit->pass.onsets[i].song_time_ms, clock_ms * 0.9);
  }
  EXPECT_EQ(kit->time_line.flash_kind, flash_onsets);
  EXPECT_EQ(kit->time_line.onset_count, 4);
  ASSERT_TRUE(kit->pass.ended);
  EXPECT_EQ(kit->pass.end_frame, int64_t{rows} * speed * tick_frames);
  EXPECT_EQ(kit->time_line.end_ms, kit->pass.end_song_time_ms);
  // Four rows of 6 ticks of 20 ms, in the stream's count: 18 ms a tick (20 ms less the dropped
  // fractions of the runs that ticks and chunks cut).
  EXPECT_GT(kit->time_line.beat_length_ms, 4 * speed * 18.0);
  EXPECT_LT(kit->time_line.beat_length_ms, 4 * speed * 20.0);
  // The beat's length follows the rows: the onsets, a beat apart, start beats 0 to 3.
  for (size_t i = 0; i < 4; ++i) {
    const BeatPosition at = beat_position(kit->time_line, kit->pass.onsets[i].song_time_ms);
    EXPECT_TRUE((at.beat == static_cast<int32_t>(i) && at.fraction < 0.01f) ||
                (at.beat + 1 == static_cast<int32_t>(i) && at.fraction > 0.99f))
        << "onset " << i << " at beat " << at.beat << " + " << at.fraction;
  }
  EXPECT_EQ(kit->show.image_count, 2);
  EXPECT_STREQ(kit->show.title, "Test kit");
  EXPECT_EQ(time_line_image(kit->time_line, 1), 1);
  EXPECT_EQ(time_line_image(kit->time_line, 2), 0);
  EXPECT_EQ(time_line_image(kit->time_line, 40), 1);
}

TEST_F(Kit, APictureInAnotherFormatBecomesAPngOfTheSamePixels) {
  // A GIF: 2 x 1 pixels of a four-colour table.
  write("b.gif",
        gif_encode({2, 1, {0, 0, 0, 30, 20, 10, 60, 50, 40, 9, 9, 9}, -1, 0, 0, 2, 1, {1, 2}}));
  describe(with_line(5, "picture b b.gif"));
  std::string error;
  const auto kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  const std::vector<uint8_t>& png = kit->pictures[1];
  int width = 0;
  int height = 0;
  int components = 0;
  uint8_t* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                          &components, 0);
  ASSERT_NE(pixels, nullptr) << "not a PNG the demo's decoder reads";
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  ASSERT_EQ(components, 3);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 6),
            (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
  stbi_image_free(pixels);
  // PNG files stay byte for byte.
  std::ifstream a(dir_ + "/a.png", std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(a), {}), kit->pictures[0]);
}

TEST_F(Kit, TheScreenKeysSayHowPicturesMeetTheScreenAndWhereTheShowRuns) {
  struct Case {
    const char* lines;
    ShowScreen screen;
  };
  const Case cases[] = {
      {"", {picture_fit, 16, 9, display_desktop, 0, 0}},
      {"pictures fill\naspect 4:3", {picture_fill, 4, 3, display_desktop, 0, 0}},
      {"pictures stretch\naspect any\nmode 1280x720",
       {picture_stretch, 0, 0, display_mode, 1280, 720}},
      {"window 640x480\npictures fit\naspect 21:9", {picture_fit, 21, 9, display_window, 640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    describe(std::string(base_description) + c.lines + "\n");
    std::string error;
    const auto kit = kit_load(dir_, error);
    ASSERT_NE(kit, nullptr) << error;
    const ShowScreen& got = kit->show.screen;
    EXPECT_EQ(got.fit, c.screen.fit);
    EXPECT_EQ(got.aspect_width, c.screen.aspect_width);
    EXPECT_EQ(got.aspect_height, c.screen.aspect_height);
    EXPECT_EQ(got.display, c.screen.display);
    EXPECT_EQ(got.width, c.screen.width);
    EXPECT_EQ(got.height, c.screen.height);
  }
}

TEST(OwnKit, TheDemosOwnKitGivesExactlyTheLinkedShow) {
  std::string error;
  const auto kit = kit_load(DEMO_ASSETS_DIR, error);
  ASSERT_NE(kit, nullptr) << error;
  const Show& own = linked_show;
  EXPECT_STREQ(kit->show.title, own.title);
  ASSERT_EQ(kit->show.module_length, own.module_length);
  EXPECT_EQ(memcmp(kit->show.module_bytes, own.module_bytes, own.module_length), 0);
  ASSERT_EQ(kit->show.image_count, own.image_count);
  for (int i = 0; i < own.image_count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(kit->show.images[i].png_length, own.images[i].png_length);
    EXPECT_EQ(
        memcmp(kit->show.images[i].png_bytes, own.images[i].png_bytes, own.images[i].png_length),
        0);
  }
  EXPECT_EQ(memcmp(&kit->show.screen, &own.screen, sizeof own.screen), 0);
  const TimeLine& a = kit->time_line;
  const TimeLine& b = *own.time_line;
  EXPECT_EQ(a.beat_length_ms, b.beat_length_ms);  // exactly 1000/3 as a double
  EXPECT_EQ(a.flash_kind, b.flash_kind);
  EXPECT_EQ(a.last_flash_beat, b.last_flash_beat);
  EXPECT_EQ(a.end_ms, b.end_ms);
  EXPECT_EQ(a.beat_start_count, 0);  // its times are song time: one beat length
  EXPECT_EQ(a.fade_ms, b.fade_ms);
  ASSERT_EQ(a.range_count, b.range_count);
  for (int r = 0; r < a.range_count; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(a.ranges[r].first_beat, b.ranges[r].first_beat);
    EXPECT_EQ(a.ranges[r].last_beat, b.ranges[r].last_beat);
    ASSERT_EQ(a.ranges[r].image_count, b.ranges[r].image_count);
    for (int i = 0; i < a.ranges[r].image_count; ++i) {
      EXPECT_EQ(a.ranges[r].images[i], b.ranges[r].images[i]);
    }
  }
}

}  // namespace

namespace {

// The description with the beat (line 6) and the end (line 10) replaced, and extra lines.
std::string timed(const std::string& beat, const std::string& end, const std::string& extra = "") {
  return with_end(with_line(6, beat), end) + extra;
}

// The first chunk whose song time reaches the value: where the frames first show it.
int64_t first_chunk_reaching(const KitPassResult& pass, double song_time_ms) {
  const std::vector<uint32_t>& times = pass.chunk_song_times_ms;
  if (song_time_ms <= 0.0) return 0;
  for (size_t c = 0; c < times.size(); ++c) {
    if (static_cast<double>(times[c]) >= song_time_ms) return static_cast<int64_t>(c);
  }
  return -1;
}

// The test song's ticks last 882 frames and add 19 ms each to the stream's count (20 ms less
// the fraction the float rate drops); a chunk of 884 frames adds 19 or 20 ms. Clock time
// 500 ms is frame 22,050, in chunk 24, whose song time is 476: 5 % behind.
TEST_F(Kit, ClockTimesResolveToTheSongTimeOfTheChunkThatSoundsThem) {
  struct Case {
    const char* what;
    std::string description;
    std::vector<uint32_t> beat_starts;  // empty: not pinned, only checked against the clock
    double end_ms;                      // -1: not pinned
    int64_t beat_frames;                // frames a beat; 0: rows
  };
  const std::vector<uint32_t> half_seconds = {0,    476,  952,  1428, 1904, 2380,
                                              2856, 3332, 3809, 4285, 4761};
  const Case cases[] = {
      {"beats of 500 ms", timed("beat 500 ms", "end 5000 ms"), half_seconds, 4761.0, 22050},
      {"beats of 0.5 s", timed("beat 0.5 s", "end 5 s"), half_seconds, 4761.0, 22050},
      {"beats of 1000/3 ms", timed("beat 1000/3 ms", "end 4000 ms"), {}, -1.0, 14700},
      // Beats start on every fourth row's tick: frame 4 x 6 x 882 x n.
      {"beats of 4 rows", timed("beat 4 rows", "end song"), {0, 457, 914, 1371}, -1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe(c.description);
    std::string error;
    const auto kit = kit_load(dir_, error);
    ASSERT_NE(kit, nullptr) << error;
    const TimeLine& line = kit->time_line;
    ASSERT_GT(line.beat_start_count, 1);
    const std::vector<uint32_t> starts(line.beat_starts_ms,
                                       line.beat_starts_ms + line.beat_start_count);
    if (!c.beat_starts.empty()) {
      EXPECT_EQ(starts, c.beat_starts);
    }
    if (c.end_ms >= 0.0) {
      EXPECT_EQ(line.end_ms, c.end_ms);
    }
    // Every beat shows first in the chunk that holds its clock time.
    for (size_t n = 0; n < starts.size(); ++n) {
      SCOPED_TRACE(testing::Message() << "beat " << n);
      const int64_t frame = c.beat_frames > 0 ? static_cast<int64_t>(n) * c.beat_frames
                                              : static_cast<int64_t>(n) * 4 * speed * tick_frames;
      const int64_t chunk = first_chunk_reaching(kit->pass, starts[n]);
      EXPECT_EQ(chunk, frame / 884);
      EXPECT_EQ(beat_position(line, starts[n]).beat, static_cast<int32_t>(n));
    }
    // The flashes' fade and the beats past the table go at the song time's pace.
    EXPECT_GT(line.beat_length_ms * 1.0, 0.9 * static_cast<double>(starts[1]));
    EXPECT_LT(line.beat_length_ms, 1.1 * static_cast<double>(starts[1]));
  }
  // The end shows first in the chunk that holds it: 5000 ms is frame 220,500, in chunk 249.
  describe(timed("beat 500 ms", "end 5000 ms"));
  std::string error;
  const auto kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  EXPECT_EQ(first_chunk_reaching(kit->pass, kit->time_line.end_ms), 249);
  EXPECT_DOUBLE_EQ(kit->times.end_clock_ms, 249 * 884 / 44.1);
}

TEST_F(Kit, SongTimesKeepTheLengthsAsGiven) {
  describe("times song\n" + timed("beat 500 ms", "end 1500 ms", "fade 0.5 s\n"));
  std::string error;
  auto kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  EXPECT_EQ(kit->time_line.beat_length_ms, 500.0);
  EXPECT_EQ(kit->time_line.beat_starts_ms, nullptr);
  EXPECT_EQ(kit->time_line.beat_start_count, 0);
  EXPECT_EQ(kit->time_line.end_ms, 1500.0);
  EXPECT_EQ(kit->time_line.fade_ms, 500.0);
  // A beat of rows is one length, the rows' average at the first tempo.
  describe("times song\n" + timed("beat 4 rows", "end song"));
  kit = kit_load(dir_, error);
  ASSERT_NE(kit, nullptr) << error;
  EXPECT_EQ(kit->time_line.beat_starts_ms, nullptr);
  EXPECT_GT(kit->time_line.beat_length_ms, 4 * speed * 18.0);
  EXPECT_LT(kit->time_line.beat_length_ms, 4 * speed * 20.0);
}

TEST_F(Kit, AFadeOnTheClockEndsAtTheEndAndStartsItsLengthBefore) {
  struct Case {
    const char* what;
    std::string fade;
    double fade_ms;
  };
  // The end, 1500 ms, resolves to 1428; 1000 ms to 952.
  const Case cases[] = {
      {"no fade", "", 0.0},
      {"half a second", "fade 500 ms\n", 1428.0 - 952.0},
      {"in seconds", "fade 0.5 s\n", 1428.0 - 952.0},
      {"longer than the run: from the start", "fade 9 s\n", 1428.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe(timed("beat 500 ms", "end 1500 ms", c.fade));
    std::string error;
    const auto kit = kit_load(dir_, error);
    ASSERT_NE(kit, nullptr) << error;
    EXPECT_EQ(kit->time_line.end_ms, 1428.0);
    EXPECT_EQ(kit->time_line.fade_ms, c.fade_ms);
  }
}

TEST_F(Kit, TheSilentPassStopsAtAnEndInTime) {
  // One pattern of 64 rows of 31 ticks at 32 BPM: 155 s before the first pass ends.
  XmModuleSpec module;
  module.channels = channels;
  module.speed = 31;
  module.bpm = 32;
  XmPatternSpec pattern;
  pattern.rows = 64;
  module.patterns.push_back(pattern);
  write("song.xm", xm_write(module));
  struct Case {
    const char* what;
    std::string description;
    size_t chunks;  // 0: until the song time reaches 3000 ms
  };
  const Case cases[] = {
      // 3000 ms is frame 132,300, in chunk 149.
      {"a clock end", timed("beat 500 ms", "end 3000 ms"), 150},
      // 1000 ms is frame 44,100, in chunk 49.
      {"a second", timed("beat 500 ms", "end 1000 ms"), 50},
      {"a song-time end", "times song\n" + timed("beat 500 ms", "end 3000 ms"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe(c.description);
    std::string error;
    const auto kit = kit_load(dir_, error);
    ASSERT_NE(kit, nullptr) << error;
    const std::vector<uint32_t>& times = kit->pass.chunk_song_times_ms;
    EXPECT_FALSE(kit->pass.ended);
    if (c.chunks > 0) {
      EXPECT_EQ(times.size(), c.chunks);
    } else {
      ASSERT_GE(times.size(), 2u);
      EXPECT_GE(times.back(), 3000u);
      EXPECT_LT(times[times.size() - 2], 3000u);
    }
  }
}

TEST_F(Kit, AFlashChannelThatStartsNoNoteBeforeTheEndIsWarnedOf) {
  struct Case {
    const char* what;
    std::string description;
    std::vector<std::string> warnings;
  };
  const std::string none = ": it gives no flashes";
  const Case cases[] = {
      {"channels with notes", base_description, {}},
      {"a channel without notes",
       with_line(9, "flash channels 2 3 3"),
       {"9: flash channel 3 starts no note before the end" + none}},
      // Channel 1's one note is on row 2, at 240 ms.
      {"a note after the end",
       "title t\nmodule song.xm\npicture a a.png\nbeat 100 ms\nbeats 0-end a\n"
       "flash channels 1\nend 200 ms\n",
       {"6: flash channel 1 starts no note before the end" + none}},
      {"no flash channels", with_line(9, "flash every beat"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe(c.description);
    std::string error;
    const auto kit = kit_load(dir_, error);
    ASSERT_NE(kit, nullptr) << error;
    EXPECT_EQ(kit->times.warnings, c.warnings);
  }
}

}  // namespace
