// xm-shrink: an Extended Module with its sample data cut to a few values per sample, the
// rest of its structure as it is; seeds for the player's fuzz target.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/cli.h"
#include "tools/common/module_file.h"
#include "tools/common/option_table.h"
#include "tools/common/output_file.h"
#include "tools/common/standard_streams.h"
#include "tools/xm-shrink/xm_shrink.h"

namespace {

constexpr const char* program = "xm-shrink";
constexpr int64_t max_values_limit = 1 << 20;

const char help_text[] =
    "Usage: xm-shrink [--values N] -o OUT [--] FILE\n"
    "       xm-shrink --help | --version\n"
    "\n"
    "Writes the Extended Module (.xm) FILE to OUT with every sample cut to its first N\n"
    "values (sample points, not bytes). The header, the order table, the patterns and the\n"
    "instrument headers are copied as they are; each sample's length is set to what is\n"
    "kept, and a loop that ended past it is moved and shortened to end inside it, so a\n"
    "looping sample still loops. Bytes after the last sample are dropped. The result\n"
    "loads as the same song with short samples.\n"
    "\n"
    "Options:\n"
    "  -o OUT        the file to write (- for standard output)\n"
    "  --values N    values kept of each sample, 2 to 1048576 (default 16)\n"
    "  -h, --help    show this text\n"
    "  --version     show the version\n"
    "\n"
    "FILE may be - for standard input; after -- every argument is a file name. A\n"
    "module the player refuses, or one that ends before the last byte the player reads\n"
    "of it, is refused.\n"
    "\n"
    "Exit status: 0 on success, 1 when the input cannot be read or is not a module that\n"
    "can be shrunk or the output cannot be written, 2 for bad arguments.\n";

struct Options {
  const char* input = nullptr;
  const char* output = nullptr;
  uint32_t values = xm_shrink_default_values;
};

void usage_error(const char* message, const char* detail = nullptr) {
  cli_usage_error(program, message, detail);
}

Options& options_of(void* user) { return *static_cast<Options*>(user); }

bool read_output(const char*, const char* value, void* user) {
  options_of(user).output = value;
  return true;
}

bool read_values(const char*, const char* text, void* user) {
  int64_t values = 0;
  if (!cli_parse_whole(text, xm_shrink_min_values, max_values_limit, values)) {
    usage_error("--values takes a whole number from 2 to 1048576, not", text);
    return false;
  }
  options_of(user).values = static_cast<uint32_t>(values);
  return true;
}

bool read_input(const char*, const char* arg, void* user) {
  if (options_of(user).input != nullptr) {
    usage_error("only one input file can be given; a second was", arg);
    return false;
  }
  options_of(user).input = arg;
  return true;
}

constexpr OptionEntry option_specs[] = {
    {"-o", true, "-o needs a file name", read_output},
    {"--values", true, "--values needs a number", read_values},
};

// Returns exit_ok to go on, exit_usage after saying what is wrong, or answered after the
// help or the version.
constexpr int answered = -1;
int parse_options(int argc, char** argv, Options& options) {
  const OptionStep step =
      options_read(program, OptionTable{option_specs, read_input, &options}, help_text, argc, argv);
  if (step == OptionStep::usage_error) return exit_usage;
  if (step != OptionStep::read) return answered;
  if (options.input == nullptr) {
    usage_error("no input file given");
    return exit_usage;
  }
  if (options.output == nullptr) {
    usage_error("no output file given (-o OUT.xm)");
    return exit_usage;
  }
  if (options.output[0] == '\0') {
    usage_error("the output file name is empty");
    return exit_usage;
  }
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = parse_options(argc, argv, options);
  if (parsed == answered) return standard_output_finish(program);
  if (parsed != exit_ok) return parsed;
  output_signals_install();

  std::vector<uint8_t> bytes;
  if (!module_file_read(program, options.input, bytes)) return exit_failure;
  const XmShrinkResult shrunk = xm_shrink(bytes.data(), bytes.size(), options.values);
  if (!shrunk.ok) {
    fprintf(stderr, "%s: '%s' %s\n", program, module_file_display_name(options.input).c_str(),
            shrunk.error.c_str());
    return exit_failure;
  }

  OutputFile out;
  if (!output_open(program, options.output, out, options.input)) return exit_failure;
  if (!output_refuse_terminal(program, out)) {
    output_discard(out);
    return exit_failure;
  }
  FILE* report = output_is_standard_output(out) ? stderr : stdout;
  if (!output_write(out, shrunk.bytes.data(), shrunk.bytes.size())) {
    const int error = errno;
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.name.c_str(), strerror(error));
    output_discard(out);
    return exit_failure;
  }
  if (!output_commit(program, out)) return exit_failure;
  fprintf(report, "%s: %zu bytes, %d samples cut to at most %u values\n", out.name.c_str(),
          shrunk.bytes.size(), shrunk.samples_cut, options.values);
  return exit_ok;
}
