// The one option reader every tool reads its command line with, and what every tool answers
// through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_files_test.h"
#include "tools/common/option_table.h"

namespace {

// What the handlers saw, one entry per call: "name=value" or "operand".
struct Seen {
  // The order matters as well as the contents, since the whole vector is compared. The table hands
  // this record to each handler as its user pointer.
  std::vector<std::string> calls;
};

// Also serves --kind, and ignores the name it is given. The cases use --kind only without its
// value, so no "-o=" entry comes from it.
bool seen_output(const char*, const char* value, void* user) {
  static_cast<Seen*>(user)->calls.push_back(std::string("-o=") + value);
  return true;
}

bool seen_flag(const char*, const char* value, void* user) {
  // A flag has to arrive with a null value; anything else is recorded under a different text,
  // which fails the comparison.
  static_cast<Seen*>(user)->calls.push_back(value == nullptr ? "--flag" : "--flag with a value");
  return true;
}

bool seen_count(const char*, const char* value, void* user) {
  static_cast<Seen*>(user)->calls.push_back(std::string("--count=") + value);
  // The call is recorded before the value is refused, so the "bad" case expects both the entry and
  // a usage error.
  return std::string(value) != "bad";
}

bool seen_operand(const char*, const char* arg, void* user) {
  static_cast<Seen*>(user)->calls.push_back(std::string("operand ") + arg);
  return true;
}

// The cases show what the settings do: the true at the end of --count allows "--count=7", a null
// message gives the general "a value is missing" text, and the list "a, b" is quoted after the
// message of --kind.
constexpr OptionEntry entries[] = {
    {"-o", true, "-o needs a file name", seen_output},
    {"--flag", false, nullptr, seen_flag},
    {"--count", true, nullptr, seen_count, true},
    {"--kind", true, "--kind needs one of", seen_output, false, "a, b"},
};

TEST(OptionTable, ReadsTheArgumentsInOrder) {
  struct Case {
    std::vector<std::string> args;
    OptionStep step;
    std::vector<std::string> calls;
    std::string err;  // what the reader itself said
  };
  // The first "--" is dropped and turns everything after it into operands, even "--help" and a
  // second "--", while a lone "-" is an operand anywhere. "--count=" passes an empty value, which
  // is not a missing one.
  const Case cases[] = {
      {{"a", "-o", "x", "--flag", "b"},
       OptionStep::read,
       {"operand a", "-o=x", "--flag", "operand b"},
       ""},
      // A value is taken as it comes, even one that looks like an option.
      {{"-o", "--flag"}, OptionStep::read, {"-o=--flag"}, ""},
      {{"-", "--", "-o", "--help", "--"},
       OptionStep::read,
       {"operand -", "operand -o", "operand --help", "operand --"},
       ""},
      {{"--count=7", "--count", "8", "--count="},
       OptionStep::read,
       {"--count=7", "--count=8", "--count="},
       ""},
      // Only the options that say so take a joined value.
      {{"-o=x"}, OptionStep::usage_error, {}, "prog: unknown option '-o=x'\n"},
      {{"--flag=1"}, OptionStep::usage_error, {}, "prog: unknown option '--flag=1'\n"},
      {{"--countx"}, OptionStep::usage_error, {}, "prog: unknown option '--countx'\n"},
      {{"a", "-o"}, OptionStep::usage_error, {"operand a"}, "prog: -o needs a file name\n"},
      {{"--count"}, OptionStep::usage_error, {}, "prog: a value is missing after '--count'\n"},
      {{"--kind"}, OptionStep::usage_error, {}, "prog: --kind needs one of 'a, b'\n"},
      {{"--count", "bad", "b"}, OptionStep::usage_error, {"--count=bad"}, ""},
      // Help and version stop the reading where they stand.
      {{"a", "-h", "--bogus"}, OptionStep::help, {"operand a"}, ""},
      {{"--help", "-o"}, OptionStep::help, {}, ""},
      {{"--version", "--bogus"}, OptionStep::version, {}, ""},
      {{"--bogus", "--version"}, OptionStep::usage_error, {}, "prog: unknown option '--bogus'\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += " " + arg;
    SCOPED_TRACE(joined);
    std::vector<std::string> storage = c.args;
    // The name goes in before the pointers are taken, because inserting moves the strings. It
    // fills argv[0], which the expected calls leave out.
    storage.insert(storage.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    Seen seen;
    const OptionTable table{entries, seen_operand, &seen};
    OptionCursor cursor;
    OptionStep step = OptionStep::read;
    testing::internal::CaptureStderr();
    // Each call reads one step, and anything but read ends the loop, so arguments after "--help"
    // are never looked at. argv has no closing null pointer here, so the reader has to go by the
    // count.
    while (step == OptionStep::read && cursor.at < static_cast<int>(argv.size())) {
      step = option_read_next("prog", table, static_cast<int>(argv.size()), argv.data(), cursor);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(seen.calls, c.calls);
    // Each message of the reader is followed by the hint line. When a handler refuses a value the
    // reader prints nothing, not even the hint, so there an empty text is expected.
    EXPECT_EQ(err, c.err.empty() ? "" : c.err + "Try 'prog --help'.\n");
  }
}

class CliOptionsInTools : public ToolFiles {};

TEST_F(CliOptionsInTools, EveryToolAnswersVersion) {
  const struct {
    const char* tool;
    const char* name;
  } tools[] = {
      {XM_INFO_PATH, "xm-info"}, {XM_SHRINK_PATH, "xm-shrink"},       {XM_RENDER_PATH, "xm-render"},
      {XM_PLAY_PATH, "xm-play"}, {DEMO_CAPTURE_PATH, "demo-capture"}, {DEMO_KIT_PATH, "demo-kit"},
  };
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.name);
    const ToolRun r = run(tool.tool, {"--version"});
    EXPECT_EQ(r.exit_code, 0);
    // The whole output is compared, so a tool that prints a further line beside its name and
    // version fails.
    EXPECT_EQ(r.out, std::string(tool.name) + " " + DEMO_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// Every tool that reads options says the same of one it lacks and of a missing value, and
// stops at its help before it looks at the rest.
TEST_F(CliOptionsInTools, EveryToolReadsOptionsTheSameWay) {
  // demo-kit is in the version test's list but not in this one, so these answers are not checked
  // for it.
  const char* const tools[][2] = {
      {XM_INFO_PATH, "xm-info"}, {XM_SHRINK_PATH, "xm-shrink"},       {XM_RENDER_PATH, "xm-render"},
      {XM_PLAY_PATH, "xm-play"}, {DEMO_CAPTURE_PATH, "demo-capture"},
  };
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool[1]);
    const std::string name = tool[1];
    const ToolRun unknown = run(tool[0], {"--bogus"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_EQ(unknown.err, name + ": unknown option '--bogus'\nTry '" + name + " --help'.\n");
    // Since "--bogus" alone exits with 2, an exit code of 0 here shows that reading stopped at the
    // help.
    const ToolRun help = run(tool[0], {"--help", "--bogus"});
    EXPECT_EQ(help.exit_code, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(help.out.rfind("Usage: " + name + " ", 0), 0U) << help.out;
    EXPECT_EQ(help.err, "");
  }
}

}  // namespace
