// xm-play in a real terminal: tmux gives a terminal of a chosen width with an interactive shell
// and its job control, and shows what is on the screen. The status line must stay one line at
// any width and after a resize, without scrolling; started in the background the player plays
// without touching the terminal; Ctrl-Z gives the terminal back, bg plays on, fg takes the keys
// again. The clock of these runs is the sound that SDL's disk driver has written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/tool_run.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* tmux_path = "/usr/bin/tmux";
constexpr int64_t bytes_per_second = 44100 * 4;

void nap_ms(int ms) {
  timespec pause{0, ms * 1000L * 1000L};
  nanosleep(&pause, nullptr);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

// The status lines on the screen: "order ... row ..." in full, or the short "3/12 17 0:01.234".
int status_lines(const std::string& screen) {
  int count = 0;
  for (const std::string& line : lines_of(screen)) {
    unsigned order = 0, length = 0, row = 0, minutes = 0, seconds = 0, ms = 0;
    if (line.find(" row ") != std::string::npos ||
        sscanf(line.c_str(), "%u/%u %u %u:%u.%u", &order, &length, &row, &minutes, &seconds, &ms) ==
            6) {
      ++count;
    }
  }
  return count;
}

// Eight channels that sound from the first row on: the status line with its meters is wider
// than 40 columns.
XmModuleSpec eight_channel_module() {
  XmModuleSpec module_spec = xm_saw_and_bass_module(4, 64);
  module_spec.channels = 8;
  for (XmPatternSpec& pattern : module_spec.patterns) {
    pattern = XmPatternSpec{};
    pattern.rows = 64;
    for (int row = 0; row < 64; row += 4) {
      for (int c = 0; c < 8; ++c) {
        PatternCell& cell = xm_cell(pattern, 8, row, c);
        cell.note = static_cast<uint8_t>(30 + (row / 4 + 5 * c) % 36);
        cell.instrument = 1;
      }
    }
  }
  return module_spec;
}

class XmPlayTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(tmux_path, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    std::string pattern = (fs::temp_directory_path() / "xm_play_terminal_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    socket_ = dir_ + "/tmux.socket";
    sound_ = dir_ + "/sound.raw";
    write_bytes(dir_ + "/song.xm", xm_write(eight_channel_module()));
  }
  void TearDown() override {
    if (dir_.empty()) return;
    tmux({"kill-server"});
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string tmux(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all{"-S", socket_};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool(tmux_path, all, dir_, env).out;
  }

  // An interactive shell without start-up files in a terminal `columns` wide, in the test's
  // folder, with SDL's disk driver for the sound.
  void start_shell(int columns) {
    const std::string command = "cd " + dir_ + " && exec env -u XM_PLAY_TIMING 'PS1=xm$ ' " +
                                "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + sound_ +
                                " bash --norc --noprofile -i";
    tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y", "24", command});
    ASSERT_TRUE(wait_for_text("xm$")) << screen();
  }

  std::string screen() { return tmux({"capture-pane", "-p", "-t", "t"}); }
  int64_t scrolled() {
    return atoll(tmux({"display", "-p", "-t", "t", "#{history_size}"}).c_str());
  }
  void type(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }
  void key(const std::string& name) { tmux({"send-keys", "-t", "t", name}); }
  void run(const std::string& line) {
    type(line);
    key("Enter");
  }

  // Polls until the condition holds; false when it has not within about half a minute.
  bool wait_for(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 3000; ++tries) {
      if (condition()) return true;
      nap_ms(10);
    }
    return condition();
  }
  bool wait_for_text(const std::string& text) {
    return wait_for([&] { return screen().find(text) != std::string::npos; });
  }

  // Runs the command and gives the exit status the shell says it had; -1 when it says none.
  int status_of(const std::string& command) {
    run(command + "; echo status=$?.");
    return shown_status();
  }
  // The status a command line ending in "echo status=$?." shows, once it shows it.
  int shown_status() {
    int status = -1;
    wait_for([&] {
      const std::string now = screen();
      for (size_t at = now.find("status="); at != std::string::npos;
           at = now.find("status=", at + 1)) {
        if (sscanf(now.c_str() + at, "status=%d.", &status) == 1) return true;
      }
      return false;
    });
    return status;
  }

  int64_t sound_bytes() {
    struct stat st {};
    return stat(sound_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }
  // Waits until the device has taken `seconds` more of sound; false when it stops short.
  bool wait_for_sound(double seconds) {
    const int64_t until = sound_bytes() + static_cast<int64_t>(seconds * bytes_per_second);
    return wait_for([&] { return sound_bytes() >= until; });
  }

  // The player's state letter from /proc (R, S, T for stopped, ...); '?' once it is gone.
  char state_of(pid_t pid) {
    char text[512] = "";
    FILE* file = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (file != nullptr) {
      if (fgets(text, sizeof text, file) == nullptr) text[0] = '\0';
      fclose(file);
    }
    const std::string stat = text;
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  }
  pid_t pid_from(const std::string& file) {
    return wait_for([&] { return atoi(read_text(dir_ + "/" + file).c_str()) > 0; })
               ? atoi(read_text(dir_ + "/" + file).c_str())
               : -1;
  }

  std::string dir_;
  std::string socket_;
  std::string sound_;
};

TEST_F(XmPlayTerminal, FortyColumnsShowOneLineThatNeverScrollsThroughResizes) {
  start_shell(40);
  if (HasFatalFailure()) return;
  run(std::string(XM_PLAY_PATH) + " song.xm --seconds 30 2>err.txt");
  ASSERT_TRUE(wait_for([&] { return status_lines(screen()) == 1; })) << screen();
  // Ten seconds of sound at 40 columns, then a narrowing and a widening; looked at every half
  // second. A resize may move the screen's rows into the history (tmux rewraps them), so the
  // scrolling is counted within each width.
  struct Stretch {
    int width;
    int looks;
  };
  const Stretch stretches[] = {{40, 20}, {30, 2}, {20, 2}, {40, 2}, {60, 2}, {40, 2}};
  int looked = 0;
  for (const Stretch& stretch : stretches) {
    const int width = stretch.width;
    tmux({"resize-window", "-t", "t", "-x", std::to_string(width)});
    int64_t scrolled_first = -1;
    for (int look = 0; look < stretch.looks; ++look) {
      ASSERT_TRUE(wait_for_sound(0.5)) << "the sound stopped";
      const std::string now = screen();
      if (scrolled_first < 0) scrolled_first = scrolled();
      SCOPED_TRACE(now);
      ++looked;
      EXPECT_EQ(status_lines(now), 1) << "at " << width << " columns";
      for (const std::string& line : lines_of(now)) EXPECT_LE(line.size(), size_t(width));
      // From the key hint on, the hint and the status line alone: no rows left over from a
      // resize.
      const size_t hint = now.find("keys: h for the list");
      ASSERT_NE(hint, std::string::npos);
      const int hint_length = 31;
      int rows = 0;
      for (const std::string& line : lines_of(now.substr(hint))) rows += line.empty() ? 0 : 1;
      EXPECT_EQ(rows, (hint_length + width - 1) / width + 1)
          << "rows from the key hint on at " << width << " columns";
    }
    EXPECT_EQ(scrolled(), scrolled_first) << "the screen scrolled at " << width << " columns";
  }
  printf("[ environment ] %d screens looked at over %.1f s of sound\n", looked,
         static_cast<double>(sound_bytes()) / bytes_per_second);
  key("q");
  EXPECT_TRUE(wait_for_text(", stopped")) << screen();
}

// `xm-play song.xm &`: it plays to its end with the terminal as the shell keeps it, and draws
// nothing over the shell's line.
TEST_F(XmPlayTerminal, InTheBackgroundItPlaysWithoutTakingTheTerminal) {
  start_shell(80);
  if (HasFatalFailure()) return;
  run("stty -a > before.txt; " + std::string(XM_PLAY_PATH) +
      " song.xm --seconds 3 2>err.txt & echo $! > pid.txt");
  const pid_t pid = pid_from("pid.txt");
  ASSERT_GT(pid, 0) << screen();
  ASSERT_TRUE(wait_for_sound(1.0)) << "no sound in the background: " << screen();
  const char state = state_of(pid);
  EXPECT_NE(state, 'T') << "stopped in the background";
  run("stty -a > during.txt");
  ASSERT_TRUE(wait_for([&] { return !read_text(dir_ + "/during.txt").empty(); }));
  EXPECT_EQ(read_text(dir_ + "/during.txt"), read_text(dir_ + "/before.txt"))
      << "the player changed the terminal from the background";
  EXPECT_EQ(status_of("wait " + std::to_string(pid)), 0)
      << screen() << read_text(dir_ + "/err.txt");
  const std::string now = screen();
  printf("[ environment ] state %c a second into the sound\n", state);
  EXPECT_NE(now.find("played 0:03.0"), std::string::npos) << now;
  EXPECT_EQ(status_lines(now), 0) << now;
}

// Ctrl-Z gives the terminal back as it was; bg plays on without it; fg gives the keys back.
TEST_F(XmPlayTerminal, CtrlZBgAndFgMoveTheKeys) {
  start_shell(80);
  if (HasFatalFailure()) return;
  run("stty -a > before.txt; " + std::string(XM_PLAY_PATH) + " song.xm --seconds 60 2>err.txt");
  ASSERT_TRUE(wait_for([&] { return status_lines(screen()) == 1; })) << screen();
  key("C-z");
  ASSERT_TRUE(wait_for_text("Stopped")) << screen();
  run("stty -a > stopped.txt; jobs -p > pid.txt");
  const pid_t pid = pid_from("pid.txt");
  ASSERT_GT(pid, 0) << screen();
  EXPECT_EQ(read_text(dir_ + "/stopped.txt"), read_text(dir_ + "/before.txt"))
      << "the terminal was not given back as it was";
  run("bg");
  ASSERT_TRUE(wait_for_sound(1.0)) << "no sound after bg: " << screen();
  EXPECT_NE(state_of(pid), 'T') << "stopped again in the background";
  run("stty -a > background.txt");
  ASSERT_TRUE(wait_for([&] { return !read_text(dir_ + "/background.txt").empty(); }));
  EXPECT_EQ(read_text(dir_ + "/background.txt"), read_text(dir_ + "/before.txt"));
  run("fg; echo status=$?.");
  // In the foreground again it draws its line and takes the keys: q stops it.
  ASSERT_TRUE(wait_for([&] {
    const std::vector<std::string> lines = lines_of(screen());
    std::string last;
    for (const std::string& line : lines) last = line.empty() ? last : line;
    return last.find(" row ") != std::string::npos;
  })) << screen();
  type("q");
  ASSERT_TRUE(wait_for_text(", stopped")) << screen() << read_text(dir_ + "/err.txt");
  EXPECT_EQ(shown_status(), 0) << screen();
}

}  // namespace
