// The number forms the tools take: plain decimals only, the same in every tool.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/tool_files_test.h"
#include "tools/common/cli.h"

namespace {

// Forms that strtod or strtol would read as something, and a user may have meant otherwise.
const char* const refused_forms[] = {
    "0x10", "0X1A", "0x1p-2", " 2",    "2 ", "\t2", "2\n",  "1e3",   "1E3",
    "2e0",  "+2",   "-2",     "-0",    "",   ".",   "..",   "2.5.1", "2,5",
    "inf",  "nan",  "INF",    "1_000", "٢",  "2s",  "0b10", "1/2",
};

// Besides refusing the text, each parser must leave its output variable alone. The -1 set
// beforehand is outside what any of them can return, so a stray write would show.
TEST(CliNumbers, OnlyPlainDecimalsAreNumbers) {
  for (const char* text : refused_forms) {
    SCOPED_TRACE(std::string("'") + text + "'");
    EXPECT_FALSE(cli_is_plain_decimal(text));
    double seconds = -1.0;
    EXPECT_FALSE(cli_parse_seconds(text, 3600.0, seconds));
    EXPECT_EQ(seconds, -1.0);
    int64_t nanoseconds = -1;
    EXPECT_FALSE(cli_parse_exact_seconds(text, 86400, nanoseconds));
    EXPECT_EQ(nanoseconds, -1);
    int64_t whole = -1;
    EXPECT_FALSE(cli_parse_whole(text, 0, 1000000, whole));
    EXPECT_EQ(whole, -1);
  }
  // A missing argument counts as not a number, and must not be read through.
  EXPECT_FALSE(cli_is_plain_decimal(nullptr));
}

// A plain decimal may lack digits before or after the point and may have leading zeros. The two
// parsers of seconds then differ: cli_parse_seconds refuses zero, while cli_parse_exact_seconds
// accepts it but takes at most 9 decimals. So "0.0000000001", with ten, passes the first and fails
// the second.
TEST(CliNumbers, PlainDecimalsAreReadAsWritten) {
  struct Case {
    const char* text;
    double seconds;       // 0: refused as not above 0
    int64_t nanoseconds;  // -1: refused (more than 9 decimals)
  };
  const Case cases[] = {
      {"2", 2.0, 2000000000},
      {"0.5", 0.5, 500000000},
      {"2.", 2.0, 2000000000},
      {".25", 0.25, 250000000},
      {"007", 7.0, 7000000000},
      {"0.01", 0.01, 10000000},
      {"0", 0.0, 0},
      {"0.000", 0.0, 0},
      {"1.000000001", 1.000000001, 1000000001},
      {"0.0000000001", 1e-10, -1},
      {"3600", 3600.0, 3600000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(cli_is_plain_decimal(c.text));
    double seconds = -1.0;
    EXPECT_EQ(cli_parse_seconds(c.text, 3600.0, seconds), c.seconds > 0.0);
    if (c.seconds > 0.0) {
      // Compared without tolerance: the parsed value must be the very double the compiler makes of
      // the same literal.
      EXPECT_EQ(seconds, c.seconds);
    }
    // Starts at -2 because -1 already marks a refusal in the table.
    int64_t nanoseconds = -2;
    EXPECT_EQ(cli_parse_exact_seconds(c.text, 86400, nanoseconds), c.nanoseconds >= 0);
    if (c.nanoseconds >= 0) {
      EXPECT_EQ(nanoseconds, c.nanoseconds);
    }
  }
}

// The upper limit itself is accepted and the smallest step beyond it is not. For exact seconds
// that step is one nanosecond: 86400.000000000 gives 86400 * 1000000000, and 86400.000000001 is
// refused.
TEST(CliNumbers, RangesAreInclusiveAndExact) {
  double seconds = 0.0;
  EXPECT_TRUE(cli_parse_seconds("1800", 1800.0, seconds));
  EXPECT_FALSE(cli_parse_seconds("1800.0001", 1800.0, seconds));
  int64_t nanoseconds = 0;
  EXPECT_TRUE(cli_parse_exact_seconds("86400.000000000", 86400, nanoseconds));
  EXPECT_EQ(nanoseconds, int64_t{86400} * 1000000000);
  EXPECT_FALSE(cli_parse_exact_seconds("86400.000000001", 86400, nanoseconds));
  // Too large for int64_t even before scaling to nanoseconds; it must be refused and not wrap
  // round into the range.
  EXPECT_FALSE(cli_parse_exact_seconds("99999999999999999999999", 86400, nanoseconds));

  struct Case {
    const char* text;
    bool accepted;
    int64_t value;
  };
  // The range is 30 to 240, with a value just outside each end. "0030" is 30, so leading zeros do
  // not make it octal, which would give 24. "60.0" is refused although its value is whole, because
  // this parser takes no decimal point.
  const Case whole_cases[] = {{"30", true, 30},
                              {"240", true, 240},
                              {"029", false, 0},
                              {"241", false, 0},
                              {"0030", true, 30},
                              {"60.0", false, 0},
                              {"99999999999999999999", false, 0}};
  for (const Case& c : whole_cases) {
    SCOPED_TRACE(c.text);
    int64_t value = -1;
    EXPECT_EQ(cli_parse_whole(c.text, 30, 240, value), c.accepted);
    // A refused text must leave the -1 in place.
    EXPECT_EQ(value, c.accepted ? c.value : -1);
  }
}

// Each tool refuses every odd form of a number with the one message it gives for that option,
// before it touches a file.
class CliNumbersInTools : public ToolFiles {};

// Runs the real programs with each refused form for each option and compares standard error in
// full. This catches a tool that parses a number in its own way or words its message differently.
TEST_F(CliNumbersInTools, EveryToolRefusesTheSameForms) {
  // The module is a valid one, so the number is the only thing a tool can object to.
  const std::string module = write_file("song.xm", xm_write(xm_silent_module(1, 4, 6)));
  const std::string out = dir_ + "/out.wav";
  struct Option {
    const char* tool;
    std::vector<std::string> before;  // the arguments ahead of the number
    // The % marks where the refused text belongs and is filled in for each run.
    std::string message;              // standard error, with the value in its quotes
  };
  const Option options[] = {
      {XM_RENDER_PATH,
       {module, "-o", out, "--seconds"},
       "xm-render: --seconds takes a number above 0 and at most 1800, not '%'\n"},
      {XM_PLAY_PATH,
       {module, "--seconds"},
       "xm-play: --seconds takes a number above 0 and at most 1800, not '%'\n"},
      {DEMO_CAPTURE_PATH,
       {"--raw", dir_ + "/raw", "--seconds"},
       "demo-capture: --seconds takes a number above 0 and at most 3600, not '%'\n"},
      {DEMO_CAPTURE_PATH,
       {"--raw", dir_ + "/raw", "--fps"},
       "demo-capture: --fps takes a whole number from 30 to 240, not '%'\n"},
      {XM_INFO_PATH,
       {module, "--timeline"},
       "xm-info: --timeline takes a number of seconds from 0 to 86400 with at most 9 decimals, "
       "not '%'\n"},
  };
  for (const Option& option : options) {
    for (const char* form : refused_forms) {
      SCOPED_TRACE(option.message + " with '" + form + "'");
      std::vector<std::string> args = option.before;
      args.push_back(form);
      const ToolRun r = run(option.tool, args);
      EXPECT_EQ(r.exit_code, 2);
      std::string expected = option.message;
      // Only the first % is replaced. The empty form leaves two quotes with nothing between them.
      expected.replace(expected.find('%'), 1, form);
      // The tool's name is the part of the message before the first colon, such as xm-info, and is
      // used again in the help hint.
      const std::string tool = expected.substr(0, expected.find(':'));
      EXPECT_EQ(r.err, expected + "Try '" + tool + " --help'.\n");
      EXPECT_EQ(r.out, "");
      // The module is still the only entry, so neither out.wav nor the raw output was created
      // before the number was refused.
      EXPECT_EQ(names(), (std::set<std::string>{"song.xm"}));
    }
  }
}

}  // namespace
