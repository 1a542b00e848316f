// The tools under signals, limits and failing standard streams, as careful Unix tools behave.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_files_test.h"

namespace {

namespace fs = std::filesystem;

constexpr int wav_header_size = 44;
constexpr int bytes_per_second = 44100 * 4;

void pause_a_moment() {
  timespec pause{0, 1000 * 1000};
  nanosleep(&pause, nullptr);
}

// Waits (at most a minute) until the condition holds; says whether it did.
template <typename Condition>
bool wait_for(Condition condition) {
  for (int tries = 0; tries < 60000; ++tries) {
    if (condition()) return true;
    pause_a_moment();
  }
  return false;
}

// Whether the process runs the program by now: past exec, it keeps what it inherited.
bool runs(pid_t pid, const char* program) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && fs::equivalent(exe, program, error);
}

class ToolSignals : public ToolFiles {
 protected:
  void SetUp() override {
    ToolFiles::SetUp();
    module_ = write_file("song.xm", xm_write(sounding_module()));
  }
  bool temporary_seen() const {
    for (const std::string& name : names()) {
      if (name.find(".tmp-") != std::string::npos) return true;
    }
    return false;
  }
  std::string module_;
};

// Stopped in the middle of writing, xm-render removes its temporary, leaves the earlier
// file as it was, and dies of the signal itself, so that a shell loop over files stops too.
TEST_F(ToolSignals, AStopSignalCleansUpAndEndsTheToolByThatSignal) {
  const std::string out = write_file("out.wav", {'o', 'l', 'd'});
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    ToolIo io;
    bool seen = false;
    io.started = [&](pid_t pid) {
      seen = wait_for([&] { return temporary_seen(); });
      signal_tool(pid, signal_number);
    };
    const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", out, "--seconds", "1800"}, io);
    EXPECT_TRUE(seen);
    EXPECT_EQ(r.signal, signal_number) << "exit status " << r.exit_code << ": " << r.err;
    EXPECT_EQ(read_text(out), "old");
    EXPECT_EQ(names(), (std::set<std::string>{"song.xm", "out.wav"}));
  }
}

// Under nohup a hangup reaches a tool that ignores it: the render completes.
TEST_F(ToolSignals, ASignalIgnoredAtStartStaysIgnored) {
  const std::vector<uint8_t> module = xm_write(sounding_module());
  const std::string out = dir_ + "/out.wav";
  ToolIo io;
  io.ignored_signals = {SIGHUP};
  bool hung_up = false;
  // The hangup comes while the tool waits for its input, before any of it is written.
  io.started = [&](pid_t pid) {
    hung_up = wait_for([&] { return runs(pid, XM_RENDER_PATH); }) && kill(pid, SIGHUP) == 0;
  };
  io.feed = [&](int fd) { EXPECT_TRUE(write(fd, module.data(), module.size()) > 0); };
  const ToolRun r = run(XM_RENDER_PATH, {"-", "-o", out, "--seconds", "2"}, io);
  EXPECT_TRUE(hung_up);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(fs::file_size(out), wav_header_size + 2u * bytes_per_second);
}

// A file that is replaced keeps its permissions, through a symbolic link as well, but not a
// set-user bit; a new one gets the usual mode of new files.
TEST_F(ToolSignals, AReplacedFileKeepsItsMode) {
  const mode_t mask = umask(022);
  umask(mask);
  struct Case {
    const char* what;
    mode_t before;  // 0: no file before
    bool through_link;
  };
  const Case cases[] = {{"0600", 0600, false},
                        {"0640 through a link", 0640, true},
                        {"0755", 0755, false},
                        {"04755: not the set-user bit", 04755, false},
                        {"new", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir_ + "/target.wav";
    std::error_code ignored;
    fs::remove(target, ignored);
    fs::remove(dir_ + "/link.wav", ignored);
    if (c.before != 0) {
      write_file("target.wav", {'o', 'l', 'd'});
      ASSERT_EQ(chmod(target.c_str(), c.before), 0);
    }
    std::string out = target;
    if (c.through_link) {
      fs::create_symlink("target.wav", dir_ + "/link.wav");
      out = dir_ + "/link.wav";
    }
    const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", out, "--seconds", "0.1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.before != 0 ? c.before & 0777 : 0666 & ~mask);
    EXPECT_GT(info.st_size, 3);
  }
}

// Names up to the longest a directory takes are written, though the temporary beside them
// would be longer than that with its whole suffix.
TEST_F(ToolSignals, NamesUpToTheLimitAreWritten) {
  for (const size_t length : {size_t{244}, size_t{245}, size_t{250}, size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".wav";
    const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", dir_ + "/" + name, "--seconds", "0.1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(names(), (std::set<std::string>{"song.xm", name}));
    std::error_code ignored;
    fs::remove(dir_ + "/" + name, ignored);
  }
}

// What a tool writes to standard output is checked: a full device or a closed output is a
// failure that it reports, in each tool alike.
TEST_F(ToolSignals, AFailedWriteToStandardOutputIsReported) {
  const std::string out = dir_ + "/out.wav";
  struct Case {
    const char* what;
    const char* tool;
    std::vector<std::string> args;
    bool closed;  // else /dev/full
    const char* why;
  };
  const Case cases[] = {
      {"xm-render --help to /dev/full",
       XM_RENDER_PATH,
       {"--help"},
       false,
       "No space left on device"},
      {"xm-render's summary to /dev/full",
       XM_RENDER_PATH,
       {module_, "-o", out, "--seconds", "1"},
       false,
       "No space left on device"},
      {"xm-render's summary, standard output closed",
       XM_RENDER_PATH,
       {module_, "-o", out, "--seconds", "1"},
       true,
       "Bad file descriptor"},
      {"xm-info --help to /dev/full", XM_INFO_PATH, {"--help"}, false, "No space left on device"},
      {"xm-info's summary to /dev/full", XM_INFO_PATH, {module_}, false, "No space left on device"},
      {"xm-info, standard output closed", XM_INFO_PATH, {module_}, true, "Bad file descriptor"},
      {"xm-play --help to /dev/full", XM_PLAY_PATH, {"--help"}, false, "No space left on device"},
      {"xm-play --help, standard output closed",
       XM_PLAY_PATH,
       {"--help"},
       true,
       "Bad file descriptor"},
      {"demo-capture --help to /dev/full",
       DEMO_CAPTURE_PATH,
       {"--help"},
       false,
       "No space left on device"},
      {"xm-shrink --version to /dev/full",
       XM_SHRINK_PATH,
       {"--version"},
       false,
       "No space left on device"},
      {"demo-kit --version to /dev/full",
       DEMO_KIT_PATH,
       {"--version"},
       false,
       "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove(out, ignored);
    ToolIo io;
    if (c.closed) {
      io.stdout_closed = true;
    } else {
      io.stdout_file = "/dev/full";
    }
    const ToolRun r = run(c.tool, c.args, io);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("cannot write standard output: ") + c.why), std::string::npos)
        << r.err;
    // The sound file itself is complete: only the summary was lost.
    if (c.tool == std::string(XM_RENDER_PATH) && c.args.size() > 1) {
      EXPECT_EQ(fs::file_size(out), wav_header_size + 1u * bytes_per_second);
    }
  }
}

}  // namespace
