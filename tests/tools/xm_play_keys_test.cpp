// xm-play steered through a pseudo-terminal, with SDL's disk driver recording what the device
// was given: each key's effect is judged by the recorded sound against xm-render's output of
// the same module (plain, --start, --mute), and the position where a change is first heard is
// set against the length of the recording when the key was typed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tool_run.h"
#include "tools/xm_writer/xm_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int64_t frames_per_second = 44100;
constexpr int64_t chunk = 884;
constexpr size_t device_block_bytes = 512 * 4;

// Two channels that sound without a break: each order position starts a long looping note
// on each, at pitches of its own, so that every order position sounds different from the
// first frame on. Speed 3, BPM 125: 2,646 frames a row, 32 rows (1.92 s) an order position.
constexpr int64_t order_frames = 32 * 2646;
constexpr int module_orders = 4;
XmModuleSpec steady_module(int orders, int channels = 2) {
  XmModuleSpec module_spec;
  module_spec.channels = channels;
  module_spec.speed = 3;
  module_spec.bpm = 125;
  module_spec.orders.clear();
  module_spec.patterns.resize(static_cast<size_t>(orders));
  for (int p = 0; p < orders; ++p) {
    module_spec.orders.push_back(static_cast<uint8_t>(p));
    module_spec.patterns[p].rows = 32;
    for (int row = 0; row < 32; row += 8) {
      PatternCell& lead = xm_cell(module_spec.patterns[p], channels, row, 0);
      lead.note = static_cast<uint8_t>(49 + 3 * p + row / 8);
      lead.instrument = 1;
      for (int c = 1; c < channels; ++c) {
        PatternCell& bass = xm_cell(module_spec.patterns[p], channels, row, c);
        bass.note = static_cast<uint8_t>(25 + 2 * p + c - 1);
        bass.instrument = 2;
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    XmSampleSpec wave;
    wave.sixteen_bit = true;
    const int length = i == 0 ? 64 : 150;
    for (int k = 0; k < length; ++k) {
      wave.values.push_back(static_cast<int16_t>((k * 2 - length) * (i == 0 ? 200 : 120) + 7));
    }
    wave.loop_type = 1;
    wave.loop_length = static_cast<uint32_t>(length);
    wave.panning = i == 0 ? 64 : 200;
    XmInstrumentSpec instrument;
    instrument.samples.push_back(wave);
    module_spec.instruments.push_back(instrument);
  }
  return module_spec;
}

using Frames = std::vector<uint32_t>;  // one stereo 16-bit frame each

Frames frames_of(const std::vector<uint8_t>& bytes, size_t skip) {
  Frames frames((bytes.size() - std::min(skip, bytes.size())) / 4);
  if (!frames.empty()) memcpy(frames.data(), bytes.data() + skip, frames.size() * 4);
  return frames;
}

// The first frame at or after `from` where a and b differ; the shorter length when none does.
int64_t first_difference(const Frames& a, int64_t from, const Frames& b, int64_t b_from) {
  int64_t i = 0;
  while (from + i < static_cast<int64_t>(a.size()) && b_from + i < static_cast<int64_t>(b.size()) &&
         a[from + i] == b[b_from + i]) {
    ++i;
  }
  return i;
}

void nap_ms(int ms) {
  timespec pause{0, ms * 1000L * 1000L};
  nanosleep(&pause, nullptr);
}

class XmPlayKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xm_play_keys_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    sound_ = dir_ + "/sound.raw";
    module_ = dir_ + "/song.xm";
    write_bytes(module_, xm_write(steady_module(module_orders)));
  }
  void TearDown() override {
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs `attempt` (false: the machine held the player up) once more when it says so, as the
  // output then says; a second such run fails.
  template <typename Attempt>
  void once_more_if_held_up(Attempt attempt) {
    if (attempt()) return;
    printf("[ environment ] the player was held up, so the test runs once more\n");
    stop();
    if (!attempt()) {
      ADD_FAILURE() << "the player's threads were held up in a second run too: a delay that "
                       "stays is the player's";
    }
  }

  // Ends the player, its terminal and what it recorded, for another run or the end.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    // With the last slave end closed, the reader's read fails and it sees the stop.
    stop_reading_ = true;
    if (slave_ >= 0) close(slave_);
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    slave_ = master_ = -1;
    stop_reading_ = false;
    lead_bytes_ = -1;
    out_.clear();
    std::error_code ignored;
    fs::remove(sound_, ignored);
  }

  // xm-render's frames of the module with the extra options, for 12 s or once through.
  Frames rendered(const std::vector<std::string>& extra, bool once_through = false) {
    std::vector<std::string> args{module_, "-o", dir_ + "/rendered.wav"};
    if (!once_through) args.insert(args.end(), {"--seconds", "12"});
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = run_tool(XM_RENDER_PATH, args, dir_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return frames_of(wav_sound(read_bytes(dir_ + "/rendered.wav")), 0);
  }

  // Starts xm-play on a new pseudo-terminal (standard input and output), with the disk
  // driver writing to sound_; waits until it reads keys.
  void start(const std::vector<std::string>& extra = {"--seconds", "60"}) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const std::string slave_name = ptsname(master_);
    slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    std::vector<std::string> args{XM_PLAY_PATH, module_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (strncmp(*e, "SDL_", 4) != 0) env.emplace_back(*e);
    }
    // At its end the player says where the render thread made each change.
    env.push_back("XM_PLAY_TIMING=1");
    env.push_back("SDL_AUDIODRIVER=disk");
    env.push_back("SDL_DISKAUDIOFILE=" + sound_);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string err = dir_ + "/stderr";
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // The terminal becomes the child's own, as a shell's job would have it.
      setsid();
      const int tty = open(slave_name.c_str(), O_RDWR);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (tty < 0 || err_fd < 0) _exit(127);
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(err_fd, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!stop_reading_) {
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) {
          std::string piece(buffer, static_cast<size_t>(got));
          std::lock_guard<std::mutex> lock(out_mutex_);
          out_ += piece;
        } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
          nap_ms(5);
        }
      }
    });
    // Playing, with keys, and a second of sound recorded.
    for (int tries = 0; tries < 30000 && output().find("keys: ") == std::string::npos; ++tries) {
      nap_ms(1);
    }
    ASSERT_NE(output().find("keys: "), std::string::npos) << output();
    wait_for_sound(frames_per_second);
  }

  std::string output() {
    std::lock_guard<std::mutex> lock(out_mutex_);
    return out_;
  }

  // The frames of song recorded so far: the file less the silent blocks SDL writes before
  // playback starts.
  int64_t recorded_frames() {
    struct stat st {};
    if (stat(sound_.c_str(), &st) != 0) return 0;
    if (lead_bytes_ < 0) {
      const std::vector<uint8_t> bytes = read_bytes(sound_);
      size_t at = 0;
      while (at + device_block_bytes <= bytes.size() &&
             std::all_of(bytes.begin() + static_cast<long>(at),
                         bytes.begin() + static_cast<long>(at + device_block_bytes),
                         [](uint8_t b) { return b == 0; })) {
        at += device_block_bytes;
      }
      if (at + device_block_bytes > bytes.size()) return 0;
      lead_bytes_ = static_cast<int64_t>(at);
    }
    return (static_cast<int64_t>(st.st_size) - lead_bytes_) / 4;
  }

  void wait_for_sound(int64_t frames) {
    const int64_t from = recorded_frames();
    for (int tries = 0; tries < 60000 && recorded_frames() < from + frames; ++tries) nap_ms(1);
  }

  // Waits until the player has written `text` `times` times in all; false when it has not
  // within a minute.
  bool wait_for_output(const std::string& text, int times = 1) {
    const auto count = [&] {
      const std::string out = output();
      int n = 0;
      for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
      return n;
    };
    for (int tries = 0; tries < 60000 && count() < times; ++tries) nap_ms(1);
    return count() >= times;
  }

  // Types the key; returns the song frames recorded at that moment.
  int64_t type(const char* key) {
    const int64_t at = recorded_frames();
    EXPECT_EQ(write(master_, key, strlen(key)), static_cast<ssize_t>(strlen(key)));
    return at;
  }

  // Ends with q; the exit status, and what was recorded of the song.
  int finish(Frames& sound) {
    type("q");
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    // The reader may still be taking the player's last lines from the terminal.
    for (int tries = 0; tries < 5000 && output().find("worst chunk render") == std::string::npos;
         ++tries) {
      nap_ms(1);
    }
    sound = frames_of(read_bytes(sound_), static_cast<size_t>(std::max<int64_t>(lead_bytes_, 0)));
    // SDL writes silent blocks after the stop too.
    while (!sound.empty() && sound.back() == 0) sound.pop_back();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Starts the player, types the key a second into the sound, and ends a second later: what
  // was recorded of the song, and in `typed` the frame the key was typed at.
  Frames play_with_key(const char* key, int64_t& typed) {
    Frames sound;
    start();
    if (HasFatalFailure()) return sound;
    typed = type(key);
    wait_for_sound(frames_per_second);
    EXPECT_EQ(finish(sound), 0) << output() << read_text(dir_ + "/stderr");
    return sound;
  }

  void expect_terminal_restored() {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before_.c_cc[VTIME]);
  }

  std::string dir_;
  std::string sound_;
  std::string module_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  int64_t lead_bytes_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_reading_{false};
  std::mutex out_mutex_;
  std::string out_;
};

double ms(int64_t frames) { return 1000.0 * static_cast<double>(frames) / frames_per_second; }

// A change, heard from frame `changed` on, begins at a chunk's first frame: the render thread
// rewrites no chunk the device has begun to take. Anything else is a fault.
int64_t frames_taken_before_the_change(int64_t changed) {
  const int64_t taken = changed % chunk;
  EXPECT_EQ(taken, 0) << "a change takes effect at a chunk's start, not at frame " << changed;
  return taken;
}

// The chunk each change is heard from, from the player's last lines (XM_PLAY_TIMING), and
// the buffer's chunk count.
struct Applied {
  std::vector<int32_t> chunks;
  int32_t chunk_count = 0;
};

Applied applied_changes(const std::string& out) {
  Applied applied;
  const std::string head = "changes heard from chunk (of ";
  const size_t at = out.find(head);
  if (at == std::string::npos) return applied;
  const char* p = out.c_str() + at + head.size();
  char* end = nullptr;
  applied.chunk_count = static_cast<int32_t>(strtol(p, &end, 10));
  p = end + 2;  // "):"
  while (*p == ' ') {
    applied.chunks.push_back(static_cast<int32_t>(strtol(p, &end, 10)));
    p = end;
  }
  return applied;
}

// A change typed at frame `typed`, heard from frame `heard`, which the player says is the
// first of chunk `applied`. From the change on it is the player's alone: its rewrite begins at
// the first chunk the device has not begun to take, within two chunks. Before it, the player's
// threads wake every 10 and 5 ms to pass the key on; a key more than 100 ms from being heard
// was held up there by the machine, and the run cannot tell how quickly the player answers:
// false.
bool heard_in_time(const char* what, int64_t typed, int64_t heard, int32_t applied,
                   int32_t chunk_count) {
  const int64_t chunks = chunk_count;
  EXPECT_EQ((heard / chunk) % chunks, applied)
      << what << " is heard from chunk " << (heard / chunk) % chunks << ", not from chunk "
      << applied << " as the player says";
  EXPECT_GE(heard, typed) << what << " is heard before the key";
  if (heard - typed <= frames_per_second / 10) return true;
  printf(
      "[ environment ] %s heard %.1f ms after the key (the player's threads wake every 10 and "
      "5 ms to pass a key on), so they were held up\n",
      what, ms(heard - typed));
  return false;
}

TEST_F(XmPlayKeys, NextOrderIsHeardAtOnceAndSoundsAsARenderFromThere) {
  const Frames plain = rendered({});
  once_more_if_held_up([&] {
    // A second in, Right goes to the next order position: order 1, unless the test itself was
    // held up past order 0's 1.92 s.
    int64_t typed = 0;
    const Frames sound = play_with_key("\033[C", typed);
    expect_terminal_restored();

    const int64_t changed = first_difference(sound, 0, plain, 0);
    EXPECT_LT(changed, static_cast<int64_t>(sound.size())) << "the seek is never heard";
    const Applied applied = applied_changes(output());
    EXPECT_EQ(applied.chunks.size(), 1u) << output();
    if (changed >= static_cast<int64_t>(sound.size()) || applied.chunks.size() != 1) return true;
    // The seek goes on from the order position sounding where it is heard.
    const int64_t next = changed / order_frames + 1;
    if (next >= module_orders) {
      printf("[ environment ] the key was typed %.1f ms into the sound, in the last order\n",
             ms(typed));
      return false;
    }
    const Frames from_next = rendered({"--start", std::to_string(next)});
    const int64_t taken = frames_taken_before_the_change(changed);
    const int64_t same = first_difference(sound, changed, from_next, taken);
    printf(
        "[ environment ] key typed at %.1f ms of sound, seek heard at %.1f ms: %.1f ms later; "
        "%.1f ms recorded in all, %.1f ms of it after the seek equal to --start %lld\n",
        ms(typed), ms(changed), ms(changed - typed), ms(static_cast<int64_t>(sound.size())),
        ms(same), static_cast<long long>(next));
    EXPECT_EQ(changed + same, static_cast<int64_t>(sound.size()))
        << "differs from the --start " << next << " render " << same << " frames after the seek";
    EXPECT_GE(same, frames_per_second / 2);
    return heard_in_time("the seek", typed, changed, applied.chunks[0], applied.chunk_count);
  });
}

// The fade is where the clock says: a second in, Right goes to the next order position, and from
// there the sound is xm-render's from that order position with the same fade, to its end, where
// the player stops by itself. At BPM 131 a tick lasts 841 frames, so that an order position
// begins between two milliseconds: the seek must know where to the frame.
TEST_F(XmPlayKeys, AFadeFollowsASeek) {
  constexpr int orders = 3;  // 5.49 s; the fade over the last order position's last 1.5 s
  constexpr int64_t order_length = 32 * 3 * 841;
  XmModuleSpec module_spec = steady_module(orders);
  module_spec.bpm = 131;
  write_bytes(module_, xm_write(module_spec));
  const std::vector<std::string> shape{"--fade", "1.5", "--gain", "-2"};
  const Frames plain = rendered(shape, true);
  once_more_if_held_up([&] {
    start(shape);
    if (HasFatalFailure()) return true;
    const int64_t typed = type("\033[C");
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(dir_ + "/stderr");
    for (int tries = 0; tries < 5000 && output().find("worst chunk render") == std::string::npos;
         ++tries) {
      nap_ms(1);
    }
    EXPECT_NE(output().find(", the end of the song"), std::string::npos) << output();
    Frames sound =
        frames_of(read_bytes(sound_), static_cast<size_t>(std::max<int64_t>(lead_bytes_, 0)));
    while (!sound.empty() && sound.back() == 0) sound.pop_back();

    const int64_t changed = first_difference(sound, 0, plain, 0);
    const Applied applied = applied_changes(output());
    EXPECT_EQ(applied.chunks.size(), 1u) << output();
    if (changed >= static_cast<int64_t>(sound.size()) || applied.chunks.size() != 1) {
      ADD_FAILURE() << "the seek is never heard";
      return true;
    }
    const int64_t next = changed / order_length + 1;
    if (next >= orders) {
      printf("[ environment ] the key was typed %.1f ms into the sound, in the last order\n",
             ms(typed));
      return false;
    }
    std::vector<std::string> from_there{"--start", std::to_string(next)};
    from_there.insert(from_there.end(), shape.begin(), shape.end());
    const Frames from_next = rendered(from_there, true);
    const int64_t taken = frames_taken_before_the_change(changed);
    const int64_t same = first_difference(sound, changed, from_next, taken);
    printf(
        "[ environment ] seek heard at %.1f ms; %.1f ms recorded, %.1f ms of it after the seek "
        "equal to --start %lld with the fade, which lasts %.1f ms from there\n",
        ms(changed), ms(static_cast<int64_t>(sound.size())), ms(same), static_cast<long long>(next),
        ms(static_cast<int64_t>(from_next.size()) - taken));
    // The recording is the render from there to its end, its last values that round to 0 aside.
    EXPECT_EQ(changed + same, static_cast<int64_t>(sound.size()));
    EXPECT_TRUE(std::all_of(from_next.begin() + taken + same, from_next.end(),
                            [](uint32_t frame) { return frame == 0; }))
        << "the recording stops " << ms(static_cast<int64_t>(from_next.size()) - taken - same)
        << " ms short of the render's end";
    EXPECT_GE(same, order_length);
    return heard_in_time("the seek", typed, changed, applied.chunks[0], applied.chunk_count);
  });
}

TEST_F(XmPlayKeys, PauseIsSilenceAndResumesWhereItStopped) {
  const Frames plain = rendered({});
  once_more_if_held_up([&] {
    start();
    const int64_t paused_at = type(" ");
    wait_for_sound(frames_per_second / 2);
    EXPECT_NE(output().find("paused"), std::string::npos);
    const int64_t resumed_at = type(" ");
    wait_for_sound(frames_per_second);
    Frames sound;
    EXPECT_EQ(finish(sound), 0) << output() << read_text(dir_ + "/stderr");

    const int64_t stopped = first_difference(sound, 0, plain, 0);
    int64_t silent = 0;
    while (stopped + silent < static_cast<int64_t>(sound.size()) && sound[stopped + silent] == 0) {
      ++silent;
    }
    const int64_t resumed = stopped + silent;
    // The song stopped at the start of the chunk the pause rewrote, whatever the device had
    // already taken of it.
    const int64_t taken = frames_taken_before_the_change(stopped);
    const int64_t same = first_difference(sound, resumed, plain, stopped - taken);
    printf(
        "[ environment ] space at %.1f ms, silence from %.1f ms for %.1f ms; space again at "
        "%.1f ms, sound again at %.1f ms; %.1f ms after it equal to the render from the "
        "pause\n",
        ms(paused_at), ms(stopped), ms(silent), ms(resumed_at), ms(resumed), ms(same));
    EXPECT_GE(silent, frames_per_second / 4);
    // The song goes on from the frame where it stopped.
    EXPECT_EQ(resumed + same, static_cast<int64_t>(sound.size()));
    EXPECT_GE(same, frames_per_second / 2);
    const Applied applied = applied_changes(output());
    EXPECT_EQ(applied.chunks.size(), 2u) << output();
    if (applied.chunks.size() != 2) return true;
    const bool pause_judged =
        heard_in_time("the pause", paused_at, stopped, applied.chunks[0], applied.chunk_count);
    return heard_in_time("the resume", resumed_at, resumed, applied.chunks[1],
                         applied.chunk_count) &&
           pause_judged;
  });
}

TEST_F(XmPlayKeys, MuteKeyEqualsTheMuteRender) {
  const Frames plain = rendered({});
  const Frames muted = rendered({"--mute", "1"});
  once_more_if_held_up([&] {
    int64_t typed = 0;
    const Frames sound = play_with_key("1", typed);

    const int64_t changed = first_difference(sound, 0, plain, 0);
    frames_taken_before_the_change(changed);
    const int64_t same = first_difference(sound, changed, muted, changed);
    printf(
        "[ environment ] 1 typed at %.1f ms, heard at %.1f ms; %.1f ms after it equal to "
        "--mute 1\n",
        ms(typed), ms(changed), ms(same));
    EXPECT_EQ(changed + same, static_cast<int64_t>(sound.size()));
    EXPECT_GE(same, frames_per_second / 2);
    EXPECT_NE(output().find("  m "), std::string::npos) << "the meter shows the mute";
    const Applied applied = applied_changes(output());
    EXPECT_EQ(applied.chunks.size(), 1u) << output();
    if (applied.chunks.size() != 1) return true;
    return heard_in_time("the mute", typed, changed, applied.chunks[0], applied.chunk_count);
  });
}

// Key after key, each a device block after the one before, so that the rewrites begin at every
// place of the device's blocks against the chunks, on 32 channels, so that each chunk's render
// takes a while: the rewrite and the device's copy never touch the same bytes at once (the tsan
// preset reports it if they do), and the player ends cleanly.
TEST_F(XmPlayKeys, KeyStormEndsCleanly) {
  write_bytes(module_, xm_write(steady_module(module_orders, 32)));
  constexpr int rounds = 90;
  const char* const keys[] = {"\033[A", "\033[B", "1", "\033[C", " ", "\033[D",
                              "2",      "\033[B", "1", " ",      "2", "\033[A"};
  start({"--seconds", "600"});
  if (HasFatalFailure()) return;
  int typed = 0;
  int status = -1;
  for (int round = 0; round < rounds && status < 0; ++round) {
    for (const char* key : keys) {
      const int64_t until = type(key) + static_cast<int64_t>(device_block_bytes / 4);
      ++typed;
      // Until the device has taken another block, or the player has ended (a sanitizer's
      // report ends it), when it takes no more keys.
      int raw = 0;
      for (int tries = 0; tries < 60000 && recorded_frames() < until; ++tries) {
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
          pid_ = -1;
          status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          break;
        }
        nap_ms(1);
      }
      if (status >= 0) break;
    }
  }
  Frames sound;
  if (status < 0) status = finish(sound);
  const std::string err = read_text(dir_ + "/stderr");
  printf("[ environment ] %d keys typed over %.1f ms of sound\n", typed,
         ms(static_cast<int64_t>(sound.size())));
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err.find("ThreadSanitizer"), std::string::npos) << err;
  EXPECT_NE(output().find(", stopped"), std::string::npos) << output();
  expect_terminal_restored();
}

// The status line drawn last: where it says the sound heard is.
struct Shown {
  bool found = false;
  int order = 0;
  int row = 0;
  int64_t ms = 0;
  std::string line;
};

Shown last_status(const std::string& out) {
  Shown shown;
  const size_t at = out.rfind("\rorder ");
  if (at == std::string::npos) return shown;
  const size_t end = out.find("\033[K", at);
  shown.line = out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  int length = 0, minutes = 0, seconds = 0, ms = 0;
  shown.found = sscanf(shown.line.c_str(), "order %d/%d row %d %d:%d.%d", &shown.order, &length,
                       &shown.row, &minutes, &seconds, &ms) == 6;
  shown.ms = (minutes * 60 + seconds) * 1000 + ms;
  return shown;
}

// Speed 12: a row lasts 240 ms, a block of 16 rows 3.84 s, an order position 7.68 s. Up goes to
// the block's start, or to the block before (here the last of the order position before) when
// that start is less than two seconds back; the time shown is the clock of where it went.
TEST_F(XmPlayKeys, UpIsPreviousAndTheClockFollowsTheSeeks) {
  XmModuleSpec slow = steady_module(module_orders);
  slow.speed = 12;
  write_bytes(module_, xm_write(slow));
  constexpr int64_t row_ms = 240;
  constexpr int64_t order_ms = 32 * row_ms;
  const auto expect_clock_matches = [&](const Shown& shown) {
    ASSERT_TRUE(shown.found) << output();
    const int64_t where = shown.order * order_ms + shown.row * row_ms;
    EXPECT_GE(shown.ms, where) << shown.line;
    EXPECT_LE(shown.ms, where + row_ms + 20) << shown.line;
  };
  start({"--start", "1", "--seconds", "60"});
  if (HasFatalFailure()) return;
  expect_clock_matches(last_status(output()));
  // A second into order position 1's first block: back to order position 0's last block.
  type("\033[A");
  wait_for_sound(frames_per_second / 2);
  Shown shown = last_status(output());
  printf("[ environment ] Up a second in: %s\n", shown.line.c_str());
  EXPECT_EQ(shown.order, 0) << shown.line;
  EXPECT_GE(shown.row, 16) << shown.line;
  EXPECT_LE(shown.row, 19) << shown.line;
  expect_clock_matches(shown);
  // More than two seconds into that block: back to its start.
  wait_for_sound(frames_per_second * 5 / 2);
  type("\033[A");
  wait_for_sound(frames_per_second / 2);
  shown = last_status(output());
  printf("[ environment ] Up 3 s into the block: %s\n", shown.line.c_str());
  EXPECT_EQ(shown.order, 0) << shown.line;
  EXPECT_GE(shown.row, 16) << shown.line;
  EXPECT_LE(shown.row, 19) << shown.line;
  expect_clock_matches(shown);
  // Down: on to the next block, the first of order position 1.
  type("\033[B");
  wait_for_sound(frames_per_second / 4);
  shown = last_status(output());
  EXPECT_EQ(shown.order, 1) << shown.line;
  expect_clock_matches(shown);
  Frames sound;
  EXPECT_EQ(finish(sound), 0) << output();
}

// Past ten channels: the cursor (< >) reaches them, m mutes the one it is on, the digits still
// mute channels 1 to 10, ! unmutes them all; the meters, the last characters of the line, say so.
TEST_F(XmPlayKeys, ChannelCursorMuteAndUnmuteAll) {
  write_bytes(module_, xm_write(steady_module(module_orders, 12)));
  start();
  if (HasFatalFailure()) return;
  const auto meters = [&] {
    const Shown shown = last_status(output());
    return shown.line.size() >= 12 ? shown.line.substr(shown.line.size() - 12) : shown.line;
  };
  for (int i = 0; i < 10; ++i) type(">");
  type("m");
  ASSERT_TRUE(wait_for_output("ch 11")) << output();
  for (int tries = 0; tries < 60000 && meters()[10] != 'm'; ++tries) nap_ms(1);
  EXPECT_EQ(meters().find('m'), 10u) << meters();
  type("0");
  for (int tries = 0; tries < 60000 && meters()[9] != 'm'; ++tries) nap_ms(1);
  EXPECT_EQ(meters().substr(9, 2), "mm") << meters();
  type("!");
  for (int tries = 0; tries < 60000 && meters().find('m') != std::string::npos; ++tries) nap_ms(1);
  EXPECT_EQ(meters().find('m'), std::string::npos) << meters();
  Frames sound;
  EXPECT_EQ(finish(sound), 0) << output();
}

TEST_F(XmPlayKeys, KeyListAndModuleInfo) {
  XmModuleSpec named = steady_module(module_orders);
  named.name = "Steady Notes";
  named.instruments[1].name = "the bass";
  write_bytes(module_, xm_write(named));
  start();
  if (HasFatalFailure()) return;
  type("h");
  EXPECT_TRUE(wait_for_output("these keys")) << output();
  type("i");
  EXPECT_TRUE(wait_for_output("title    \"Steady Notes\"")) << output();
  EXPECT_TRUE(wait_for_output("2 instruments")) << output();
  EXPECT_TRUE(wait_for_output("  2 the bass")) << output();
  // The status line goes on below.
  const std::string before = output();
  const size_t info = before.find("the bass");
  ASSERT_NE(info, std::string::npos);
  const int drawn =
      static_cast<int>(std::count(before.begin(), before.begin() + static_cast<long>(info), '\r'));
  EXPECT_TRUE(wait_for_output("\rorder ", drawn + 1)) << output();
  Frames sound;
  EXPECT_EQ(finish(sound), 0) << output();
}

TEST_F(XmPlayKeys, NextAndPreviousFile) {
  const std::string second = dir_ + "/second.xm";
  write_bytes(second, xm_write(steady_module(2)));
  start({second, "--seconds", "60"});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(wait_for_output("playing " + module_ + " (1 of 2)")) << output();
  type("n");
  EXPECT_TRUE(wait_for_output(", on to the next file")) << output();
  EXPECT_TRUE(wait_for_output("playing " + second + " (2 of 2)")) << output();
  type("p");
  EXPECT_TRUE(wait_for_output(", back to the previous file")) << output();
  EXPECT_TRUE(wait_for_output("playing " + module_ + " (1 of 2)", 2)) << output();
  type("q");
  int status = 0;
  EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
  expect_terminal_restored();
}

// With keys, the song once through ends where the heard order positions come back.
TEST_F(XmPlayKeys, WithKeysTheSongStillEndsOnceThrough) {
  write_bytes(module_, xm_write(steady_module(1)));  // 1.92 s, then the wrap
  const Frames once = rendered({});
  start({});
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(dir_ + "/stderr");
  // The reader may still be taking the last lines from the terminal.
  for (int tries = 0; tries < 5000 && output().find("played ") == std::string::npos; ++tries) {
    nap_ms(1);
  }
  EXPECT_NE(output().find(", the end of the song"), std::string::npos) << output();
  const Frames sound =
      frames_of(read_bytes(sound_), static_cast<size_t>(std::max<int64_t>(lead_bytes_, 0)));
  const int64_t length = 32 * 2646;
  printf("[ environment ] %.1f ms recorded for a song of %.1f ms\n",
         ms(static_cast<int64_t>(sound.size())), ms(length));
  ASSERT_GE(static_cast<int64_t>(sound.size()), length);
  EXPECT_GE(first_difference(sound, 0, once, 0), length);
  expect_terminal_restored();
}

// The terminal comes back as it was however the player ends.
class XmPlayKeysSignal : public XmPlayKeys, public ::testing::WithParamInterface<int> {};

TEST_P(XmPlayKeysSignal, TerminalIsRestored) {
  const int signal_number = GetParam();
  start();
  signal_tool(pid_, signal_number);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  printf("[ environment ] %s: %s %d\n", strsignal(signal_number),
         WIFSIGNALED(status) ? "died of signal" : "exit status",
         WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  expect_terminal_restored();
}

INSTANTIATE_TEST_SUITE_P(Signals, XmPlayKeysSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
