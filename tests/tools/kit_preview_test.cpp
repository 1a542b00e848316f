// What the kit preview decides without a window: which edits make it read the kit again, and
// where its keys send the song time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/time_line.h"
#include "tools/kit/preview_seek.h"
#include "tools/kit/preview_watch.h"

namespace {

// Beats of 500 ms in three ranges (0-3, 4-7, 8 to the end), the run ending at 6,000 ms.
const int32_t image_zero[] = {0};
const TimeLineRange three_ranges[] = {
    {0, 3, image_zero, 1}, {4, 7, image_zero, 1}, {8, time_line_open_end, image_zero, 1}};

TimeLine line_of(double beat_ms, double end_ms) {
  return TimeLine{beat_ms, three_ranges, 3, flash_none, 0, nullptr, 0, end_ms};
}

TEST(PreviewSeek, KeysGoToTheStartOfABeatOrARange) {
  const TimeLine line = line_of(500.0, 6000.0);
  struct Case {
    uint32_t now_ms;
    PreviewJump jump;
    int32_t range;
    int64_t target;
  };
  const Case cases[] = {
      {1250, PreviewJump::beat_back, 0, 500},  // from within beat 2, the start of beat 1
      {1000, PreviewJump::beat_back, 0, 500},  // from the very start of beat 2 too
      {200, PreviewJump::beat_back, 0, 0},     // none before the first
      {1250, PreviewJump::beat_on, 0, 1500},
      {5400, PreviewJump::beat_on, 0, 5500},
      {5600, PreviewJump::beat_on, 0, -1},  // beat 12 would begin at the end
      {5999, PreviewJump::beat_back, 0, 5000},
      {3000, PreviewJump::restart, 0, 0},
      {3000, PreviewJump::range, 0, 0},
      {3000, PreviewJump::range, 1, 2000},
      {100, PreviewJump::range, 2, 4000},
      {3000, PreviewJump::range, 3, -1},  // no fourth range
      {3000, PreviewJump::range, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(preview_jump_target(line, c.now_ms, c.jump, c.range), c.target)
        << "from " << c.now_ms << " ms, jump " << static_cast<int>(c.jump) << " range " << c.range;
  }
}

TEST(PreviewSeek, ABeatBeginsAtTheFirstSongTimeTheTimeLinePutsInIt) {
  // 1000/3 ms: beat 1 begins at 334 ms (333 is still beat 0), beat 3 at exactly 1,000.
  const TimeLine line = line_of(1000.0 / 3.0, 60000.0);
  EXPECT_EQ(preview_beat_start_ms(line, 0), 0u);
  EXPECT_EQ(preview_beat_start_ms(line, 1), 334u);
  EXPECT_EQ(preview_beat_start_ms(line, 3), 1000u);
  for (int32_t beat = 1; beat < 170; ++beat) {
    const uint32_t start = preview_beat_start_ms(line, beat);
    ASSERT_EQ(beat_position(line, start).beat, beat);
    ASSERT_EQ(beat_position(line, start - 1).beat, beat - 1);
  }
  // Past the end there is no start to find: the end's own time comes back.
  EXPECT_GE(preview_beat_start_ms(line, 1000000), 60000u);
}

class PreviewWatch : public ::testing::Test {
 public:
  void SetUp() override {
    char name[] = "/tmp/kit-preview-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    describe("a.png");
    write("song.xm", "module");
    write("a.png", "picture a");
    write("b.png", "picture b");
    watch_ = kit_watch_begin(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  // A description naming the module and one picture file, all of it the parser takes.
  void describe(const std::string& picture_file) {
    write("kit.txt", "title T\nmodule song.xm\npicture p " + picture_file +
                         "\nbeat 500 ms\nbeats 0-end p\nend 1000 ms\n");
  }
  // A file replaced by a rename, as many editors save: the same size, another inode.
  void replace(const std::string& name, const std::string& text) {
    write("new", text);
    std::filesystem::rename(dir_ + "/new", dir_ + "/" + name);
  }
  // The polls until one asks for a reading, at most four; -1 for none.
  int polls_to_reload() {
    for (int i = 1; i <= 4; ++i) {
      if (kit_watch_poll(watch_)) return i;
    }
    return -1;
  }

  std::string dir_;
  KitWatch watch_;
};

TEST_F(PreviewWatch, AnEditIsReadOnceItHoldsStillForAPoll) {
  EXPECT_EQ(polls_to_reload(), -1);
  write("a.png", "picture a, longer");
  EXPECT_FALSE(kit_watch_poll(watch_));  // just changed: it may be still being written
  EXPECT_TRUE(kit_watch_poll(watch_));
  kit_watch_read(watch_);
  EXPECT_EQ(polls_to_reload(), -1);
  // Changing again between two polls puts the reading off.
  write("a.png", "picture a, longer still");
  EXPECT_FALSE(kit_watch_poll(watch_));
  write("a.png", "picture a, longer and longer");
  EXPECT_FALSE(kit_watch_poll(watch_));
  EXPECT_TRUE(kit_watch_poll(watch_));
}

TEST_F(PreviewWatch, EveryWayAWatchedFileChangesIsSeen) {
  struct Case {
    const char* what;
    void (*edit)(PreviewWatch&);
  };
  const Case cases[] = {
      {"the picture rewritten", [](PreviewWatch& t) { t.write("a.png", "picture A, new"); }},
      {"the picture replaced", [](PreviewWatch& t) { t.replace("a.png", "picture A"); }},
      {"the module replaced", [](PreviewWatch& t) { t.replace("song.xm", "MODULE"); }},
      {"kit.txt rewritten", [](PreviewWatch& t) { t.describe("a.png "); }},
      {"the picture removed", [](PreviewWatch& t) { std::filesystem::remove(t.dir_ + "/a.png"); }},
      {"the picture back", [](PreviewWatch& t) { t.write("a.png", "picture a"); }},
  };
  for (const Case& c : cases) {
    c.edit(*this);
    EXPECT_EQ(polls_to_reload(), 2) << c.what;
    kit_watch_read(watch_);
  }
  // A file the kit does not name is not watched.
  write("notes.txt", "a note");
  replace("b.png", "picture B");
  EXPECT_EQ(polls_to_reload(), -1);
}

TEST_F(PreviewWatch, TheFilesWatchedAreThoseKitTxtNamesNowOrBeforeWhereItDoesNotParse) {
  describe("b.png");
  ASSERT_EQ(polls_to_reload(), 2);
  kit_watch_read(watch_);
  write("a.png", "picture a, no longer named");
  EXPECT_EQ(polls_to_reload(), -1);
  write("b.png", "picture b, named now");
  EXPECT_EQ(polls_to_reload(), 2);
  kit_watch_read(watch_);
  // A kit.txt that does not parse names nothing: b.png stays watched.
  write("kit.txt", "title T\nbeat 500 mz\n");
  ASSERT_EQ(polls_to_reload(), 2);
  kit_watch_read(watch_);
  write("b.png", "picture b, still watched");
  EXPECT_EQ(polls_to_reload(), 2);
}

}  // namespace
