// What the tests of the tools' file handling share: a scratch directory per test, small
// modules, and the tools run as processes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/tool_run.h"
#include "tools/xm_writer/xm_writer.h"

// One sample playing a ramp: sound, so that the bytes written say something.
XmModuleSpec sounding_module();

class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes);
  // The names in the working directory, to see that nothing was left behind.
  std::set<std::string> names() const;
  // Standard output and error go to files outside the working directory.
  ToolRun run(const char* tool, const std::vector<std::string>& args, const ToolIo& io = {});

  std::string root_;
  std::string dir_;  // the working directory
};
