#include "tests/capture/capture_test_util.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/egl/offscreen_gl.h"

namespace fs = std::filesystem;

std::vector<FrameRow> read_frame_rows(const std::string& path) {
  std::vector<FrameRow> rows;
  std::istringstream text(read_text(path));
  std::string line;
  std::getline(text, line);  // the column names
  while (std::getline(text, line)) {
    std::istringstream fields(line);
    std::string frame, shown, chunk, song_time, image, flash;
    std::getline(fields, frame, '\t');
    std::getline(fields, shown, '\t');
    std::getline(fields, chunk, '\t');
    std::getline(fields, song_time, '\t');
    std::getline(fields, image, '\t');
    std::getline(fields, flash, '\t');
    rows.push_back({std::stoll(frame), chunk == "-" ? -1 : std::stoll(chunk),
                    static_cast<uint32_t>(std::stoul(song_time)), std::stoi(image),
                    std::stod(flash)});
  }
  return rows;
}

std::string offscreen_gl_problem() {
  static const std::string problem = [] {
    OffscreenGl gl{};
    const char* reason = offscreen_gl_create(gl, 16, 16);
    offscreen_gl_destroy(gl);
    return reason == nullptr ? std::string() : std::string("no OpenGL context: ") + reason;
  }();
  return problem;
}

std::string find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

void ToolTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "demo_capture_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  dir_ = root_ + "/work";
  fs::create_directory(dir_);
}

void ToolTest::TearDown() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::set<std::string> ToolTest::names() const {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    found.insert(entry.path().filename().string());
  }
  return found;
}

ToolRun ToolTest::run(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
  return run_tool(program, args, root_, env);
}
