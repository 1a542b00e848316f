// libFuzzer target: a kit's description with its pictures (kit_fuzz.h gives the input's
// form), read as demo-kit reads a kit's folder. A kit loads, or is refused with one line of
// printable text that says why; one that loads holds PNGs within the pictures' budget.
// The module is always the target's own short song: modules are the loader's targets' work,
// and a module's silent pass could run for minutes.
#include "tests/tools/kit_fuzz.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/printable.h"
#include "tools/kit/kit_description.h"
#include "tools/kit/kit_load.h"
#include "tools/kit/kit_picture.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

std::string folder;

void fault(const char* what, const std::string& text) {
  fprintf(stderr, "kit_fuzz: %s: %s\n", what, printable(text).c_str());
  abort();
}

void write(const std::string& name, std::string_view bytes) {
  std::ofstream(folder + "/" + name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Two channels, 8 rows, a note every other row on the first: a pass of well under a second.
void write_song() {
  XmModuleSpec module;
  module.channels = 2;
  XmPatternSpec pattern;
  pattern.rows = 8;
  for (int row = 0; row < 8; row += 2) xm_cell(pattern, 2, row, 0) = {49, 1, 0, 0, 0};
  module.patterns.push_back(pattern);
  XmInstrumentSpec instrument;
  XmSampleSpec sample;
  sample.values.assign(64, 4000);
  instrument.samples.push_back(sample);
  module.instruments.push_back(instrument);
  const std::vector<uint8_t> song = xm_write(module);
  write("song.xm", {reinterpret_cast<const char*>(song.data()), song.size()});
}

void remove_folder() { std::filesystem::remove_all(folder); }

bool one_printable_line(const std::string& text) {
  return !text.empty() && printable(text) == text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/kit-fuzz-XXXXXX";
  if (mkdtemp(name) == nullptr) {
    perror("kit_fuzz: mkdtemp");
    abort();
  }
  folder = name;
  atexit(remove_folder);
  write_song();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (size_t at = 0; parts.size() <= static_cast<size_t>(kit_fuzz_max_files);) {
    const size_t end = input.find(kit_fuzz_separator, at);
    parts.push_back(input.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + kit_fuzz_separator_size;
  }
  KitDescription description;
  std::string error;
  if (kit_parse(std::string(parts[0]), "kit.txt", description, error) &&
      description.module != "song.xm") {
    return 0;
  }
  write(kit_description_name, parts[0]);
  for (size_t i = 1; i < parts.size(); ++i) write(std::to_string(i), parts[i]);
  error.clear();
  const std::unique_ptr<LoadedKit> kit = kit_load(folder, error);
  if (kit == nullptr && !one_printable_line(error))
    fault("an error that is not one line of text", error);
  if (kit != nullptr) {
    size_t bytes = 0;
    for (const std::vector<uint8_t>& png : kit->pictures) {
      static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
      if (png.size() < 8 || memcmp(png.data(), signature, 8) != 0) fault("a picture", "not a PNG");
      bytes += png.size();
    }
    if (bytes > kit_pictures_budget_bytes) fault("the pictures", "over their budget");
    for (const std::string& warning : kit->warnings) {
      if (!one_printable_line(warning)) fault("a warning that is not one line of text", warning);
    }
  }
  for (size_t i = 1; i < parts.size(); ++i) unlink((folder + "/" + std::to_string(i)).c_str());
  return 0;
}
