// Kits read, checked and resolved: every error of a bad kit as one table (the file, the line
// and what is wrong), the demo's own kit giving exactly the demo's show, and the silent pass
// finding the note onsets and the end of a small song made here.
#include <gtest/gtest.h>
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
#include "stb_image.h"
#include "tests/render/png_test_util.h"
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
      {"an unknown key", with_line(9, "fade 3"), 9, "unknown key 'fade'"},
      {"a key twice", with_line(3, "module song.xm\ntitle again"), 4,
       "a second 'title' line (the first is line 2)"},
      {"a missing key", with_line(3, ""), 0, "no 'module' line"},
      {"no pictures", "title t\nmodule song.xm\nbeat 1 rows\nend song\n", 0, "no 'picture' line"},
      {"an empty time line", "title t\nmodule song.xm\npicture a a.png\nbeat 1 rows\nend song\n", 0,
       "no 'beats' line"},
      {"a beat of 0 ms", with_line(6, "beat 0 ms"), 6, "a beat of 0 ms"},
      {"a beat of 0 rows", with_line(6, "beat 0 rows"), 6, "a beat of 0 rows"},
      {"a negative beat", with_line(6, "beat -5 ms"), 6, "'beat' takes milliseconds"},
      {"a beat without a unit", with_line(6, "beat 500"), 6, "'beat' takes a length"},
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
      {"channel 0", with_line(9, "flash channels 0"), 9, "a channel is a number from 1 to 32"},
      {"a channel the module lacks", with_line(9, "flash channels 5"), 9,
       "the module has 4 channels, not 5"},
      {"a missing picture file", with_line(5, "picture b missing.png"), 5,
       "cannot read the picture"},
      {"a picture that does not decode", with_line(5, "picture b kit.txt"), 5, "does not decode"},
      {"a missing module", with_line(3, "module missing.xm"), 3, "cannot read the module"},
      {"a module that is not XM", with_line(3, "module a.png"), 3, "is not an XM or MOD module"},
      {"an S3M module", with_line(3, "module song.s3m"), 3,
       "song.s3m is a Scream Tracker 3 module (S3M), which the player does not play"},
      {"a module the loader refuses", with_line(3, "module cut.xm"), 3, "the XM loader refuses it"},
      {"a time line that stops early", with_end(with_line(8, "beats 4-5 b"), "end 5000 ms"), 8,
       "the time line stops at beat 5, but the run lasts to beat"},
      {"too many pictures", many_pictures, 262, "more than 256 pictures"},
      {"a picture too large", with_line(5, "picture b wide.png"), 5, "at most 4096 a side"},
  };
  XmModuleSpec refused;
  refused.instruments.resize(1);
  refused.instruments[0].sample_count = 17;  // an instrument holds at most 16
  write("cut.xm", xm_write(refused));
  std::vector<uint8_t> s3m(2000, 0);
  memcpy(s3m.data() + 44, "SCRM", 4);
  write("song.s3m", s3m);
  write("wide.png", png_encode(4097, 1, 1, std::vector<uint8_t>(4097, 7)));
  const std::string file = dir_ + "/kit.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describe(c.description);
    std::string error;
    EXPECT_EQ(kit_load(dir_, error), nullptr);
    const std::string where = c.line > 0 ? file + ":" + std::to_string(c.line) + ": " : file + ": ";
    EXPECT_EQ(error.rfind(where, 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  std::filesystem::remove(file);
  std::string error;
  EXPECT_EQ(kit_load(dir_, error), nullptr);
  EXPECT_EQ(error.rfind(file + ": cannot read it: ", 0), 0u) << error;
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
  // A BMP: 2 x 1 pixels, 24 bits, bottom-up rows padded to 4 bytes.
  const std::vector<uint8_t> bmp = {
      'B', 'M', 62, 0,  0,  0,  0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40,  0,   0,  0,  2,  0,  0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0,
      8,   0,   0,  0,  0,  0,  0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,  // info header
      10,  20,  30, 40, 50, 60, 0, 0};                                       // BGR BGR and padding
  write("b.bmp", bmp);
  describe(with_line(5, "picture b b.bmp"));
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
  const TimeLine& a = kit->time_line;
  const TimeLine& b = *own.time_line;
  EXPECT_EQ(a.beat_length_ms, b.beat_length_ms);  // exactly 1000/3 as a double
  EXPECT_EQ(a.flash_kind, b.flash_kind);
  EXPECT_EQ(a.last_flash_beat, b.last_flash_beat);
  EXPECT_EQ(a.end_ms, b.end_ms);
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
