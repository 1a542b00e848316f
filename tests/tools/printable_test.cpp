// Input bytes shown in messages: text stays text, everything a terminal would act on or
// could not show comes out as \xHH, so a message is never empty and never moves the cursor.
#include "tools/common/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Printable, ControlsAndBytesThatAreNotUtf8AreEscaped) {
  struct Case {
    std::string bytes;
    const char* shown;
    size_t valid;  // utf8_valid_prefix
  };
  const Case cases[] = {
      {"", "", 0},
      {"song.xm", "song.xm", 7},
      {"a\\b ~", "a\\b ~", 5},
      {"\x1b[2J", "\\x1b[2J", 4},
      {"\0"s, "\\x00", 1},
      {"a\tb\r\n\x7f", "a\\x09b\\x0d\\x0a\\x7f", 6},
      {"\u00dcbersee \u2013 \u591c", "\u00dcbersee \u2013 \u591c", 16},
      {"\U0001f3b5", "\U0001f3b5", 4},                  // four bytes
      {"\xc2\x9b"s + "2J", "\\xc2\\x9b2J", 4},          // the C1 control CSI
      {"\u00a0", "\u00a0", 2},                          // the first past the C1 controls
      {"a\xff"s + "b", "a\\xffb", 1},                   // never in UTF-8
      {"\xc3(", "\\xc3(", 0},                           // a lead without its follower
      {"x\xe2\x80", "x\\xe2\\x80", 1},                  // cut short at the end
      {"\xc0\xaf", "\\xc0\\xaf", 0},                    // overlong '/'
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf", 0},           // overlong in three bytes
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", 0},           // a surrogate, U+D800
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", 0},  // past U+10FFFF
      {"\x80"s + "a", "\\x80a", 0},                     // a follower alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(printable(c.bytes), c.shown);
    EXPECT_EQ(utf8_valid_prefix(c.bytes), c.valid);
  }
}

}  // namespace
