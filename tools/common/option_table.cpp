#include "tools/common/option_table.h"

#include <cstdio>
#include <cstring>

#include "tools/common/cli.h"

// The value of arg when it is name=VALUE, else nullptr.
static const char* joined_value(const OptionEntry& entry, const char* arg) {
  const size_t length = strlen(entry.name);
  if (!entry.joined || strncmp(arg, entry.name, length) != 0 || arg[length] != '=') return nullptr;
  return arg + length + 1;
}

OptionStep option_read_next(const char* program, const OptionTable& table, int argc, char** argv,
                            OptionCursor& cursor) {
  const char* arg = argv[cursor.at++];
  const bool option = !cursor.options_done && arg[0] == '-' && arg[1] != '\0';
  if (!option) {
    return table.operand(program, arg, table.user) ? OptionStep::read : OptionStep::usage_error;
  }
  if (strcmp(arg, "--") == 0) {
    cursor.options_done = true;
    return OptionStep::read;
  }
  if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) return OptionStep::help;
  if (strcmp(arg, "--version") == 0) return OptionStep::version;
  for (const OptionEntry& entry : table.options) {
    const char* value = joined_value(entry, arg);
    if (value == nullptr && strcmp(arg, entry.name) != 0) continue;
    if (value == nullptr && entry.takes_value) {
      if (cursor.at >= argc) {
        if (entry.missing != nullptr) {
          cli_usage_error(program, entry.missing, entry.missing_detail);
        } else {
          cli_usage_error(program, "a value is missing after", arg);
        }
        return OptionStep::usage_error;
      }
      value = argv[cursor.at++];
    }
    return entry.handle(program, value, table.user) ? OptionStep::read : OptionStep::usage_error;
  }
  cli_usage_error(program, "unknown option", arg);
  return OptionStep::usage_error;
}

void option_answer(const char* program, OptionStep step, const char* help_text) {
  if (step == OptionStep::help) {
    fputs(help_text, stdout);
  } else if (step == OptionStep::version) {
    printf("%s %s\n", program, DEMO_VERSION);
  }
}

OptionStep options_read(const char* program, const OptionTable& table, const char* help_text,
                        int argc, char** argv) {
  OptionCursor cursor;
  while (cursor.at < argc) {
    const OptionStep step = option_read_next(program, table, argc, argv, cursor);
    if (step == OptionStep::read) continue;
    option_answer(program, step, help_text);
    return step;
  }
  return OptionStep::read;
}
