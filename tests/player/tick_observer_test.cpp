#include "player/tick_observer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/sequencer.h"
#include "tests/player/play_util.h"

namespace {

// What each observer saw, in the order it saw it: its name, before or after, and the tick
// counter then.
struct Log {
  std::vector<std::string> lines;
};

struct Watch {
  const char* name;
  Log* log;
};

void note(Song* song, void* user, const char* when) {
  const Watch& w = *static_cast<Watch*>(user);
  w.log->lines.push_back(std::string(w.name) + " " + when + " " +
                         std::to_string(song->playback.tick_counter));
}

void before(Song* song, void* user) { note(song, user, "before"); }
void after(Song* song, void* user) { note(song, user, "after"); }

TEST(TickObserver, ObserversNestAroundTheTickAndDetachInTurn) {
  const SongPtr song = start(module_of(1, 3, {instrument_of(sample_of(64, 128))}));
  ASSERT_TRUE(song);
  Log log;
  Watch first{"first", &log};
  Watch second{"second", &log};
  TickObserver inner{before, after, &first, nullptr, nullptr};
  TickObserver outer{before, nullptr, &second, nullptr, nullptr};
  tick_observer_attach(song.get(), inner);
  tick_observer_attach(song.get(), outer);
  tick(song.get());
  tick(song.get());
  tick_observer_detach(song.get(), outer);
  tick(song.get());
  tick_observer_detach(song.get(), inner);
  EXPECT_EQ(song->tick_function, &tick_driver);
  EXPECT_EQ(song->tick_observer, nullptr);
  tick(song.get());
  // The row tick plays at counter 0 and leaves 1; three ticks a row.
  const std::vector<std::string> expected = {
      "second before 0", "first before 0", "first after 1",  //
      "second before 1", "first before 1", "first after 2",  //
      "first before 2",  "first after 0",
  };
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(song->playback.tick_counter, 1);
}

}  // namespace
