/*
 * Gives each test a fresh temporary root with a work directory inside it, and deletes the whole
 * tree afterwards. Test files go into the inner directory while the tools are run with the outer
 * one for their captured output, so a listing of the inner one shows just what the test and the
 * tool put there. A short looping module serves as audible input.
 */
#include "tests/tools/tool_files_test.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

XmModuleSpec sounding_module() {
  XmModuleSpec module_spec = xm_silent_module(2, 8, 3);
  XmInstrumentSpec instrument;
  XmSampleSpec sample;
  // The ramp climbs from -16384 to 15872 in steps of 512, about half of full scale.
  for (int i = 0; i < 64; ++i) sample.values.push_back(static_cast<int16_t>((i - 32) * 512));
  sample.loop_type = 1;
  sample.loop_start = 0;
  sample.loop_length = 64;
  instrument.samples = {sample};
  module_spec.instruments = {instrument};
  PatternCell& cell = xm_cell(module_spec.patterns[0], module_spec.channels, 0, 0);
  cell.note = 49;
  cell.instrument = 1;
  return module_spec;
}

void ToolFiles::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "tool_files_XXXXXX").string();
  // mkdtemp fills in the X's inside the string itself, so root_ is copied from it only afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  dir_ = root_ + "/work";
  fs::create_directory(dir_);
}

void ToolFiles::TearDown() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string ToolFiles::write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir_ + "/" + name;
  write_bytes(path, bytes);
  return path;
}

std::set<std::string> ToolFiles::names() const {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    found.insert(entry.path().filename().string());
  }
  return found;
}

ToolRun ToolFiles::run(const char* tool, const std::vector<std::string>& args, const ToolIo& io) {
  return run_tool_io(tool, args, root_, io);
}
