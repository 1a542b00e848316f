// Where demo-capture writes: the video committed only once complete, and never a device,
// FIFO or link replaced by a file; a raw directory it made is removed when the capture fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture/capture_test_util.h"

namespace {

namespace fs = std::filesystem;

// Stands in for ffmpeg: takes the frames and writes a small file of known bytes to the
// output name, its last argument, as ffmpeg would write the MP4 there.
constexpr const char* fake_encoder =
    "#!/bin/sh\n"
    "for last; do :; done\n"
    "cat >/dev/null\n"
    "printf 'encoded video' >\"$last\"\n";
constexpr const char* encoded = "encoded video";

class CaptureOutput : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    const std::string bin = root_ + "/bin";
    fs::create_directory(bin);
    {
      std::ofstream script(bin + "/ffmpeg", std::ios::trunc);
      script << fake_encoder;
    }
    fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
    // Scratch files for outputs that are not regular files go here, to be seen gone.
    scratch_ = root_ + "/tmp";
    fs::create_directory(scratch_);
    env_ = {"PATH=" + bin + ":/usr/bin:/bin", "TMPDIR=" + scratch_};
  }

  ToolRun capture_to(const std::string& out) {
    return capture({"-o", out, "--seconds", "0.5", "--size", "16x16"}, env_);
  }

  std::string scratch_;
  std::vector<std::string> env_;
};

TEST_F(CaptureOutput, ADeviceNodeStaysADevice) {
  SKIP_UNLESS(offscreen_gl_problem());
  if (geteuid() != 0) GTEST_SKIP() << "making a device node with mknod needs root";
  const std::string node = dir_ + "/null";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod is not allowed here: " << strerror(errno);
  }
  const ToolRun r = capture_to(node);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat info {};
  ASSERT_EQ(lstat(node.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(1, 3));
  EXPECT_EQ(names(), (std::set<std::string>{"null"}));
  EXPECT_TRUE(fs::is_empty(scratch_));
}

TEST_F(CaptureOutput, AFifoGetsTheFinishedFile) {
  SKIP_UNLESS(offscreen_gl_problem());
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  const ToolRun r = capture_to(fifo);
  reader.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(got, encoded);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_EQ(names(), (std::set<std::string>{"fifo"}));
  EXPECT_TRUE(fs::is_empty(scratch_));
}

TEST_F(CaptureOutput, ASymbolicLinkIsFollowedAndStays) {
  SKIP_UNLESS(offscreen_gl_problem());
  fs::create_directory(dir_ + "/sub");
  ASSERT_EQ(symlink("sub/video.mp4", (dir_ + "/link.mp4").c_str()), 0);
  const ToolRun r = capture_to(dir_ + "/link.mp4");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_text(dir_ + "/sub/video.mp4"), encoded);
  EXPECT_EQ(fs::read_symlink(dir_ + "/link.mp4").string(), "sub/video.mp4");
  EXPECT_EQ(names(), (std::set<std::string>{"link.mp4", "sub"}));
  EXPECT_EQ(fs::directory_iterator(dir_ + "/sub")->path().filename(), "video.mp4");
}

TEST_F(CaptureOutput, StandardOutputIsRefusedForTheVideo) {
  const ToolRun r = capture({"-o", "-"}, env_);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("-o - is not supported: the MP4 needs a seekable file"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

// Standard output by another name (a link to /proc/self/fd/1, as /dev/stdout is) carries the
// shader logs: refused, and the link left as it was.
TEST_F(CaptureOutput, StandardOutputByAnotherNameIsRefused) {
  SKIP_UNLESS(offscreen_gl_problem());
  const std::string link = dir_ + "/stdout";
  ASSERT_EQ(symlink("/proc/self/fd/1", link.c_str()), 0);
  ToolIo io;
  io.env = env_;
  io.stdout_pipe = true;
  const ToolRun r = run_tool_io(DEMO_CAPTURE_PATH,
                                {"-o", link, "--seconds", "0.5", "--size", "16x16"}, root_, io);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot write '" + link + "': it is standard output"), std::string::npos)
      << r.err;
  EXPECT_EQ(fs::read_symlink(link).string(), "/proc/self/fd/1");
  EXPECT_EQ(names(), (std::set<std::string>{"stdout"}));
  EXPECT_TRUE(fs::is_empty(scratch_));
}

// A write that fails midway (a limit on file size, as a full disk would give) takes the
// directory the capture made with it; one that was there stays, emptied of what was written.
TEST_F(CaptureOutput, AFailedRawCaptureRemovesTheDirectoryItMade) {
  SKIP_UNLESS(offscreen_gl_problem());
  fs::create_directory(dir_ + "/existing");
  for (const char* name : {"made", "existing"}) {
    SCOPED_TRACE(name);
    const std::string raw = dir_ + "/" + name;
    ToolIo io;
    io.env = env_;
    // 16x16 frames for 3 s are 138 kB of video.
    io.file_size_limit = 20000;
    const ToolRun r = run_tool_io(DEMO_CAPTURE_PATH,
                                  {"--raw", raw, "--seconds", "3", "--size", "16x16"}, root_, io);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(names(), (std::set<std::string>{"existing"}));
    EXPECT_TRUE(fs::is_empty(dir_ + "/existing"));
  }
}

// Interrupted once it has begun writing into the directory it made: nothing is left.
TEST_F(CaptureOutput, AnInterruptedRawCaptureRemovesTheDirectoryItMade) {
  SKIP_UNLESS(offscreen_gl_problem());
  const std::string raw = dir_ + "/raw";
  // Watches for the directory, then for the first file in it, without polling.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // The whole demo at full size: far longer than the signal takes to come.
    execl(DEMO_CAPTURE_PATH, DEMO_CAPTURE_PATH, "--raw", raw.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  alignas(inotify_event) char events[4096];
  bool dir_watched = false;
  bool file_seen = false;
  while (!file_seen) {
    const ssize_t got = read(watch, events, sizeof events);
    ASSERT_GT(got, 0);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (!dir_watched && event->len > 0 && strcmp(event->name, "raw") == 0) {
        ASSERT_GE(inotify_add_watch(watch, raw.c_str(), IN_CREATE), 0);
        dir_watched = true;
        // A file may have come before the watch: look once.
        file_seen = !fs::is_empty(raw);
      } else if (dir_watched && event->len > 0 && strcmp(event->name, "raw") != 0) {
        file_seen = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  signal_tool(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // It cleans up and then dies of the signal, so that a caller's loop stops too.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(names().empty());
}

}  // namespace
