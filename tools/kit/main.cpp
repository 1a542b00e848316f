// demo-kit: reads and checks a kit (a folder with kit.txt, an XM module and pictures), and
// writes its content as the C++ source a build links in place of assets/.
//
//   demo-kit check KIT            says what the kit holds, or its first error
//   demo-kit source KIT OUT.cpp   writes the content (the file appears only when complete)
//   demo-kit onsets KIT           lists the flash onsets: song time in ms and sound frame
//   demo-kit title KIT            prints the title as HTML text, for the web page
//   demo-kit preview KIT          plays the kit in a window, read again as it is edited
//                                 (runs demo-kit-preview from beside demo-kit, which alone
//                                 links SDL: the other commands need no window system)
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tools/common/cli.h"
#include "tools/common/duration.h"
#include "tools/common/option_table.h"
#include "tools/common/output_file.h"
#include "tools/common/printable.h"
#include "tools/common/standard_streams.h"
#include "tools/kit/kit_load.h"
#include "tools/kit/kit_source.h"

namespace {

constexpr const char* program = "demo-kit";

const char help_text[] =
    "Usage: demo-kit check KIT\n"
    "       demo-kit source KIT OUT.cpp\n"
    "       demo-kit onsets KIT\n"
    "       demo-kit title KIT\n"
    "       demo-kit preview KIT\n"
    "       demo-kit --help | --version\n"
    "\n"
    "Reads the kit in the folder KIT: its description KIT/kit.txt, the XM module and the\n"
    "pictures it names. The module is played once silently, as far as the end, for the song\n"
    "time its times resolve to (the kit's ms and s are the viewer's clock from the first\n"
    "sound, unless it says 'times song'), the rows, the note onsets the flashes follow and the\n"
    "end of the song's first pass. 'check' says what the kit holds, with a warning for what\n"
    "looks wrong (a module that ends early, a flash channel without notes); 'source' writes it\n"
    "as the C++ source a build links in (cmake -DDEMO_KIT_SOURCE=OUT.cpp);\n"
    "'onsets' lists the flash onsets, one a line: the song time in ms and the sound frame;\n"
    "'title' prints the title as HTML text (& < > \" ' escaped), for the web page;\n"
    "'preview' plays the kit in a window with sound and reads it again whenever it is\n"
    "edited (demo-kit preview --help says more).\n"
    "\n"
    "Exit status: 0 on success, 1 for a bad kit (the first error, with the file and line),\n"
    "2 for bad arguments.\n";

// The preview is a program of its own beside this one, as the build puts them: only it
// links SDL. Returns only when it cannot be started.
int preview(const char* kit) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = length > 0 ? std::string(self, static_cast<size_t>(length)) : "";
  path = path.substr(0, path.find_last_of('/') + 1) + "demo-kit-preview";
  char* const arguments[] = {path.data(), const_cast<char*>(kit), nullptr};
  execv(path.c_str(), arguments);
  fprintf(stderr, "%s: cannot start the preview %s: %s\n", program, printable(path).c_str(),
          strerror(errno));
  return exit_failure;
}

// The beats that begin before the end up to the last that flashes: each begins with a flash.
int32_t beat_flash_count(const TimeLine& line) {
  int32_t count = 0;
  int32_t last = -1;
  for (uint32_t ms = 0; static_cast<double>(ms) < line.end_ms; ++ms) {
    const int32_t beat = beat_position(line, ms).beat;
    if (beat != last && beat <= line.last_flash_beat) ++count;
    last = beat;
  }
  return count;
}

void summary(const LoadedKit& kit) {
  const TimeLine& line = kit.time_line;
  printf("title: %s\n", kit.show.title);
  printf("module: %s, %zu bytes, %d channels\n", printable(kit.description.module).c_str(),
         kit.module.size(), kit.channel_count);
  size_t bytes = 0;
  for (const auto& p : kit.pictures) bytes += p.size();
  printf("pictures: %zu, %zu bytes as PNG\n", kit.pictures.size(), bytes);
  const KitDescription& d = kit.description;
  if (d.song_times) {
    printf("beat: %.3f ms of song time\n", line.beat_length_ms);
  } else if (d.beat_unit == KitBeat::rows) {
    printf("beat: %d rows, on the rows' own times (%d beats resolved)\n", d.beat_rows,
           line.beat_start_count);
  } else {
    printf("beat: %.3f ms on the clock (%d beats resolved)\n", d.beat_ms, line.beat_start_count);
  }
  printf("time line: %d ranges\n", line.range_count);
  if (line.flash_kind == flash_every_beat) {
    printf("flashes: %d, at the start of every beat%s\n", beat_flash_count(line),
           line.last_flash_beat == INT32_MAX
               ? ""
               : (" to beat " + std::to_string(line.last_flash_beat)).c_str());
  } else if (line.flash_kind == flash_onsets) {
    printf("flashes: %d note onsets\n", line.onset_count);
  } else {
    printf("flashes: none\n");
  }
  const double clock_ms = kit.times.end_clock_ms;
  printf("end: song time %.3f ms (%s on the clock)\n", line.end_ms,
         clock_ms < 0.0 ? "past the silent pass"
                        : duration_text_ms(static_cast<int64_t>(std::llround(clock_ms))).c_str());
  if (line.fade_ms > 0.0) printf("fade: %.3f ms of song time before the end\n", line.fade_ms);
}

}  // namespace

int main(int argc, char** argv) {
  // A command's arguments are its own; the tool's help and version come alone.
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    option_answer(program, OptionStep::version, help_text);
    return standard_output_finish(program);
  }
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    fputs(help_text, stdout);
    return exit_ok;
  }
  if (argc == 3 && strcmp(argv[1], "preview") == 0) return preview(argv[2]);
  const bool check = argc == 3 && strcmp(argv[1], "check") == 0;
  const bool onsets = argc == 3 && strcmp(argv[1], "onsets") == 0;
  const bool title = argc == 3 && strcmp(argv[1], "title") == 0;
  const bool source = argc == 4 && strcmp(argv[1], "source") == 0;
  if (!check && !onsets && !source && !title) {
    cli_usage_error(program,
                    argc < 2 ? "no command given (check, source, onsets, title or preview)"
                             : "unknown command or wrong number of arguments",
                    argc < 2 ? nullptr : argv[1]);
    return exit_usage;
  }
  std::string error;
  const std::unique_ptr<LoadedKit> kit = kit_load(argv[2], error);
  if (kit == nullptr) {
    // Every byte of the kit's that the error quotes, escaped: a message never acts on the
    // terminal.
    fprintf(stderr, "%s: %s\n", program, printable(error).c_str());
    return exit_failure;
  }
  if (check) {
    summary(*kit);
    // Once, from the command that says what the kit holds (make-demo runs every command).
    for (const std::string& warning : kit->warnings) {
      fprintf(stderr, "%s: warning: %s\n", program, warning.c_str());
    }
    return exit_ok;
  }
  if (title) {
    std::string html;
    for (char c : kit->description.title) {
      html += c == '&'    ? "&amp;"
              : c == '<'  ? "&lt;"
              : c == '>'  ? "&gt;"
              : c == '"'  ? "&quot;"
              : c == '\'' ? "&#39;"
                          : std::string(1, c);
    }
    printf("%s\n", html.c_str());
    return exit_ok;
  }
  if (onsets) {
    for (const KitOnset& onset : kit->pass.onsets) {
      if (onset.song_time_ms >= kit->time_line.end_ms) break;  // past the end: never shown
      printf("%u %lld\n", onset.song_time_ms, static_cast<long long>(onset.frame));
    }
    return exit_ok;
  }
  output_signals_install();
  const std::string text = kit_source_text(*kit);
  OutputFile out;
  if (!output_open(program, argv[3], out)) return exit_failure;
  if (!output_write(out, text.data(), text.size())) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.name.c_str(), strerror(errno));
    output_discard(out);
    return exit_failure;
  }
  if (!output_commit(program, out)) return exit_failure;
  printf("wrote %s: %zu bytes\n", out.name.c_str(), text.size());
  return exit_ok;
}
