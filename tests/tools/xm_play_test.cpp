// Runs the built xm-play on small modules, with SDL's disk driver as the sound device: what
// the device was given must be, byte for byte, what xm-render makes of the same module with the
// same options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tool_run.h"
#include "tools/xm_writer/xm_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t bytes_per_second = 44100 * 4;
// The disk device's blocks: 512 frames of 4 bytes.
constexpr size_t device_block_bytes = 512 * 4;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  fclose(file);
  return bytes;
}

std::string read_text(const std::string& path) {
  const std::vector<uint8_t> bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Notes on a looping sawtooth from the first row on, so that the first device block
// already sounds: 2,646 frames a row.
XmModuleSpec sounding_module(int patterns, int rows) {
  return xm_saw_and_bass_module(patterns, rows);
}

// The same with the lead panned left and the bass, on an instrument of its own, right: left and
// right differ, so that the stereo options change the sound.
XmModuleSpec panned_module(int patterns, int rows) {
  XmModuleSpec module_spec = sounding_module(patterns, rows);
  module_spec.instruments[0].samples[0].panning = 40;
  XmInstrumentSpec right = module_spec.instruments[0];
  right.samples[0].panning = 224;
  module_spec.instruments.push_back(right);
  for (XmPatternSpec& pattern : module_spec.patterns) {
    for (int row = 0; row < rows; ++row) {
      PatternCell& bass = xm_cell(pattern, module_spec.channels, row, 1);
      if (bass.instrument == 1) bass.instrument = 2;
    }
  }
  return module_spec;
}

// A WAV file's sound as stereo 16-bit frames: a mono file's values go to both channels, as
// xm-play's device gets them.
std::vector<uint8_t> stereo_sound(const std::vector<uint8_t>& wav) {
  const std::vector<uint8_t> data = wav_sound(wav);
  if (wav.size() < 44 || wav[22] != 1) return data;
  std::vector<uint8_t> stereo;
  stereo.reserve(data.size() * 2);
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    stereo.insert(stereo.end(), {data[i], data[i + 1], data[i], data[i + 1]});
  }
  return stereo;
}

// Milliseconds of the "played m:ss.mmm" line; -1 when there is none.
int64_t played_ms(const std::string& out) {
  const size_t at = out.find("played ");
  if (at == std::string::npos) return -1;
  int minutes = 0;
  int seconds = 0;
  int ms = 0;
  if (sscanf(out.c_str() + at, "played %d:%d.%d", &minutes, &seconds, &ms) != 3) return -1;
  return (minutes * 60 + seconds) * 1000 + ms;
}

struct ToolRun {
  int exit_code;  // 128 + signal when it was killed
  std::string out;
  std::string err;
  int signal;  // the signal that killed it, 0 when it exited
};

class XmPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xm_play_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    sound_ = dir_ + "/sound.raw";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return path;
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
    return path;
  }

  // Starts the tool with its output in files (those of `run`, for runs side by side); SDL's own
  // settings replaced by `sdl`.
  pid_t spawn(const char* tool, const std::vector<std::string>& args,
              const std::vector<std::string>& sdl, const std::string& run = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path(run).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path(run).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> strings{tool};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      if (strncmp(*e, "SDL_", 4) != 0) env_strings.emplace_back(*e);
    }
    env_strings.insert(env_strings.end(), sdl.begin(), sdl.end());
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << tool;
    return spawned == 0 ? pid : -1;
  }

  ToolRun finish(pid_t pid, const std::string& run = "") {
    ToolRun result{-1, "", "", 0};
    if (pid <= 0) return result;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
      result.exit_code = 128 + WTERMSIG(status);
      result.signal = WTERMSIG(status);
    }
    result.out = read_text(out_path(run));
    result.err = read_text(err_path(run));
    return result;
  }

  // xm-play on the disk device, writing what it plays to sound_.
  ToolRun play(const std::vector<std::string>& args) {
    return finish(spawn(XM_PLAY_PATH, args, disk_device()));
  }
  ToolRun run(const char* tool, const std::vector<std::string>& args,
              const std::vector<std::string>& sdl = {}) {
    return finish(spawn(tool, args, sdl));
  }

  std::vector<std::string> disk_device(const std::string& run = "") const {
    return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound_path(run)};
  }

  // The WAV data xm-render makes of the module, as stereo frames.
  std::vector<uint8_t> rendered(const std::string& module, const std::vector<std::string>& extra) {
    std::vector<std::string> args{module, "-o", dir_ + "/rendered.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = run(XM_RENDER_PATH, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return stereo_sound(read_bytes(dir_ + "/rendered.wav"));
  }

  // What the disk device wrote while the song played. SDL's thread writes silent blocks
  // while the device is open but not playing: before the first block of the song, and from
  // the stop until the device is closed (how many depends on the scheduler). The songs here
  // sound in every block, so those blocks, all zeros, are exactly what is left out.
  std::vector<uint8_t> played(const std::string& run = "") const {
    std::vector<uint8_t> sound = read_bytes(sound_path(run));
    const auto silent_block = [&sound](size_t at) {
      return std::all_of(sound.begin() + static_cast<long>(at),
                         sound.begin() + static_cast<long>(at + device_block_bytes),
                         [](uint8_t b) { return b == 0; });
    };
    size_t start = 0;
    while (start + device_block_bytes <= sound.size() && silent_block(start)) {
      start += device_block_bytes;
    }
    size_t end = sound.size();
    while (end >= start + device_block_bytes && silent_block(end - device_block_bytes)) {
      end -= device_block_bytes;
    }
    printf("the disk device wrote %zu silent block(s) before playback and %zu after the stop\n",
           start / device_block_bytes, (sound.size() - end) / device_block_bytes);
    return std::vector<uint8_t>(sound.begin() + static_cast<long>(start),
                                sound.begin() + static_cast<long>(end));
  }

  std::string out_path(const std::string& run = "") const { return dir_ + "/stdout" + run; }
  std::string err_path(const std::string& run = "") const { return dir_ + "/stderr" + run; }
  std::string sound_path(const std::string& run) const {
    return run.empty() ? sound_ : dir_ + "/sound" + run + ".raw";
  }

  std::string dir_;
  std::string sound_;
};

bool starts_with_silent_block(const std::vector<uint8_t>& data) {
  return data.size() >= device_block_bytes &&
         std::all_of(data.begin(), data.begin() + device_block_bytes,
                     [](uint8_t b) { return b == 0; });
}

// The first 2 s played are the buffer filled in advance; the rest is what the render
// thread rendered into each chunk as the device finished it.
TEST_F(XmPlay, PlaysWhatTheRendererMakesChunkForChunk) {
  // 4 patterns of 32 rows: 338,688 frames, so 3 s never reach the wrap.
  const std::string module = write_file("song.xm", xm_write(sounding_module(4, 32)));
  // Longer than the tool plays: the device goes on a little until it is stopped.
  const std::vector<uint8_t> reference = rendered(module, {"--seconds", "7"});
  ASSERT_EQ(reference.size(), 7 * bytes_per_second);
  ASSERT_FALSE(starts_with_silent_block(reference));

  const ToolRun r = play({module, "--seconds", "3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("playing " + module), std::string::npos) << r.out;
  EXPECT_GE(played_ms(r.out), 3000) << r.out;
  // A line for each order position, with the row and song time of the chunk being heard:
  // order 1 begins 84,672 frames in, in chunk 95, and its row 0 lasts three chunks.
  const size_t first_line = r.out.find('\n') + 1;
  EXPECT_EQ(r.out.substr(first_line, 22), "order   0/4  row   0  ") << r.out;
  EXPECT_NE(r.out.find("\norder   1/4  row   0  0:01."), std::string::npos) << r.out;

  const std::vector<uint8_t> sound = played();
  ASSERT_GE(sound.size(), 3 * bytes_per_second);
  ASSERT_LE(sound.size(), reference.size());
  const auto mismatch = std::mismatch(sound.begin(), sound.end(), reference.begin());
  EXPECT_EQ(mismatch.first, sound.end())
      << "first difference at byte " << (mismatch.first - sound.begin()) << " of " << sound.size();
}

TEST_F(XmPlay, WithoutSecondsPlaysTheSongOnceThrough) {
  // 16 rows: 42,336 frames, 0.96 s, then the wrap back to row 0 ends the pass.
  const std::string module = write_file("song.xm", xm_write(sounding_module(1, 16)));
  const std::vector<uint8_t> once = rendered(module, {});
  ASSERT_EQ(once.size(), 16u * 2646 * 4);

  const ToolRun r = play({module});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(", the end of the song"), std::string::npos) << r.out;
  EXPECT_GE(played_ms(r.out), 960) << r.out;
  // Each new order position gets its line when the output is not a terminal.
  EXPECT_NE(r.out.find("order   0/1  row"), std::string::npos) << r.out;

  const std::vector<uint8_t> sound = played();
  ASSERT_GE(sound.size(), once.size());
  EXPECT_TRUE(std::equal(once.begin(), once.end(), sound.begin()));
}

// Each sound option against xm-render with the same options, the players running side by side.
// 2 order positions of 16 rows: 84,672 frames (1.92 s) once through. The device plays on until
// it is stopped: after a fade's end, silence.
TEST_F(XmPlay, SoundOptionsSoundAsXmRenderMakesThem) {
  const std::string module = write_file("song.xm", xm_write(panned_module(2, 16)));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool fades;
  };
  const Case cases[] = {
      {"quieter", {"--gain", "-7.5"}, false},
      {"narrower", {"--stereo", "30"}, false},
      {"wider and louder, clipped", {"--stereo", "200", "--gain", "9"}, false},
      {"one channel on both", {"--channels", "1"}, false},
      {"faded", {"--fade", "0.75"}, true},
      {"three times", {"--repeat", "2"}, false},
      {"twice, faded over the second", {"--repeat", "1", "--fade", "1.5", "--stereo", "60"}, true},
      {"from order 1, faded", {"--start", "1", "--fade", "0.5", "--gain", "-3"}, true},
      {"for --seconds, faded", {"--seconds", "1.3", "--fade", "0.4", "--channels", "1"}, true},
  };
  std::vector<std::vector<uint8_t>> references;
  std::vector<pid_t> players;
  for (size_t i = 0; i < std::size(cases); ++i) {
    references.push_back(rendered(module, cases[i].args));
    std::vector<std::string> args{module};
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    const std::string name = std::to_string(i);
    players.push_back(spawn(XM_PLAY_PATH, args, disk_device(name), name));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = std::to_string(i);
    const ToolRun r = finish(players[i], name);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const bool timed = c.args[0] == "--seconds";
    EXPECT_EQ(r.out.find(", the end of the song") != std::string::npos, !timed) << r.out;
    const std::vector<uint8_t>& want = references[i];
    ASSERT_GE(want.size(), bytes_per_second / 2);
    std::vector<uint8_t> sound = played(name);
    printf("[ environment ] %s: %zu bytes played for %zu rendered\n", c.what, sound.size(),
           want.size());
    // A fade's last values round to 0, and may be left out with the silent blocks after it.
    if (c.fades && sound.size() < want.size()) sound.resize(want.size(), 0);
    ASSERT_GE(sound.size(), want.size());
    const auto mismatch = std::mismatch(want.begin(), want.end(), sound.begin());
    EXPECT_EQ(mismatch.first, want.end())
        << "first difference at byte " << (mismatch.first - want.begin()) << " of " << want.size();
    if (c.fades) {
      EXPECT_TRUE(std::all_of(sound.begin() + static_cast<long>(want.size()), sound.end(),
                              [](uint8_t b) { return b == 0; }))
          << "sound after the fade's end";
    }
  }
}

TEST_F(XmPlay, InterruptStopsCleanly) {
  const std::string module = write_file("song.xm", xm_write(sounding_module(2, 32)));
  const pid_t pid = spawn(XM_PLAY_PATH, {module, "--seconds", "600"}, disk_device());
  ASSERT_GT(pid, 0);
  // Wait until playback runs, then interrupt as Ctrl-C does.
  bool playing = false;
  for (int tries = 0; tries < 60000 && !playing; ++tries) {
    playing = read_text(out_path()).find("playing ") != std::string::npos;
    if (!playing) {
      timespec pause{0, 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  EXPECT_TRUE(playing);
  signal_tool(pid, SIGINT);
  const ToolRun r = finish(pid);
  // It closes the device, says so, and then dies of the signal, as the shell expects.
  EXPECT_EQ(r.signal, SIGINT) << "exit status " << r.exit_code << ": " << r.err;
  EXPECT_NE(r.out.find(", interrupted"), std::string::npos) << r.out;
}

TEST_F(XmPlay, WithoutASoundDeviceSaysSo) {
  const std::string module = write_file("song.xm", xm_write(sounding_module(1, 16)));
  const ToolRun r = run(XM_PLAY_PATH, {module}, {"SDL_AUDIODRIVER=no-such-driver"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("xm-play: cannot play '" + module + "': no sound device could be opened"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(XmPlay, ErrorsAreThoseOfXmRender) {
  const std::string module = write_file("song.xm", xm_write(sounding_module(1, 4)));
  const std::string text = write_file("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  XmModuleSpec refused_spec = sounding_module(1, 4);
  refused_spec.instruments[0].sample_count = 17;  // more than 16 samples: refused
  const std::string refused = write_file("refused.xm", xm_write(refused_spec));
  const std::string missing = dir_ + "/missing.xm";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // part of standard error
  };
  const Case cases[] = {
      {"missing input", {missing}, 1, "xm-play: cannot open '" + missing + "'"},
      {"input is a directory", {dir_}, 1, "'" + dir_ + "'"},
      {"not a module", {text}, 1, "xm-play: '" + text + "' is not an XM or MOD module"},
      {"refused module",
       {refused},
       1,
       "xm-play: '" + refused + "' is refused by the player: instrument 1 has 17 samples"},
      {"-- makes the next argument a file name", {"--", "--loud"}, 1, "cannot open '--loud'"},
      {"no input", {}, 2, "no input file given"},
      {"standard input twice", {"-", module, "-"}, 2, "standard input (-) can be given only once"},
      {"unknown option", {module, "--loud"}, 2, "unknown option '--loud'"},
      {"--seconds without a number", {module, "--seconds"}, 2, "--seconds needs"},
      {"--seconds abc", {module, "--seconds", "abc"}, 2, "'abc'"},
      {"--seconds 0", {module, "--seconds", "0"}, 2, "'0'"},
      {"--seconds past 30 minutes", {module, "--seconds", "1800.5"}, 2, "'1800.5'"},
      {"--seconds below one frame",
       {module, "--seconds", "0.00001"},
       2,
       "less than one frame (1/44100 s) in --seconds '0.00001'"},
      {"--start without an order", {module, "--start"}, 2, "--start needs an order position"},
      {"--mute 0", {module, "--mute", "0"}, 2, "channels are counted from 1, not 0"},
      {"--solo after -- is a file", {"--", missing, "--solo"}, 1, "cannot open '--solo'"},
      {"--gain out of range", {module, "--gain", "-61"}, 2, "--gain takes a number from -60 to 20"},
      {"--channels 3", {module, "--channels", "3"}, 2, "--channels takes 1 or 2, not '3'"},
      {"--repeat with --seconds",
       {module, "--repeat", "1", "--seconds", "5"},
       2,
       "--repeat is for a song once through; it does not go with --seconds"},
      {"--repeat with --loop-song",
       {module, "--loop-song", "--repeat", "1"},
       2,
       "--repeat needs an end to the song; it does not go with --loop-song"},
      {"--fade with --loop-song",
       {module, "--fade", "2", "--loop-song"},
       2,
       "--fade needs an end to the song; it does not go with --loop-song"},
      {"--bits", {module, "--bits", "24"}, 2, "--bits is for xm-render's files"},
      {"--normalize", {module, "--normalize"}, 2, "--normalize is for xm-render's files"},
      {"--samplerate",
       {module, "--samplerate", "48000"},
       2,
       "--samplerate is for xm-render's files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun r = play(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Nothing reached a device.
    EXPECT_FALSE(fs::exists(sound_));
  }
  // The same files give xm-render the same words.
  const ToolRun r = run(XM_RENDER_PATH, {text, "-o", dir_ + "/out.wav"});
  EXPECT_NE(r.err.find("xm-render: '" + text + "' is not an XM or MOD module"), std::string::npos);
}

// The time shown is the clock of the sound heard: at BPM 131 a tick lasts 841 frames, 19.07 ms,
// and the song time that adds up whole milliseconds run by run falls behind it by about 5 %.
TEST_F(XmPlay, TimeShownIsTheClockOfWhatIsHeard) {
  const std::string module = write_file("song.xm", xm_write(xm_silent_module(4, 16, 3, 131)));
  const ToolRun r = play({module});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  constexpr int64_t order_frames = 16 * 3 * 841;
  int orders_seen = 0;
  for (size_t at = r.out.find("order "); at != std::string::npos;
       at = r.out.find("order ", at + 1)) {
    int order = 0, length = 0, row = 0, minutes = 0, seconds = 0, ms = 0;
    ASSERT_EQ(sscanf(r.out.c_str() + at, "order %d/%d row %d %d:%d.%d", &order, &length, &row,
                     &minutes, &seconds, &ms),
              6)
        << r.out;
    const int64_t shown = (minutes * 60 + seconds) * 1000 + ms;
    // The line of the wrap back to order 0 may come before the end is seen.
    const int64_t begins = orders_seen * order_frames * 1000 / 44100;
    EXPECT_EQ(order, orders_seen % 4);
    printf("[ environment ] order %d shown first at %lld ms, row %d; it begins at %lld ms\n", order,
           static_cast<long long>(shown), row, static_cast<long long>(begins));
    // The line shows the end of the first chunk (20 ms) heard of the order position.
    EXPECT_GE(shown, begins) << r.out;
    EXPECT_LE(shown, begins + 21) << r.out;
    ++orders_seen;
  }
  EXPECT_GE(orders_seen, 4) << r.out;
}

// The files named in "playing NAME (i of n)" lines, in the order played.
std::vector<std::string> files_played(const std::string& out) {
  std::vector<std::string> files;
  for (size_t at = out.find("playing "); at != std::string::npos;
       at = out.find("playing ", at + 1)) {
    const size_t name = at + 8;
    const size_t end = out.find(" (", name);
    if (end == std::string::npos) break;
    files.push_back(out.substr(name, end - name));
  }
  return files;
}

TEST_F(XmPlay, SeveralFilesPlayInTurnPastOneThatCannotBeRead) {
  const std::string a = write_file("a.xm", xm_write(sounding_module(1, 16)));
  const std::string b = write_file("b.xm", xm_write(sounding_module(2, 16)));
  const std::string missing = dir_ + "/missing.xm";
  const ToolRun r = play({a, missing, b, "--seconds", "0.2"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("cannot open '" + missing + "'"), std::string::npos) << r.err;
  EXPECT_EQ(files_played(r.out), (std::vector<std::string>{a, b})) << r.out;
  EXPECT_NE(r.out.find("playing " + b + " (3 of 3)"), std::string::npos) << r.out;
  // Each file plays its --seconds.
  size_t ends = 0;
  for (size_t at = r.out.find("played 0:00.2"); at != std::string::npos;
       at = r.out.find("played 0:00.2", at + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, 2u) << r.out;
}

TEST_F(XmPlay, ShufflePlaysEachFileOnceInAnotherOrder) {
  std::vector<std::string> files;
  for (const char* name : {"a.xm", "b.xm", "c.xm", "d.xm", "e.xm", "f.xm"}) {
    files.push_back(write_file(name, xm_write(sounding_module(1, 4))));
  }
  // One order in 720 is the given one: five runs in that order would be a fault.
  bool reordered = false;
  for (int run = 0; run < 5 && !reordered; ++run) {
    std::vector<std::string> args = files;
    args.insert(args.end(), {"--shuffle", "--seconds", "0.05"});
    const ToolRun r = play(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> played = files_played(r.out);
    reordered = played != files;
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, files) << r.out;
  }
  EXPECT_TRUE(reordered);
}

TEST_F(XmPlay, LoopPlaysTheListAgain) {
  const std::string a = write_file("a.xm", xm_write(sounding_module(1, 4)));
  const std::string b = write_file("b.xm", xm_write(sounding_module(1, 8)));
  const pid_t pid = spawn(XM_PLAY_PATH, {a, b, "--loop", "--seconds", "0.05"}, disk_device());
  ASSERT_GT(pid, 0);
  // Until the list has come round to its first file again.
  for (int tries = 0; tries < 60000 && files_played(read_text(out_path())).size() < 3; ++tries) {
    timespec pause{0, 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  signal_tool(pid, SIGTERM);
  const ToolRun r = finish(pid);
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  const std::vector<std::string> played = files_played(r.out);
  ASSERT_GE(played.size(), 3u) << r.out;
  EXPECT_EQ(std::vector<std::string>(played.begin(), played.begin() + 3),
            (std::vector<std::string>{a, b, a}))
      << r.out;
}

TEST_F(XmPlay, LoopSongPlaysPastTheSongsEnd) {
  // 16 rows of 2,646 frames: 0.96 s once through.
  const std::string module = write_file("song.xm", xm_write(sounding_module(1, 16)));
  const pid_t pid = spawn(XM_PLAY_PATH, {module, "--loop-song"}, disk_device());
  ASSERT_GT(pid, 0);
  // Until the device has taken three times the song.
  for (int tries = 0; tries < 60000 && read_bytes(sound_).size() < 3 * bytes_per_second; ++tries) {
    timespec pause{0, 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  signal_tool(pid, SIGTERM);
  const ToolRun r = finish(pid);
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_NE(r.out.find(", interrupted"), std::string::npos) << r.out;
  EXPECT_GT(played_ms(r.out), 2000) << r.out;
}

TEST_F(XmPlay, HelpDescribesTheTool) {
  const ToolRun r = run(XM_PLAY_PATH, {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: xm-play FILE.xm... [--seconds N]"), std::string::npos);
  EXPECT_NE(r.out.find("Ctrl-C"), std::string::npos);
}

}  // namespace
