// What the tools read: a module from a file or a stream, and nothing unbounded from a
// stream or a file that is not one.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/tools/tool_files_test.h"
#include "tools/common/module_file.h"
#include "tools/xm_writer/mod_writer.h"

namespace {

// Far more than the tools may hold of a refused file, far less than the inputs below.
constexpr int64_t bounded_rss_kb = 256 * 1024;

// Writes blocks into the pipe until the reader goes away or `limit` bytes are written, and
// counts what went in: what the tool consumed, give or take what the pipe holds.
struct Feeder {
  std::vector<uint8_t> head;  // written first
  size_t limit;
  size_t written = 0;
  void operator()(int fd) {
    // A reader that is gone makes write fail with EPIPE instead of ending the test.
    signal(SIGPIPE, SIG_IGN);
    std::vector<uint8_t> block(65536, 0);
    size_t head_left = head.size();
    while (written < limit) {
      const uint8_t* from = head_left > 0 ? head.data() + (head.size() - head_left) : block.data();
      const size_t count = head_left > 0 ? head_left : block.size();
      const ssize_t n = write(fd, from, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      written += static_cast<size_t>(n);
      head_left -= std::min(head_left, static_cast<size_t>(n));
    }
  }
};

struct Tool {
  const char* name;
  const char* path;
  std::vector<std::string> args;  // after the input
};

std::vector<Tool> tools(const std::string& dir) {
  return {{"xm-info", XM_INFO_PATH, {}},
          {"xm-render", XM_RENDER_PATH, {"-o", dir + "/out.wav"}},
          // Refused before any sound device is opened.
          {"xm-play", XM_PLAY_PATH, {}}};
}

std::vector<std::string> with_input(const Tool& tool, const std::string& input) {
  std::vector<std::string> args{input};
  args.insert(args.end(), tool.args.begin(), tool.args.end());
  return args;
}

class ModuleInput : public ToolFiles {
 protected:
  // Feeds the module through standard input.
  static ToolIo piped(const std::vector<uint8_t>& module) {
    ToolIo io;
    io.feed = [module](int fd) {
      Feeder feeder{module, module.size()};
      feeder(fd);
    };
    return io;
  }

  // Renders the module from its file and through a pipe; both must succeed and give the same
  // WAV, which is returned.
  std::vector<uint8_t> render_from_file_and_pipe(const std::string& path,
                                                 const std::vector<uint8_t>& module) {
    const ToolRun rendered = run(XM_RENDER_PATH, {path, "-o", dir_ + "/file.wav"});
    const ToolRun from_pipe = run(XM_RENDER_PATH, {"-", "-o", dir_ + "/pipe.wav"}, piped(module));
    EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
    EXPECT_EQ(from_pipe.exit_code, 0) << from_pipe.err;
    const std::vector<uint8_t> wav = read_bytes(dir_ + "/file.wav");
    EXPECT_GT(wav.size(), 44u);
    EXPECT_TRUE(read_bytes(dir_ + "/pipe.wav") == wav);
    return wav;
  }
};

// Nothing but zeros: refused by the signature, from the first bytes.
TEST_F(ModuleInput, AnEndlessStreamIsRefusedByItsFirstBytes) {
  for (const Tool& tool : tools(dir_)) {
    SCOPED_TRACE(tool.name);
    const ToolRun device = run(tool.path, with_input(tool, "/dev/zero"));
    EXPECT_EQ(device.exit_code, 1);
    EXPECT_EQ(device.err, std::string(tool.name) +
                              ": '/dev/zero' is not an XM or MOD module: it does not begin with "
                              "\"Extended Module: \" and has no MOD tag (such as \"M.K.\") at byte "
                              "1080\n");
    EXPECT_LT(device.max_rss_kb, bounded_rss_kb);

    ToolIo io;
    Feeder feeder{{}, size_t{64} << 20};
    io.feed = [&](int fd) {
      // The smallest pipe: what the tool read is then known to within a page.
      fcntl(fd, F_SETPIPE_SZ, 4096);
      feeder(fd);
    };
    const ToolRun piped = run(tool.path, with_input(tool, "-"), io);
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_EQ(piped.err,
              std::string(tool.name) +
                  ": 'standard input' is not an XM or MOD module: it does not begin with "
                  "\"Extended Module: \" and has no MOD tag (such as \"M.K.\") at byte "
                  "1080\n");
    // 1,084 bytes read, one pipe's worth waiting, one write under way.
    EXPECT_LE(feeder.written, size_t{1084 + 4096 + 65536});
    EXPECT_EQ(names(), (std::set<std::string>{}));
  }
}

// A stream that begins like a module but never ends is cut at the limit.
TEST_F(ModuleInput, AStreamPastTheLimitIsRefusedAtTheLimit) {
  const std::vector<uint8_t> module = xm_write(xm_silent_module(1, 4, 6));
  for (const Tool& tool : tools(dir_)) {
    SCOPED_TRACE(tool.name);
    ToolIo io;
    Feeder feeder{module, module_file_max_bytes + (size_t{64} << 20)};
    io.feed = [&](int fd) { feeder(fd); };
    const ToolRun r = run(tool.path, with_input(tool, "-"), io);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, std::string(tool.name) +
                         ": 'standard input' is too large to be a module (more than 256 MiB)\n");
    // It read up to the limit and stopped there.
    EXPECT_GT(feeder.written, module_file_max_bytes);
    EXPECT_LT(feeder.written, module_file_max_bytes + (size_t{1} << 20));
    EXPECT_EQ(names(), (std::set<std::string>{}));
  }
}

// Sparse: 3 GiB that take no disk. The size refuses them before anything is read.
TEST_F(ModuleInput, ALargeFileIsRefusedByItsSize) {
  std::vector<uint8_t> module = xm_write(xm_silent_module(1, 4, 6));
  const std::string huge = write_file("huge.xm", module);
  ASSERT_EQ(truncate(huge.c_str(), int64_t{3} << 30), 0);
  // One byte past the limit is already too much; at the limit it would be read.
  const std::string over = write_file("over.xm", module);
  ASSERT_EQ(truncate(over.c_str(), static_cast<off_t>(module_file_max_bytes + 1)), 0);
  for (const Tool& tool : tools(dir_)) {
    for (const std::string& path : {huge, over}) {
      SCOPED_TRACE(std::string(tool.name) + " " + path);
      const ToolRun r = run(tool.path, with_input(tool, path));
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, std::string(tool.name) + ": '" + path +
                           "' is too large to be a module (more than 256 MiB)\n");
      EXPECT_LT(r.max_rss_kb, bounded_rss_kb);
    }
  }
  EXPECT_EQ(names(), (std::set<std::string>{"huge.xm", "over.xm"}));
}

// A module through a pipe is the same module as from its file.
TEST_F(ModuleInput, AModuleReadsTheSameFromAStream) {
  const std::vector<uint8_t> module = xm_write(sounding_module());
  const std::string path = write_file("song.xm", module);
  const ToolRun from_file = run(XM_INFO_PATH, {path});
  const ToolRun from_pipe = run(XM_INFO_PATH, {"-"}, piped(module));
  EXPECT_EQ(from_pipe.exit_code, 0) << from_pipe.err;
  const std::string file_line = "File         " + path;
  const std::string pipe_line = "File         standard input";
  ASSERT_EQ(from_file.out.rfind(file_line, 0), 0u) << from_file.out;
  ASSERT_EQ(from_pipe.out.rfind(pipe_line, 0), 0u) << from_pipe.out;
  EXPECT_EQ(from_pipe.out.substr(pipe_line.size()), from_file.out.substr(file_line.size()));

  render_from_file_and_pipe(path, module);
}

// A MOD is taken by its tag, whatever its name, from a file and from a pipe alike (the tag is
// past the first block the XM check reads); S3M and IT are refused, each with its sentence.
TEST_F(ModuleInput, AModIsTakenByItsTagAndS3mAndItAreRefused) {
  ModModuleSpec mod;
  mod.patterns.resize(1);
  mod_cell(mod.patterns[0], 4, 0, 0) = {428, 1};
  ModSampleSpec sample;
  sample.values.assign(2000, 40);
  mod.samples.push_back(sample);
  const std::vector<uint8_t> module = mod_write(mod);
  const std::string path = write_file("song.dat", module);
  const ToolRun info = run(XM_INFO_PATH, {path});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Format       MOD, tag \"M.K.\"\n"), std::string::npos) << info.out;
  const std::vector<uint8_t> wav = render_from_file_and_pipe(path, module);
  ASSERT_GT(wav.size(), 44u);
  // The note sounds, on the left: channel 1 of the Amiga's four.
  int left = 0, right = 0;
  for (size_t i = 44; i + 3 < wav.size(); i += 4) {
    left = std::max(left, std::abs(int{static_cast<int16_t>(wav[i] | wav[i + 1] << 8)}));
    right = std::max(right, std::abs(int{static_cast<int16_t>(wav[i + 2] | wav[i + 3] << 8)}));
  }
  EXPECT_GT(left, 5000);
  EXPECT_EQ(right, 0);

  std::vector<uint8_t> s3m(2000, 0), it(2000, 0);
  memcpy(s3m.data() + 44, "SCRM", 4);
  memcpy(it.data(), "IMPM", 4);
  const struct {
    std::string path;
    const char* refusal;
  } refused[] = {
      {write_file("song.s3m", s3m),
       "is a Scream Tracker 3 module (S3M), which the player does not play: it plays XM and MOD "
       "modules only"},
      {write_file("song.it", it),
       "is an Impulse Tracker module (IT), which the player does not play: it plays XM and MOD "
       "modules only"},
  };
  for (const Tool& tool : tools(dir_)) {
    for (const auto& r : refused) {
      SCOPED_TRACE(std::string(tool.name) + " " + r.path);
      const ToolRun run_ = run(tool.path, with_input(tool, r.path));
      EXPECT_EQ(run_.exit_code, 1);
      EXPECT_EQ(run_.err, std::string(tool.name) + ": '" + r.path + "' " + r.refusal + "\n");
    }
  }
}

}  // namespace
