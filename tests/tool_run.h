// Running a built tool as a process in the tests, and reading what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ToolRun {
  int exit_code;  // 128 + signal when it was killed
  std::string out;
  std::string err;
};

std::vector<uint8_t> read_bytes(const std::string& path);
std::string read_text(const std::string& path);

// Runs the program with the arguments, standard input from /dev/null, standard output and
// error through files in output_dir, and waits for it. Each entry of env ("NAME=value", or
// "NAME" alone to remove it) replaces the variable of that name in the test's environment.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                 const std::string& output_dir, const std::vector<std::string>& env = {});
