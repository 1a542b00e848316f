/*
 * Starts a tool with fork and execve, collects its output, exit state and peak memory, and offers
 * small helpers for whole files and signals. run_tool only packs its environment changes into a
 * ToolIo; run_tool_io does the work. It opens every descriptor before the fork, serves the pipes
 * while the tool runs, then reaps it and reads the captured files. These files have fixed names in
 * output_dir, so that directory must exist and two simultaneous runs must not share it.
 */
#include "tests/tool_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

extern char** environ;

// A missing file and an empty one both give an empty vector, so a caller cannot tell them apart
// here.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  fseek(file, 0, SEEK_END);
  const long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    // The second resize cuts the vector to what fread delivered, in case that is less than the
    // measured size.
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
  }
  fclose(file);
  return bytes;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  // EXPECT_NE records the failure but does not leave the function, so this return keeps fwrite
  // from a null file.
  if (file == nullptr) return;
  EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
}

std::string read_text(const std::string& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> wav_sound(const std::vector<uint8_t>& wav) {
  constexpr size_t header = 44;
  if (wav.size() < header) return {};
  // The length is little-endian: bytes 16, 39, 0, 0 mean 16 + 39 * 256 = 10000. Each byte is
  // widened before its shift, since a byte of 128 or more shifted by 24 would not fit an int.
  const size_t size = static_cast<size_t>(wav[40]) | static_cast<size_t>(wav[41]) << 8 |
                      static_cast<size_t>(wav[42]) << 16 | static_cast<size_t>(wav[43]) << 24;
  return std::vector<uint8_t>(
      wav.begin() + header,
      wav.begin() + static_cast<std::ptrdiff_t>(header + std::min(size, wav.size() - header)));
}

#if defined(__SANITIZE_THREAD__)
#define TOOL_RUN_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOOL_RUN_UNDER_THREAD_SANITIZER 1
#endif
#endif

void run_at_low_priority() {
  // Lowering one's own priority needs no privilege; the threads and processes started from
  // here on take it over.
  ASSERT_EQ(setpriority(PRIO_PROCESS, 0, 19), 0) << strerror(errno);
}

// Outside ThreadSanitizer this is a single kill. Under it, the call also waits until the tool ends
// or the resends are used up.
void signal_tool(pid_t pid, int signal_number) {
  kill(pid, signal_number);
#ifdef TOOL_RUN_UNDER_THREAD_SANITIZER
  constexpr int polls_before_resending = 5000;  // of a millisecond each
  for (int resent = 0; resent < 10; ++resent) {
    for (int poll = 0; poll < polls_before_resending; ++poll) {
      siginfo_t info{};
      // WNOWAIT leaves the ended child to be reaped by wait4 in run_tool_io. While the tool runs,
      // WNOHANG returns 0 with si_pid at 0, which is why info is zeroed for each poll.
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == pid) {
        return;  // ended (or not ours to watch)
      }
      timespec pause{0, 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    printf("[ environment ] %s not acted on after %d ms under ThreadSanitizer: sent again\n",
           strsignal(signal_number), polls_before_resending);
    kill(pid, signal_number);
  }
#endif
}

ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                 const std::string& output_dir, const std::vector<std::string>& env) {
  ToolIo io;
  io.env = env;
  return run_tool_io(program, args, output_dir, io);
}

namespace {

// The environment with the changes: an entry replaces or removes the one of its name.
std::vector<std::string> changed_environment(const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    // Whole names are compared, so a change to PATH leaves PATH_X alone. With {"LANG=C", "HOME"},
    // LANG is replaced and HOME disappears; "HOME=" would instead set it to an empty value.
    for (const std::string& change : env) changed |= change.substr(0, change.find('=')) == name;
    if (!changed) environment.push_back(entry);
  }
  for (const std::string& change : env) {
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  return environment;
}

// Reads until end of file, which on a pipe comes only once every copy of the write end is closed.
// An error other than EINTR ends the reading with what has arrived.
std::string read_all(int fd) {
  std::string text;
  char block[65536];
  while (true) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(block, static_cast<size_t>(got));
  }
}

}  // namespace

ToolRun run_tool_io(const std::string& program, const std::vector<std::string>& args,
                    const std::string& output_dir, const ToolIo& io) {
  const std::string out_path = output_dir + "/stdout";
  const std::string err_path = output_dir + "/stderr";
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  // These pointers lead into the strings themselves, so the vector must not change again before
  // execve.
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = changed_environment(io.env);
  std::vector<char*> envp;
  for (std::string& s : environment) envp.push_back(s.data());
  envp.push_back(nullptr);

  ToolRun result{-1, "", "", 0, 0};
  // Everything the child needs is opened here: between fork and exec it only rearranges.
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  // O_CLOEXEC closes the tool's inherited copies of the pipe ends at exec. Otherwise it would hold
  // the write end of its own standard input and never see end of file. The descriptors made by
  // dup2 do not carry the flag.
  if (io.feed) {
    EXPECT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
  }
  if (io.stdout_pipe) {
    EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  }
  const int in_fd = io.feed ? in_pipe[0] : open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A pipe takes precedence over stdout_file. That file is opened without O_CREAT, so it must
  // already exist.
  const int out_fd = io.stdout_pipe ? out_pipe[1]
                     : io.stdout_file.empty()
                         ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                         : open(io.stdout_file.c_str(), O_WRONLY | O_CLOEXEC);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(in_fd, 0);
  EXPECT_GE(out_fd, 0);
  EXPECT_GE(err_fd, 0);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, STDIN_FILENO);
    if (io.stdout_closed) {
      close(STDOUT_FILENO);
    } else {
      dup2(out_fd, STDOUT_FILENO);
    }
    dup2(err_fd, STDERR_FILENO);
    // The test may ignore SIGPIPE itself; the tool starts with the default.
    signal(SIGPIPE, SIG_DFL);
    if (io.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(io.file_size_limit),
                         static_cast<rlim_t>(io.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    signal(SIGXFSZ, SIG_DFL);
    // Comes after the resets to default, so that a SIGPIPE or SIGXFSZ in the list stays ignored.
    // Ignored signals remain so across execve.
    for (const int ignored : io.ignored_signals) signal(ignored, SIG_IGN);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails, which the caller sees as exit code 127. _exit skips the exit
    // handlers and stdio buffers copied from the test process.
    _exit(127);
  }
  EXPECT_GT(pid, 0) << program;
  // The parent has to drop its own copies: with out_fd still open here, the reader thread would
  // never reach end of file.
  close(in_fd);
  close(out_fd);
  close(err_fd);
  if (pid > 0 && io.started) io.started(pid);
  std::thread reader;
  // The reader starts before feed, since a tool blocked on a full output pipe would stop taking
  // input and both sides would wait for ever.
  if (io.stdout_pipe) reader = std::thread([&] { result.out = read_all(out_pipe[0]); });
  if (io.feed) {
    io.feed(in_pipe[1]);
    close(in_pipe[1]);
  }
  if (reader.joinable()) reader.join();
  if (io.stdout_pipe) close(out_pipe[0]);
  if (pid <= 0) return result;

  int status = 0;
  rusage usage{};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    // A tool killed by SIGKILL (9) gives 137. One that exits with 137 by itself gives the same
    // code, but signal stays 0.
    result.exit_code = 128 + WTERMSIG(status);
    result.signal = WTERMSIG(status);
  }
  result.max_rss_kb = usage.ru_maxrss;
  if (!io.stdout_pipe && io.stdout_file.empty() && !io.stdout_closed) {
    result.out = read_text(out_path);
  }
  result.err = read_text(err_path);
  return result;
}
