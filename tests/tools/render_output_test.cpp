// Where xm-render writes: regular files through a temporary and a rename, and everything
// else straight into, so that a device, FIFO or symbolic link stays what it is.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "player/effect.h"
#include "tests/tools/tool_files_test.h"

namespace {

namespace fs = std::filesystem;

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A WAV of 16-bit stereo whose header gives exactly the data that follows.
void expect_complete_wav(const std::vector<uint8_t>& wav, uint32_t frames) {
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 36 + frames * 4);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(u32_at(wav, 40), frames * 4);
  EXPECT_EQ(wav.size(), 44 + size_t{frames} * 4);
}

std::vector<uint8_t> read_fd_whole(int fd) {
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  while (true) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.insert(bytes.end(), block, block + got);
  }
}

class RenderOutput : public ToolFiles {
 protected:
  void SetUp() override {
    ToolFiles::SetUp();
    module_ = write_file("song.xm", xm_write(sounding_module()));
  }

  // What xm-render writes into a regular file, made outside the working directory.
  std::vector<uint8_t> reference(const std::vector<std::string>& extra = {}) {
    const std::string out = root_ + "/reference.wav";
    std::vector<std::string> args{module_, "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = run(XM_RENDER_PATH, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_bytes(out);
  }

  std::string module_;
};

TEST_F(RenderOutput, ADeviceNodeStaysADevice) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node with mknod needs root";
  // A private null device, so that nothing of the system's is at stake.
  const std::string node = dir_ + "/null";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod is not allowed here: " << strerror(errno);
  }
  const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", node, "--seconds", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("wrote " + node), std::string::npos) << r.out;
  struct stat info {};
  ASSERT_EQ(lstat(node.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(1, 3));
  // Nothing beside it: no temporary, renamed or left behind.
  EXPECT_EQ(names(), (std::set<std::string>{"song.xm", "null"}));
}

TEST_F(RenderOutput, AFifoGetsTheWholeFileAndStaysAFifo) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> extra;
  };
  const Case cases[] = {{"once through", {}}, {"--seconds 3", {"--seconds", "3"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> expected = reference(c.extra);
    std::vector<uint8_t> got;
    // The tool's open waits for this reader, and the reader ends when the tool closes.
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      got = read_fd_whole(fd);
      close(fd);
    });
    std::vector<std::string> args{module_, "-o", fifo};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolRun r = run(XM_RENDER_PATH, args);
    reader.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(got == expected) << got.size() << " bytes, not " << expected.size();
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(names(), (std::set<std::string>{"song.xm", "fifo"}));
  }
}

// Through a pipe the length must be known before the first byte: the header comes first and
// holds the final sizes. The songs end by a wrap, a loop, a jump back and a BPM change.
TEST_F(RenderOutput, StandardOutputThroughAPipeGetsTheSameFile) {
  struct Case {
    const char* name;
    XmModuleSpec module_spec;
    std::vector<std::string> extra;
    uint32_t frames;
  };
  std::vector<Case> cases;
  cases.push_back({"sound, once through", sounding_module(), {}, 16 * 3 * 882});
  cases.push_back({"sound, 3 s", sounding_module(), {"--seconds", "3"}, 132300});
  {
    // Rows 0, 1, 0, 1, 0, 1, 2, 3: the loop's replays are not an end.
    XmModuleSpec module_spec = xm_silent_module(1, 4, 1);
    xm_cell(module_spec.patterns[0], module_spec.channels, 0, 0).effect = effect_extended;
    xm_cell(module_spec.patterns[0], module_spec.channels, 1, 0).effect = effect_extended;
    xm_cell(module_spec.patterns[0], module_spec.channels, 1, 0).effect_param =
        extended_pattern_loop << 4 | 2;
    xm_cell(module_spec.patterns[0], module_spec.channels, 0, 0).effect_param =
        extended_pattern_loop << 4;
    cases.push_back({"pattern loop", module_spec, {}, 8 * 882});
  }
  {
    XmModuleSpec module_spec = xm_silent_module(3, 4, 1);
    xm_cell(module_spec.patterns[2], module_spec.channels, 0, 0).effect = effect_position_jump;
    xm_cell(module_spec.patterns[2], module_spec.channels, 0, 0).effect_param = 1;
    cases.push_back({"position jump back", module_spec, {}, 9 * 882});
  }
  {
    XmModuleSpec module_spec = xm_silent_module(1, 2, 1);
    xm_cell(module_spec.patterns[0], module_spec.channels, 0, 0).effect = effect_speed;
    xm_cell(module_spec.patterns[0], module_spec.channels, 0, 0).effect_param = 0x20;
    cases.push_back({"BPM change", module_spec, {}, 2 * 3445});
  }
  // Past the buffer filled in advance: 128 rows x 6 x 882 frames.
  cases.push_back({"past the advance fill", xm_silent_module(2, 64, 6), {}, 128 * 6 * 882});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module_ = write_file("song.xm", xm_write(c.module_spec));
    const std::vector<uint8_t> expected = reference(c.extra);
    // A link to /proc/self/fd/1 (what /dev/stdout is) onto a pipe leads to no path: it is
    // written straight into. A private one, so that nothing of the system's is at stake.
    const std::string own_stdout = dir_ + "/stdout";
    ASSERT_EQ(symlink("/proc/self/fd/1", own_stdout.c_str()), 0);
    for (const std::string& name : {std::string("-"), own_stdout}) {
      SCOPED_TRACE(name);
      std::vector<std::string> args{module_, "-o", name};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      ToolIo io;
      io.stdout_pipe = true;
      const ToolRun r = run(XM_RENDER_PATH, args, io);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      const std::vector<uint8_t> piped(r.out.begin(), r.out.end());
      expect_complete_wav(piped, c.frames);
      EXPECT_TRUE(piped == expected) << piped.size() << " bytes, not " << expected.size();
      // The summary gives way to the data: it goes to standard error.
      EXPECT_NE(
          r.err.find("wrote " + std::string(name == "-" ? "standard output" : name) + "\nlength "),
          std::string::npos)
          << r.err;
      EXPECT_EQ(names(), (std::set<std::string>{"song.xm", "stdout"}));
      EXPECT_TRUE(fs::is_symlink(own_stdout));
    }
    fs::remove(own_stdout);
  }
}

// A link is followed: the file is committed where it points, and the link stays a link.
TEST_F(RenderOutput, ASymbolicLinkIsFollowedAndStays) {
  const std::vector<uint8_t> expected = reference({"--seconds", "1"});
  fs::create_directory(dir_ + "/sub");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::vector<std::string> old_files;                      // present before, with "old"
    std::string written;                                     // where the file must end up
  };
  const Case cases[] = {
      {"to a new name", {{"link.wav", "new.wav"}}, {}, "new.wav"},
      {"to an existing file", {{"link.wav", "old.wav"}}, {"old.wav"}, "old.wav"},
      {"into a subdirectory", {{"link.wav", "sub/in.wav"}}, {}, "sub/in.wav"},
      {"by an absolute name", {{"link.wav", dir_ + "/abs.wav"}}, {}, "abs.wav"},
      {"through a chain", {{"link.wav", "second"}, {"second", "sub/end.wav"}}, {}, "sub/end.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, to] : c.links)
      ASSERT_EQ(symlink(to.c_str(), (dir_ + "/" + name).c_str()), 0);
    for (const std::string& name : c.old_files) write_file(name, {'o', 'l', 'd'});
    const std::string link = dir_ + "/link.wav";
    const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", link, "--seconds", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(read_bytes(dir_ + "/" + c.written) == expected);
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ + "/" + name)) << name;
      EXPECT_EQ(fs::read_symlink(dir_ + "/" + name).string(), to);
    }
    // Nothing else: no temporary left beside the link or the file.
    std::set<std::string> expected_names{"song.xm", "sub", fs::path(c.written).begin()->string()};
    for (const auto& link_entry : c.links) expected_names.insert(link_entry.first);
    EXPECT_EQ(names(), expected_names);
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "sub" && entry.path().filename() != "song.xm") {
        fs::remove(entry.path());
      }
    }
    for (const auto& entry : fs::directory_iterator(dir_ + "/sub")) fs::remove(entry.path());
  }
}

TEST_F(RenderOutput, ABrokenLinkIsRefusedAndKept) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;
    std::string message;
  };
  const Case cases[] = {
      {"into a missing directory", {{"link.wav", "nowhere/out.wav"}}, "No such file or directory"},
      {"a loop",
       {{"link.wav", "other"}, {"other", "link.wav"}},
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> expected_names{"song.xm"};
    for (const auto& [name, to] : c.links) {
      ASSERT_EQ(symlink(to.c_str(), (dir_ + "/" + name).c_str()), 0);
      expected_names.insert(name);
    }
    const std::string link = dir_ + "/link.wav";
    const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", link, "--seconds", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("xm-render: cannot write '" + link + "': " + c.message), std::string::npos)
        << r.err;
    EXPECT_EQ(names(), expected_names);
    for (const auto& [name, to] : c.links) {
      EXPECT_EQ(fs::read_symlink(dir_ + "/" + name).string(), to);
      fs::remove(dir_ + "/" + name);
    }
  }
}

// A write that fails midway (here a limit on file size, as a full disk would) leaves an
// earlier file as it was and no temporary beside it.
TEST_F(RenderOutput, AFailedWriteLeavesNoPartialFile) {
  const std::string old = write_file("out.wav", {'o', 'l', 'd'});
  ToolIo io;
  io.file_size_limit = 100000;
  for (const std::string& out : {old, dir_ + "/new.wav"}) {
    SCOPED_TRACE(out);
    const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", out, "--seconds", "3"}, io);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("xm-render: cannot write '" + out + "': File too large"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_text(old), "old");
    EXPECT_EQ(names(), (std::set<std::string>{"song.xm", "out.wav"}));
  }
}

// A reader that goes away ends xm-render as it ends a plain filter: quietly, by SIGPIPE,
// with nothing left behind; a caller that ignores SIGPIPE gets the failed write reported.
TEST_F(RenderOutput, AReaderThatGoesAwayEndsTheRenderQuietly) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool pipe_ignored;
  };
  const Case cases[] = {
      {"wav", {}, false},
      {"flac through the scratch file", {"--format", "flac"}, false},
      {"wav, SIGPIPE ignored by the caller", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = root_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader opens, which lets the tool's open go on, and closes without reading.
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      if (fd >= 0) close(fd);
    });
    std::vector<std::string> args{module_, "-o", fifo, "--seconds", "20"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ToolIo io;
    if (c.pipe_ignored) io.ignored_signals = {SIGPIPE};
    const ToolRun r = run(XM_RENDER_PATH, args, io);
    reader.join();
    if (c.pipe_ignored) {
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_NE(r.err.find("Broken pipe"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.signal, SIGPIPE) << "exit " << r.exit_code << ": " << r.err;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(names(), (std::set<std::string>{"song.xm"}));
    fs::remove(fifo);
  }
}

// Sound bytes on a terminal would garble it: refused before anything is rendered.
TEST_F(RenderOutput, ATerminalIsRefused) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0) << strerror(errno);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  // Held open by the test, so that the drain sees the end only once the test lets go of it.
  const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0) << strerror(errno);
  // Drained, so that a tool that did write would not block on a full terminal.
  std::thread drain([master] {
    char block[4096];
    while (read(master, block, sizeof block) > 0) {
    }
  });
  for (const std::string& name : {std::string("-"), terminal}) {
    SCOPED_TRACE(name);
    ToolIo io;
    io.stdout_file = terminal;
    const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", name}, io);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("it is a terminal"), std::string::npos) << r.err;
    EXPECT_EQ(names(), (std::set<std::string>{"song.xm"}));
  }
  // No one holds the terminal's other end any more: the drain reads an end.
  close(held);
  drain.join();
  close(master);
}

// -o /dev/stdout with standard output on a file: the file is replaced through the temporary,
// so the summary, which standard output would write into the old file, goes to standard error.
TEST_F(RenderOutput, AFileThatIsStandardOutputKeepsTheSummary) {
  const std::vector<uint8_t> expected = reference();
  const std::string file = root_ + "/out.wav";
  write_bytes(file, {});
  ToolIo io;
  io.stdout_file = file;
  const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", "/dev/stdout"}, io);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("wrote /dev/stdout\nlength "), std::string::npos) << r.err;
  EXPECT_TRUE(read_bytes(file) == expected);
}

// Smaller habits of the common players: .oga is Ogg Vorbis, a stale TMPDIR falls back to
// /tmp, and repeated --mute or --solo options add up.
TEST_F(RenderOutput, CommonPlayersHabits) {
  {
    SCOPED_TRACE(".oga");
    const std::string out = root_ + "/song.oga";
    const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> bytes = read_bytes(out);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "OggS");
  }
  {
    SCOPED_TRACE("TMPDIR names no directory");
    ToolIo io;
    io.env = {"TMPDIR=" + root_ + "/gone"};
    io.stdout_pipe = true;
    const ToolRun r = run(XM_RENDER_PATH, {module_, "-o", "-", "--format", "flac"}, io);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(r.out.size(), 4u);
    EXPECT_EQ(r.out.substr(0, 4), "fLaC");
  }
  {
    SCOPED_TRACE("--mute 1 --mute 2");
    XmModuleSpec module_spec = sounding_module();
    PatternCell& second = xm_cell(module_spec.patterns[0], module_spec.channels, 0, 1);
    second.note = 61;
    second.instrument = 1;
    module_ = write_file("song.xm", xm_write(module_spec));
    const std::vector<uint8_t> both = reference({"--mute", "1,2"});
    EXPECT_TRUE(reference({"--mute", "1", "--mute", "2"}) == both);
    EXPECT_TRUE(reference({"--solo", "1", "--solo", "2", "--mute", "1,2"}) == both);
    EXPECT_FALSE(reference({"--mute", "2"}) == both);
  }
}

}  // namespace
