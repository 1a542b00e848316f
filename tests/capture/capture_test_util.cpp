#include "tests/capture/capture_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/egl/offscreen_gl.h"

extern char** environ;

namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
  }
  fclose(file);
  return bytes;
}

std::string read_text(const std::string& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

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
  const std::string out_path = root_ + "/stdout";
  const std::string err_path = root_ + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The environment with the changes: an entry replaces or removes the one of its name.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const std::string& change : env) changed |= change.substr(0, change.find('=')) == name;
    if (!changed) environment.push_back(entry);
  }
  for (const std::string& change : env) {
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  std::vector<char*> envp;
  for (std::string& s : environment) envp.push_back(s.data());
  envp.push_back(nullptr);

  ToolRun result{-1, "", ""};
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << program;
  if (spawned != 0) return result;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  result.out = read_text(out_path);
  result.err = read_text(err_path);
  return result;
}
