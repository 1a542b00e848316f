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
#include "tools/common/output_file.h"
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
  bool help = false;
};

void usage_error(const char* message, const char* detail = nullptr) {
  cli_usage_error(program, message, detail);
}

// Returns exit_ok, or exit_usage after saying what is wrong.
int parse_options(int argc, char** argv, Options& options) {
  bool options_done = false;  // after "--" every argument is a file name
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_done && strcmp(arg, "--") == 0) {
      options_done = true;
      continue;
    }
    const bool option = !options_done && arg[0] == '-' && arg[1] != '\0';
    if (option && strcmp(arg, "--version") == 0) cli_version_exit(program);
    if (option && (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0)) {
      options.help = true;
      return exit_ok;
    }
    if (option && strcmp(arg, "-o") == 0) {
      if (i + 1 >= argc) {
        usage_error("-o needs a file name");
        return exit_usage;
      }
      options.output = argv[++i];
    } else if (option && strcmp(arg, "--values") == 0) {
      if (i + 1 >= argc) {
        usage_error("--values needs a number");
        return exit_usage;
      }
      int64_t values = 0;
      if (!cli_parse_whole(argv[++i], xm_shrink_min_values, max_values_limit, values)) {
        usage_error("--values takes a whole number from 2 to 1048576, not", argv[i]);
        return exit_usage;
      }
      options.values = static_cast<uint32_t>(values);
    } else if (option) {
      usage_error("unknown option", arg);
      return exit_usage;
    } else if (options.input != nullptr) {
      usage_error("only one input file can be given; a second was", arg);
      return exit_usage;
    } else {
      options.input = arg;
    }
  }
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
  if (parsed != exit_ok) return parsed;
  if (options.help) {
    fputs(help_text, stdout);
    return exit_ok;
  }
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
