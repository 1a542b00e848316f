// Running a built tool as a process in the tests, and reading what it wrote.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ToolRun {
  int exit_code;  // 128 + signal when it was killed
  std::string out;
  std::string err;
  int64_t max_rss_kb;  // the tool's peak resident memory
  int signal;          // the signal that killed it, 0 when it exited
};

std::vector<uint8_t> read_bytes(const std::string& path);
// Writes the file whole, failing the test when that does not work.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string read_text(const std::string& path);
// The sound of a WAV file as xm-render writes it: the data chunk after the 44-byte header, as
// long as that chunk says (an INFO list of tags may follow it); to the end of a file that is
// shorter. Empty when not even the header is there.
std::vector<uint8_t> wav_sound(const std::vector<uint8_t>& wav);

// Sends the signal to the running tool, as a shell's Ctrl-C or kill does. Under
// ThreadSanitizer a signal can reach the sanitizer's own handler and never the tool's (seen: the
// tool's flag still unset minutes later, its song playing on), so there it is sent again, with a
// line saying so, every few seconds while the tool runs; the tool is not reaped.
void signal_tool(pid_t pid, int signal_number);

// From now on this process and what it starts run at the lowest priority: a capture or a
// build computes and may wait, while the tests beside it that run against a clock (the
// demo's runs, the web page's, Wine's) lost their sound to such work on a busy machine.
void run_at_low_priority();

// Runs the program with the arguments, standard input from /dev/null, standard output and
// error through files in output_dir, and waits for it. Each entry of env ("NAME=value", or
// "NAME" alone to remove it) replaces the variable of that name in the test's environment.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                 const std::string& output_dir, const std::vector<std::string>& env = {});

// What else a run can be given.
struct ToolIo {
  std::vector<std::string> env;  // as for run_tool
  // Given, the tool's standard input is a pipe whose write end this gets, in the test's own
  // thread while the tool runs; the end is closed when it returns.
  std::function<void(int fd)> feed;
  // Standard output through a pipe rather than a file (read into out).
  bool stdout_pipe = false;
  // At or above 0, the most the tool may write into one file (RLIMIT_FSIZE), so that a write
  // past it fails as on a full disk. SIGXFSZ keeps its default action: the tool must ignore it.
  int64_t file_size_limit = -1;
  // Standard output into this file instead (such as /dev/full), or closed altogether.
  std::string stdout_file;
  bool stdout_closed = false;
  // Signals the tool starts with ignored, as nohup leaves SIGHUP.
  std::vector<int> ignored_signals;
  // Given, called with the tool's process id once it is started, before feed.
  std::function<void(pid_t pid)> started;
};
ToolRun run_tool_io(const std::string& program, const std::vector<std::string>& args,
                    const std::string& output_dir, const ToolIo& io);
