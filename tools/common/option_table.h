// One way for every tool to read its command line: a table of the options it takes, each
// with what it does with its value, read by one loop that also handles "--", -h/--help,
// --version and a missing value the same way in every tool.
#pragma once

#include <span>

// Does what the option says, with its value (nullptr for an option that takes none). False
// after saying what is wrong as a usage error.
using OptionHandler = bool (*)(const char* program, const char* value, void* user);

struct OptionEntry {
  const char* name;  // as typed: "-o", "--seconds"
  bool takes_value;
  // Said when the value is missing, such as "-o needs a file name"; nullptr says "a value is
  // missing after 'NAME'".
  const char* missing;
  OptionHandler handle;
  // The value may also come joined, as --name=VALUE.
  bool joined = false;
  // Quoted after the missing message, as "--format needs a name: one of 'wav, flac'".
  const char* missing_detail = nullptr;
};

struct OptionTable {
  std::span<const OptionEntry> options;
  // Each argument that is not an option: one that does not start with '-', "-" alone, and
  // every one after "--".
  OptionHandler operand;
  void* user;  // given to every handler
};

enum class OptionStep {
  read,         // the argument (and its value) is read; go on
  help,         // -h or --help: the tool answers and reads no further
  version,      // --version: the same
  usage_error,  // said on standard error
};

// Where a reading of the arguments is: past "--" every argument is an operand.
struct OptionCursor {
  int at = 1;
  bool options_done = false;
};

// Reads argv[cursor.at], and the value it takes, moving the cursor past them.
OptionStep option_read_next(const char* program, const OptionTable& table, int argc, char** argv,
                            OptionCursor& cursor);

// Reads every argument. On -h or --help prints help_text, on --version the tool's name and
// version, both on standard output.
OptionStep options_read(const char* program, const OptionTable& table, const char* help_text,
                        int argc, char** argv);

// Prints the help text for OptionStep::help, the version line ("PROGRAM 1.2.3") for
// OptionStep::version, on standard output.
void option_answer(const char* program, OptionStep step, const char* help_text);
