// xm-play's status line at the widths a terminal may have: it never reaches the last column,
// the meters go before the words, and what is shown says what is heard.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/xm-play/status.h"

namespace {

struct Case {
  const char* name;
  int columns;
  int32_t channels;
  bool paused;
  int32_t cursor;
  std::string line;
};

TEST(XmPlayStatus, FitsTheWidthDroppingTheMetersFirst) {
  // Levels: silent, a sixth, full, and a muted fourth channel; the rest full.
  uint8_t levels[32];
  for (uint8_t& level : levels) level = 255;
  levels[0] = 0;
  levels[1] = 40;
  const uint32_t muted = 1u << 3;
  const std::string words = "order   3/12  row  17  1:02.233";
  const Case cases[] = {
      {"wide meters", 80, 4, false, -1, words + "  ... -.. ===   m"},
      {"wide meters, paused", 80, 4, true, -1, words + "  paused  ... -.. ===   m"},
      {"narrow meters where the wide ones do not fit", 40, 4, false, -1, words + "  .-=m"},
      {"narrow meters past 12 channels", 80, 13, false, -1, words + "  ch 5  .-=m========="},
      {"the words alone where no meters fit", 36, 4, false, -1, words},
      {"the short words", 31, 4, true, -1, "3/12 17 1:02.233 paused"},
      {"the short words with the cursor", 30, 13, false, 4, "3/12 17 1:02.233 ch5"},
      {"cut at the width", 10, 4, false, -1, "3/12 17 1"},
      {"no room", 1, 4, false, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StatusLine status{
        3, 12, 17, 62233, levels, c.channels, muted, c.paused, c.channels > 10 ? 4 : c.cursor};
    const std::string line = status_line(status, c.columns);
    EXPECT_EQ(line, c.line);
    EXPECT_LT(line.size(), static_cast<size_t>(c.columns > 0 ? c.columns : 1));
  }
}

}  // namespace
