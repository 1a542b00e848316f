// xm-render's FLAC, Ogg Vorbis, Opus and MP3 output, read back with libsndfile: FLAC holds
// exactly the WAV's samples, the lossy formats the same sound within their codecs' limits,
// and every rule of the output files holds for them as for WAV.
#include <ebur128.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/tool_files_test.h"

namespace {

namespace fs = std::filesystem;

constexpr int seconds = 4;

// Sound whose spectrum moves: a saw lead over five octaves, and bursts of noise, so that the
// band levels of one stretch differ from the next.
XmModuleSpec moving_module() {
  XmModuleSpec m = xm_silent_module(2, 32, 3, 125);
  m.channels = 2;
  for (XmPatternSpec& p : m.patterns) p.cells.assign(static_cast<size_t>(p.rows) * 2, {});
  XmSampleSpec saw;
  saw.sixteen_bit = true;
  for (int i = 0; i < 100; ++i) saw.values.push_back(static_cast<int16_t>(i * 600 - 30000));
  saw.loop_type = 1;
  saw.loop_length = 100;
  XmSampleSpec noise;
  noise.sixteen_bit = true;
  uint32_t state = 1;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1664525u + 1013904223u;
    noise.values.push_back(static_cast<int16_t>((state >> 16) - 32768) / 2);
  }
  noise.loop_type = 1;
  noise.loop_length = 4000;
  XmInstrumentSpec lead;
  lead.samples = {saw};
  XmInstrumentSpec hiss;
  hiss.samples = {noise};
  m.instruments = {lead, hiss};
  for (size_t p = 0; p < m.patterns.size(); ++p) {
    for (int row = 0; row < 32; row += 2) {
      PatternCell& cell = xm_cell(m.patterns[p], 2, row, 0);
      cell.note = static_cast<uint8_t>(13 + (row * 7 + static_cast<int>(p) * 11) % 60);
      cell.instrument = 1;
    }
    for (int row = 0; row < 32; row += 8) {
      PatternCell& cell = xm_cell(m.patterns[p], 2, row, 1);
      cell.note = row % 16 == 0 ? static_cast<uint8_t>(49) : static_cast<uint8_t>(97);
      cell.instrument = row % 16 == 0 ? 2 : 0;
    }
  }
  return m;
}

struct Decoded {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
  int64_t frames() const {
    return channels == 0 ? 0 : static_cast<int64_t>(samples.size()) / channels;
  }
};

Decoded decode(const std::string& path) {
  Decoded d;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return d;
  d.rate = info.samplerate;
  d.channels = info.channels;
  std::vector<float> block(8192 * static_cast<size_t>(info.channels));
  while (true) {
    const sf_count_t got = sf_readf_float(file, block.data(), 8192);
    if (got <= 0) break;
    d.samples.insert(d.samples.end(), block.begin(), block.begin() + got * info.channels);
  }
  sf_close(file);
  return d;
}

std::vector<int16_t> decode_shorts(const std::string& path, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return {};
  rate = info.samplerate;
  std::vector<int16_t> values(static_cast<size_t>(info.frames) * info.channels);
  EXPECT_EQ(sf_readf_short(file, values.data(), info.frames), info.frames);
  sf_close(file);
  return values;
}

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2.0 * M_PI / static_cast<double>(length);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += length) {
      std::complex<double> w(1.0);
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + length / 2] * w;
        a[i + k] = u + v;
        a[i + k + length / 2] = u - v;
        w *= step;
      }
    }
  }
}

// The level in dB of each octave band from 50 Hz to 12.8 kHz, for each tenth of a second of
// the mono sum: what a listener hears of the sound's colour over time.
std::vector<double> band_levels(const Decoded& d) {
  constexpr double edges[] = {50, 100, 200, 400, 800, 1600, 3200, 6400, 12800};
  constexpr size_t fft_size = 8192;
  const auto window = static_cast<int64_t>(d.rate / 10);
  std::vector<double> levels;
  for (int64_t start = 0; start + window <= d.frames(); start += window) {
    std::vector<std::complex<double>> a(fft_size);
    for (int64_t i = 0; i < window; ++i) {
      const size_t at = static_cast<size_t>((start + i) * d.channels);
      const double hann =
          0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(window));
      a[static_cast<size_t>(i)] = hann * (d.samples[at] + d.samples[at + 1]);
    }
    fft(a);
    for (size_t b = 0; b + 1 < std::size(edges); ++b) {
      double energy = 1e-12;
      const auto first = static_cast<size_t>(edges[b] * fft_size / d.rate);
      const auto last = static_cast<size_t>(edges[b + 1] * fft_size / d.rate);
      for (size_t k = first; k < last; ++k) energy += std::norm(a[k]);
      levels.push_back(10.0 * std::log10(energy));
    }
  }
  return levels;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

class RenderFormats : public ToolFiles {
 protected:
  void SetUp() override {
    ToolFiles::SetUp();
    module_ = write_file("song.xm", xm_write(moving_module()));
    scratch_ = root_ + "/scratch";
    fs::create_directory(scratch_);
  }
  // xm-render with its scratch files in a directory of the test's own. Under the leak
  // checker, what the codec libraries keep after a failed write is theirs (see the file).
  ToolRun render(const std::vector<std::string>& args, ToolIo io = {}) {
    io.env.push_back("TMPDIR=" + scratch_);
    io.env.push_back("LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0");
    return run(XM_RENDER_PATH, args, io);
  }
  std::string render_to(const std::string& name, std::vector<std::string> extra = {}) {
    const std::string out = root_ + "/" + name;
    std::vector<std::string> args{module_, "-o", out, "--seconds", std::to_string(seconds)};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolRun r = render(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return out;
  }
  std::string module_;
  std::string scratch_;
};

TEST_F(RenderFormats, FlacHoldsExactlyTheWavSamples) {
  int wav_rate = 0;
  int flac_rate = 0;
  const std::vector<int16_t> wav = decode_shorts(render_to("song.wav"), wav_rate);
  const std::vector<int16_t> flac = decode_shorts(render_to("song.flac"), flac_rate);
  EXPECT_EQ(flac_rate, 44100);
  ASSERT_EQ(wav.size(), size_t{seconds} * 44100 * 2);
  EXPECT_TRUE(wav == flac);
  // Upper case, and --format over an extension that names none, give the same.
  EXPECT_TRUE(decode_shorts(render_to("SONG.FLAC"), flac_rate) == wav);
  EXPECT_TRUE(decode_shorts(render_to("song.audio", {"--format", "flac"}), flac_rate) == wav);
}

// Each lossy file is as long as the WAV but for its codec's padding, and its band levels over
// time follow the WAV's.
TEST_F(RenderFormats, LossyFilesSoundLikeTheWav) {
  const Decoded wav = decode(render_to("song.wav"));
  const std::vector<double> reference = band_levels(wav);
  struct Case {
    const char* name;
    int rate;
    double padding_seconds;  // the most the decoded length may differ
  };
  // Vorbis and Opus (pre-skip and granule position) give the length exactly, but for the
  // resampler's rounding at 48,000 Hz; MP3 keeps the encoder's delay and last frame's
  // padding, at most two frames of 1,152.
  const Case cases[] = {{"song.ogg", 44100, 0.0},
                        {"song.opus", 48000, 0.001},
                        {"song.mp3", 44100, 2 * 1152 / 44100.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(render_to(c.name));
    EXPECT_EQ(d.rate, c.rate);
    EXPECT_EQ(d.channels, 2);
    const double length = static_cast<double>(d.frames()) / d.rate;
    printf("%s: %lld frames at %d Hz, %.6f s against %d s\n", c.name,
           static_cast<long long>(d.frames()), d.rate, length, seconds);
    EXPECT_NEAR(length, seconds, c.padding_seconds + 1e-9);
    const double r = correlation(reference, band_levels(d));
    printf("%s: band levels correlate %.4f with the WAV's\n", c.name, r);
    EXPECT_GT(r, 0.95);
  }
}

// A pipe gets the same file as a regular one (the same sound: an Ogg stream's serial number
// is random), through a scratch file that is gone afterwards.
TEST_F(RenderFormats, APipeGetsTheSameFileAsARegularOne) {
  for (const char* format : {"flac", "ogg", "opus", "mp3"}) {
    SCOPED_TRACE(format);
    const std::string file = render_to(std::string("song.") + format);
    ToolIo io;
    io.stdout_pipe = true;
    const ToolRun r =
        render({module_, "-o", "-", "--format", format, "--seconds", std::to_string(seconds)}, io);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_empty(scratch_));
    const std::string piped = root_ + "/piped";
    write_bytes(piped, std::vector<uint8_t>(r.out.begin(), r.out.end()));
    if (std::string(format) == "flac") {
      EXPECT_TRUE(read_bytes(piped) == read_bytes(file));
    }
    EXPECT_TRUE(decode(piped).samples == decode(file).samples);
  }
}

// An unknown extension, format or quality is a usage error that names what is taken; nothing
// is written.
TEST_F(RenderFormats, BadFormatsAndQualitiesAreUsageErrors) {
  const std::string formats = "wav, flac, ogg, opus, mp3";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-o", dir_ + "/song.aiff"},
       "the output's extension names no format (" + formats + "; or give --format): '" + dir_ +
           "/song.aiff'"},
      {{"-o", dir_ + "/song.ogg", "--format", "aac"},
       "--format takes one of " + formats + ", not 'aac'"},
      {{"-o", dir_ + "/song.ogg", "--format"}, "--format needs a name: one of '" + formats + "'"},
      {{"-o", dir_ + "/song.ogg", "--quality", "11"},
       "--quality takes a number from 0 to 10, not '11'"},
      {{"-o", dir_ + "/song.ogg", "--quality", "-1"},
       "--quality takes a number from 0 to 10, not '-1'"},
      {{"-o", dir_ + "/song.ogg", "--quality"}, "--quality needs a number"},
      {{"-o", dir_ + "/song.flac", "--quality", "5"},
       "--quality is for ogg, opus and mp3, not for 'flac'"},
      {{"-o", dir_ + "/song.wav", "--quality", "5"},
       "--quality is for ogg, opus and mp3, not for 'wav'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{module_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = render(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("xm-render: " + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(names(), (std::set<std::string>{"song.xm"}));
  }
}

// The quality changes the size, within the scale's ends.
TEST_F(RenderFormats, QualityChangesTheSize) {
  for (const char* format : {"ogg", "opus", "mp3"}) {
    SCOPED_TRACE(format);
    const std::string name = std::string("q.") + format;
    const auto low = fs::file_size(render_to(name, {"--quality", "0"}));
    const auto middle = fs::file_size(render_to(name));
    const auto high = fs::file_size(render_to(name, {"--quality", "10"}));
    EXPECT_LT(low, middle);
    EXPECT_LT(middle, high);
  }
}

// A write that fails midway (a file-size limit, as a full disk) leaves an earlier file as it
// was, and neither a temporary nor a scratch file: into a file, and into a pipe, whose
// scratch file is what fills up then.
TEST_F(RenderFormats, AFailedWriteLeavesNothing) {
  const std::string old = write_file("out.old", {'o', 'l', 'd'});
  for (const char* format : {"flac", "ogg", "opus", "mp3"}) {
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(format) + (pipe ? " into a pipe" : " into a file"));
      ToolIo io;
      io.file_size_limit = 20000;
      io.stdout_pipe = pipe;
      const std::string out = pipe ? "-" : old;
      const ToolRun r = render({module_, "-o", out, "--format", format, "--seconds", "20"}, io);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.signal, 0);
      EXPECT_NE(r.err.find("xm-render: cannot write '" +
                           std::string(pipe ? "standard output" : old) + "': File too large"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(read_text(old), "old");
      EXPECT_EQ(names(), (std::set<std::string>{"song.xm", "out.old"}));
      EXPECT_TRUE(fs::is_empty(scratch_));
    }
  }
}

// Stopped while it encodes for a pipe, the tool removes its scratch file too.
TEST_F(RenderFormats, AStopSignalRemovesTheScratchFile) {
  ToolIo io;
  io.stdout_pipe = true;
  bool seen = false;
  io.started = [&](pid_t pid) {
    for (int tries = 0; tries < 60000 && !seen; ++tries) {
      seen = !fs::is_empty(scratch_);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    signal_tool(pid, SIGTERM);
  };
  const ToolRun r = render({module_, "-o", "-", "--format", "flac", "--seconds", "1800"}, io);
  EXPECT_TRUE(seen);
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(fs::is_empty(scratch_));
}

}  // namespace

// What libsndfile reads back of a file's tags, empty for one it does not find.
struct ReadTags {
  std::string title;
  std::string comment;
  std::string software;
};

ReadTags read_tags(const std::string& path) {
  ReadTags tags;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return tags;
  for (const auto& [kind, text] :
       {std::pair{SF_STR_TITLE, &tags.title}, std::pair{SF_STR_COMMENT, &tags.comment},
        std::pair{SF_STR_SOFTWARE, &tags.software}}) {
    const char* got = sf_get_string(file, kind);
    if (got != nullptr) *text = got;
  }
  sf_close(file);
  return tags;
}

// What ffprobe reads of an MP3 file's ID3 tag, which libsndfile does not read back: "title=...".
std::string probed_tags(const std::string& path) {
  const std::string command =
      "ffprobe -v error -show_entries format_tags=title,comment -of "
      "default=noprint_wrappers=1 '" +
      path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char block[256];
  while (fgets(block, sizeof block, pipe) != nullptr) text += block;
  pclose(pipe);
  return text;
}

// The module's name, its instruments' names (an empty one between kept as an empty line) and
// its tracker are the tags of every format; --title sets another title.
TEST_F(RenderFormats, EveryFormatCarriesTheModulesNames) {
  XmModuleSpec named = moving_module();
  named.name = "Moving Parts";
  named.tracker = "Tracker 2.0";
  named.instruments[0].name = "";
  named.instruments[1].name = "hiss & noise";
  const std::string module = write_file("named.xm", xm_write(named));
  for (const bool given : {false, true}) {
    const std::string title = given ? "Another Name" : "Moving Parts";
    for (const char* format : {"wav", "flac", "ogg", "opus", "mp3"}) {
      SCOPED_TRACE(std::string(format) + (given ? " with --title" : ""));
      const std::string out = root_ + "/named." + format;
      std::vector<std::string> args{module, "-o", out, "--seconds", "1"};
      if (given) args.insert(args.end(), {"--title", title});
      const ToolRun r = render(args);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      if (std::string(format) == "mp3") {
        // LAME names itself as the encoder.
        EXPECT_EQ(probed_tags(out), "TAG:title=" + title + "\nTAG:comment=\nhiss & noise\n");
        continue;
      }
      const ReadTags tags = read_tags(out);
      EXPECT_EQ(tags.title, title);
      EXPECT_EQ(tags.comment, "\nhiss & noise");
      // libsndfile adds its own name to the software of FLAC and Ogg files.
      EXPECT_EQ(tags.software.rfind("Tracker 2.0", 0), 0u) << tags.software;
    }
  }
}

// --samplerate converts the sound to another rate: the file is at that rate, exactly as long as
// the render in frames of it, and sounds as the WAV does (band levels of tenths of a second: at
// most 8,192 frames). --channels 1 makes one channel of it.
TEST_F(RenderFormats, AnotherRateOrOneChannelIsTheSameSound) {
  const Decoded wav = decode(render_to("song.wav"));
  const std::vector<double> reference = band_levels(wav);
  struct Case {
    const char* name;
    const char* rate;
    int frames;
  };
  const Case cases[] = {{"r.wav", "22050", 4 * 22050},
                        {"r.wav", "48000", 4 * 48000},
                        {"r.flac", "64000", 4 * 64000},
                        {"r.ogg", "32000", 4 * 32000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + c.rate);
    const Decoded d = decode(render_to(c.name, {"--samplerate", c.rate}));
    EXPECT_EQ(d.rate, atoi(c.rate));
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.frames(), c.frames);
    if (d.rate == 0) continue;  // not written: said above
    const double r = correlation(reference, band_levels(d));
    printf("%s at %s Hz: band levels correlate %.4f with the WAV's\n", c.name, c.rate, r);
    EXPECT_GT(r, 0.95);
  }
  const Decoded mono = decode(render_to("mono.flac", {"--channels", "1"}));
  EXPECT_EQ(mono.rate, 44100);
  EXPECT_EQ(mono.channels, 1);
  EXPECT_EQ(mono.frames(), 4 * 44100);
  // Each value the mean of the WAV's two, within the roundings of both.
  float off = 0.0f;
  for (int64_t i = 0; i < mono.frames(); ++i) {
    const float l = wav.samples[static_cast<size_t>(2 * i)];
    const float r = wav.samples[static_cast<size_t>(2 * i + 1)];
    off = std::max(off, std::abs(mono.samples[static_cast<size_t>(i)] - (l + r) / 2));
  }
  EXPECT_LE(off, 1.0f / 32768);
  // Opus takes 48,000 Hz alone.
  EXPECT_EQ(decode(render_to("r.opus", {"--samplerate", "48000"})).rate, 48000);
  const ToolRun opus = render({module_, "-o", root_ + "/r.opus", "--samplerate", "22050"});
  EXPECT_EQ(opus.exit_code, 2);
  EXPECT_NE(opus.err.find("--samplerate for opus can only be 48000"), std::string::npos)
      << opus.err;
}

// The integrated loudness of decoded stereo sound, as libebur128 measures it.
double loudness_of(const Decoded& d) {
  ebur128_state* state = ebur128_init(2, static_cast<unsigned>(d.rate), EBUR128_MODE_I);
  ebur128_add_frames_float(state, d.samples.data(), static_cast<size_t>(d.frames()));
  double loudness = 0.0;
  ebur128_loudness_global(state, &loudness);
  ebur128_destroy(&state);
  return loudness;
}

// --normalize brings the file to -23 LUFS whatever the gain before, and says by how much it
// changed the render's loudness; a silent song stays silent.
TEST_F(RenderFormats, NormalizeGivesEbuLoudness) {
  const double plain = loudness_of(decode(render_to("plain.wav")));
  for (const char* gain : {"0", "-12", "6"}) {
    SCOPED_TRACE(std::string("--gain ") + gain);
    const std::string out = root_ + "/loud.flac";
    const ToolRun r = render(
        {module_, "-o", out, "--seconds", std::to_string(seconds), "--normalize", "--gain", gain});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NEAR(loudness_of(decode(out)), -23.0, 0.05);
    // The render's own measure, before 16-bit rounding, is the plain file's and the gain within
    // a hundredth; the change is what it takes from there to -23.
    const size_t at = r.out.find("; loudness ");
    const size_t by = r.out.find("changed by ");
    ASSERT_NE(by, std::string::npos) << r.out;
    const double measured = atof(r.out.c_str() + at + 11);
    EXPECT_NEAR(measured, plain + atof(gain), 0.01) << r.out;
    EXPECT_NEAR(atof(r.out.c_str() + by + 11), -23.0 - measured, 0.0051) << r.out;
  }
  const std::string silent = write_file("silent.xm", xm_write(xm_silent_module(1, 16, 3)));
  const ToolRun r = render({silent, "-o", root_ + "/silent.wav", "--normalize"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("peak -inf dBFS (0), 0 clipped samples; loudness -inf LUFS, changed by "
                       "+0.00 dB\n"),
            std::string::npos)
      << r.out;
}

// --bits 24 and float keep what the 16-bit file rounds away: a float value is the mixer's own
// (the 16-bit value is it rounded), a 24-bit one it rounded at 256 times the steps; FLAC holds
// the 24-bit WAV's values exactly. The lossy formats take no --bits.
TEST_F(RenderFormats, WiderSamplesHoldTheMixersValues) {
  const auto raw = [](const std::string& path) {
    const std::vector<uint8_t> wav = read_bytes(path);
    return std::vector<uint8_t>(wav.begin() + std::min<size_t>(44, wav.size()), wav.end());
  };
  const std::vector<uint8_t> plain = raw(render_to("b16.wav"));
  const std::vector<uint8_t> wide = raw(render_to("b24.wav", {"--bits", "24"}));
  const std::vector<uint8_t> floats = raw(render_to("bf.wav", {"--bits", "float"}));
  const size_t values = plain.size() / 2;
  ASSERT_EQ(values, size_t{seconds} * 44100 * 2);
  ASSERT_EQ(wide.size(), values * 3);
  ASSERT_EQ(floats.size(), values * 4);
  std::vector<int32_t> wide_values(values);
  size_t float_off = 0;
  size_t wide_off = 0;
  for (size_t i = 0; i < values; ++i) {
    const int v16 = static_cast<int16_t>(plain[2 * i] | plain[2 * i + 1] << 8);
    const int32_t v24 =
        static_cast<int32_t>(
            static_cast<uint32_t>(wide[3 * i] | wide[3 * i + 1] << 8 | wide[3 * i + 2] << 16)
            << 8) >>
        8;
    wide_values[i] = v24;
    float f;
    memcpy(&f, floats.data() + 4 * i, 4);
    float_off += std::nearbyint(f * 32768.0f) != static_cast<float>(v16) ? 1 : 0;
    wide_off += std::abs(v24 - 256 * v16) > 128 ? 1 : 0;
  }
  EXPECT_EQ(float_off, 0u);
  EXPECT_EQ(wide_off, 0u);

  SF_INFO info{};
  SNDFILE* flac = sf_open(render_to("b24.flac", {"--bits", "24"}).c_str(), SFM_READ, &info);
  ASSERT_NE(flac, nullptr);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
  std::vector<int32_t> decoded(values);
  EXPECT_EQ(sf_readf_int(flac, decoded.data(), info.frames), static_cast<sf_count_t>(values / 2));
  sf_close(flac);
  for (int32_t& v : decoded) v >>= 8;
  EXPECT_TRUE(decoded == wide_values);

  struct Refused {
    const char* format;
    const char* bits;
    const char* says;
  };
  for (const Refused& c : {Refused{"flac", "float", "--bits float is for wav, not for 'flac'"},
                           Refused{"mp3", "24", "--bits 24 is for wav and flac, not for 'mp3'"},
                           Refused{"wav", "32", "--bits takes 16, 24 or float, not '32'"}}) {
    const ToolRun r =
        render({module_, "-o", root_ + "/never", "--format", c.format, "--bits", c.bits});
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}
