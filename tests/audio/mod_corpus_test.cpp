// Plays MODs beside libxmp, the reference player, and holds our play to it: every real MOD of
// the test corpus, and each ProTracker effect in a module made here. The rows must come in the
// same order at the same times, the loudness rise and fall with libxmp's, each channel sound
// on the same side, and one note keep libxmp's pitch.
//
// mod_corpus_test DIR [gtest flags]
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/settings.h"
#include "audio/stream.h"
#include "player/channel.h"
#include "player/memory_stream.h"
#include "player/sample_rate.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tests/corpus_modules.h"
#include "tools/xm_writer/mod_writer.h"

namespace {

const char* corpus_dir = nullptr;

constexpr int max_seconds = 60;
constexpr int max_frames = max_seconds * sample_rate;

struct RowStart {
  int order;
  int row;
  int64_t frame;
  bool operator==(const RowStart& other) const { return order == other.order && row == other.row; }
};

// What one player did: the rows as they started and the sound, stereo.
struct Play {
  std::vector<RowStart> rows;
  std::vector<int16_t> pcm;
};

// libxmp with linear interpolation and full stereo separation, as the Amiga sounds, to the
// end of the song's first pass or max_seconds.
Play play_libxmp(const std::vector<uint8_t>& module) {
  Play play;
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, module.data(), static_cast<long>(module.size())) != 0) {
    xmp_free_context(context);
    return play;
  }
  xmp_start_player(context, sample_rate, 0);
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  xmp_set_player(context, XMP_PLAYER_MIX, 100);
  int64_t frames = 0;
  while (frames < max_frames && xmp_play_frame(context) == 0) {
    xmp_frame_info info{};
    xmp_get_frame_info(context, &info);
    if (info.loop_count > 0) break;
    if (info.frame == 0) play.rows.push_back({info.pos, info.row, frames});
    const auto* pcm = static_cast<const int16_t*>(info.buffer);
    play.pcm.insert(play.pcm.end(), pcm, pcm + info.buffer_size / 2);
    frames += info.buffer_size / 4;
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return play;
}

// Ours: the rows from the sequencer tick by tick, the sound from the stream's chunks.
Play play_ours(const std::vector<uint8_t>& module, int64_t frames_wanted) {
  Play play;
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(module.size()), 0, module.data()};
  Song* song = song_create(&source);
  if (song == nullptr) return play;
  channels_reset(song->channel_count);
  song_start_playback(song);
  for (int64_t frame = 0; frame < frames_wanted; frame += song->playback.tick_length) {
    const bool row_tick = song->playback.tick_counter == 0;
    song->tick_function(song);
    if (row_tick)
      play.rows.push_back({song->playback.current_order, song->playback.current_row, frame});
  }
  song_free(song);

  song = song_create(&source);
  if (song == nullptr || !audio_start_offline(song)) return play;
  for (int chunk = 0; int64_t{chunk} * chunk_frames < frames_wanted; ++chunk) {
    if (chunk >= chunk_count) render_chunk();
    const int16_t* pcm = pcm_buffer + static_cast<size_t>(chunk % chunk_count) * chunk_frames * 2;
    play.pcm.insert(play.pcm.end(), pcm, pcm + chunk_frames * 2);
  }
  play.pcm.resize(static_cast<size_t>(frames_wanted) * 2);
  song_free(song);
  return play;
}

struct Windows {
  std::vector<double> level;    // RMS of left and right together
  std::vector<double> balance;  // (right - left) / (right + left) of their RMS; 0 when silent
};

Windows windows_of(const std::vector<int16_t>& pcm, size_t window_frames) {
  Windows w;
  for (size_t start = 0; start + window_frames * 2 <= pcm.size(); start += window_frames * 2) {
    double left = 0, right = 0;
    for (size_t i = start; i < start + window_frames * 2; i += 2) {
      left += static_cast<double>(pcm[i]) * pcm[i];
      right += static_cast<double>(pcm[i + 1]) * pcm[i + 1];
    }
    left = std::sqrt(left / window_frames);
    right = std::sqrt(right / window_frames);
    w.level.push_back(std::sqrt((left * left + right * right) / 2));
    w.balance.push_back(left + right > 1 ? (right - left) / (right + left) : 0);
  }
  return w;
}

// The median over the windows of how far ours stands above its difference from theirs, in
// dB: sample for sample, so a note at another pitch, time or volume pulls it down.
double median_snr_db(const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs,
                     size_t window_frames) {
  std::vector<double> snr;
  const size_t n = std::min(ours.size(), theirs.size());
  for (size_t start = 0; start + window_frames * 2 <= n; start += window_frames * 2) {
    double signal = 0, noise = 0;
    for (size_t i = start; i < start + window_frames * 2; ++i) {
      const double a = ours[i], d = a - theirs[i];
      signal += a * a;
      noise += d * d;
    }
    if (signal > 0) snr.push_back(noise > 0 ? 10 * std::log10(signal / noise) : 99);
  }
  if (snr.empty()) return 0;
  std::nth_element(snr.begin(), snr.begin() + snr.size() / 2, snr.end());
  return snr[snr.size() / 2];
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Sign changes of the left and the right channel: for one note of a plain wave, its pitch.
int64_t crossings(const std::vector<int16_t>& pcm) {
  int64_t count = 0;
  for (size_t i = 2; i < pcm.size(); ++i) count += (pcm[i] < 0) != (pcm[i - 2] < 0);
  return count;
}

// How our play of a module stands to libxmp's.
struct Comparison {
  size_t rows;        // rows from the start in the same order position and row
  size_t their_rows;  // rows libxmp played
  double worst_ms;    // the largest difference of those rows' start times
  double level_r;     // correlation of the windows' loudness
  double level_db;    // ours over theirs, all windows together
  double balance;     // mean difference of the loud windows' left-right balance
  double pitch;       // ours over theirs, by sign changes
  double snr_db;      // sample for sample: printed, not held (the mixers differ in their ramps)
  int peak;           // ours
};

Comparison compare(const std::vector<uint8_t>& module, size_t window_frames) {
  Comparison c{};
  const Play theirs = play_libxmp(module);
  const int64_t frames = static_cast<int64_t>(theirs.pcm.size() / 2);
  const Play ours = play_ours(module, frames);
  c.their_rows = theirs.rows.size();
  int64_t worst = 0;
  while (c.rows < theirs.rows.size() && c.rows < ours.rows.size() &&
         theirs.rows[c.rows] == ours.rows[c.rows]) {
    worst = std::max(worst, std::abs(theirs.rows[c.rows].frame - ours.rows[c.rows].frame));
    ++c.rows;
  }
  c.worst_ms = 1000.0 * static_cast<double>(worst) / sample_rate;

  const Windows a = windows_of(ours.pcm, window_frames);
  const Windows b = windows_of(theirs.pcm, window_frames);
  c.level_r = correlation(a.level, b.level);
  double ours_sum = 0, theirs_sum = 0;
  size_t loud = 0;
  for (size_t i = 0; i < std::min(a.level.size(), b.level.size()); ++i) {
    ours_sum += a.level[i], theirs_sum += b.level[i];
    if (a.level[i] > 300 && b.level[i] > 300) {
      c.balance += std::abs(a.balance[i] - b.balance[i]);
      ++loud;
    }
  }
  c.level_db = 20 * std::log10(ours_sum / theirs_sum);
  c.balance = loud > 0 ? c.balance / static_cast<double>(loud) : 0;
  c.pitch = static_cast<double>(crossings(ours.pcm)) / static_cast<double>(crossings(theirs.pcm));
  c.snr_db = median_snr_db(ours.pcm, theirs.pcm, window_frames);
  for (int16_t v : ours.pcm) c.peak = std::max(c.peak, std::abs(int{v}));
  return c;
}

void print_heading() {
  std::printf("%-48s %6s %8s %7s %7s %8s %7s %7s\n", "module", "rows", "max ms", "level r", "dB",
              "balance", "peak", "snr dB");
}

void print_row(const std::string& name, const Comparison& c) {
  std::printf("%-48s %6zu %8.1f %7.3f %7.1f %8.3f %7d %7.1f\n", name.c_str(), c.rows, c.worst_ms,
              c.level_r, c.level_db, c.balance, c.peak, c.snr_db);
}

// One pattern of 16 rows (a break on channel 4 ends it) over a square wave of 32 values a
// cycle (sample 1), a falling ramp of 2,048 values (sample 2) and the square again tuned
// up 7 and down 8 eighths (samples 3 and 4); the cells given go on top.
struct EffectCase {
  const char* what;
  std::vector<std::pair<int, ModCell>> cells;  // (row x 16 + channel, cell)
  const char* tag = "M.K.";
  int channels = 4;
  // The waveform is compared sample for sample, unless the pitch leaves the table's notes:
  // there the players' frequencies part in their last digits and the phases drift apart.
  bool on_the_notes = true;
};

std::vector<uint8_t> effect_module(const EffectCase& c) {
  ModModuleSpec module;
  module.tag = c.tag;
  module.channels = c.channels;
  module.patterns.resize(1);
  for (const auto& [at, cell] : c.cells)
    mod_cell(module.patterns[0], c.channels, at / 16, at % 16) = cell;
  mod_cell(module.patterns[0], c.channels, 15, 3).effect = 0xD;
  ModSampleSpec square;
  for (int i = 0; i < 64; ++i) square.values.push_back(static_cast<int8_t>(i % 32 < 16 ? 90 : -90));
  square.loop_length = 32;
  ModSampleSpec ramp;
  for (int i = 0; i < 2048; ++i) ramp.values.push_back(static_cast<int8_t>(100 - i / 10));
  ModSampleSpec up = square, down = square;
  up.finetune = 7;
  down.finetune = 8;
  module.samples = {square, ramp, up, down};
  return mod_write(module);
}

// Row r, channel ch of the case's pattern.
constexpr int at(int row, int channel) { return row * 16 + channel; }

// ProTracker's effects one by one, in modules made here, against libxmp's play of the same.
TEST(ModEffects, EachPlaysAsLibxmpPlaysIt) {
  const ModCell note{428, 1, 0, 0};
  // Every case but the last sounds one note at a time: there the sign changes give the pitch.
  const EffectCase cases[] = {
      {.what = "arpeggio",
       .cells = {{at(0, 0), {428, 1, 0x0, 0x37}}, {at(1, 0), {0, 0, 0x0, 0x37}}},
       .on_the_notes = false},
      {.what = "portamento up, then 100",
       .cells = {{at(0, 0), note}, {at(1, 0), {0, 0, 0x1, 0x08}}, {at(2, 0), {0, 0, 0x1, 0}}},
       .on_the_notes = false},
      {.what = "portamento down, then 200",
       .cells = {{at(0, 0), note}, {at(1, 0), {0, 0, 0x2, 0x08}}, {at(2, 0), {0, 0, 0x2, 0}}},
       .on_the_notes = false},
      {.what = "slides held to ProTracker's octaves",
       .cells = {{at(0, 0), {113, 1, 0x1, 0xFF}}, {at(4, 0), {856, 1, 0x2, 0xFF}}},
       .on_the_notes = false},
      {"tone portamento, then 300",
       {{at(0, 0), note},
        {at(2, 0), {214, 0, 0x3, 0x10}},
        {at(3, 0), {0, 0, 0x3, 0}},
        {at(6, 0), {428, 0, 0x3, 0}}}},
      {"vibrato, then 400",
       {{at(0, 0), {428, 1, 0x4, 0x48}},
        {at(1, 0), {0, 0, 0x4, 0}},
        {at(2, 0), {0, 0, 0x4, 0x26}}}},
      {"500 and 600",
       {{at(0, 0), note},
        {at(1, 0), {214, 0, 0x3, 0x08}},
        {at(2, 0), {0, 0, 0x5, 0}},
        {at(3, 0), {0, 0, 0x5, 0x02}},
        {at(4, 0), {0, 0, 0x4, 0x48}},
        {at(5, 0), {0, 0, 0x6, 0}},
        {at(6, 0), {0, 0, 0x6, 0x02}}}},
      {"volume slides, then A00",
       {{at(0, 0), note},
        {at(1, 0), {0, 0, 0xA, 0x04}},
        {at(2, 0), {0, 0, 0xA, 0}},
        {at(3, 0), {0, 0, 0xA, 0x40}},
        {at(4, 0), {0, 0, 0xA, 0}}}},
      {"set volume past 64",
       {{at(0, 0), {428, 1, 0xC, 0x20}},
        {at(2, 0), {0, 0, 0xC, 0x50}},
        {at(3, 0), {0, 0, 0xA, 0x02}}}},
      {.what = "fine slides, then their zero",
       .cells = {{at(0, 0), note},
                 {at(1, 0), {0, 0, 0xE, 0x13}},
                 {at(2, 0), {0, 0, 0xE, 0x10}},
                 {at(3, 0), {0, 0, 0xE, 0x23}},
                 {at(4, 0), {0, 0, 0xE, 0x20}},
                 {at(5, 0), {0, 0, 0xE, 0xB8}},
                 {at(6, 0), {0, 0, 0xE, 0xB0}},
                 {at(7, 0), {0, 0, 0xE, 0xA4}},
                 {at(8, 0), {0, 0, 0xE, 0xA0}}},
       .on_the_notes = false},
      {"note cut", {{at(0, 0), {428, 1, 0xE, 0xC0}}, {at(2, 0), {428, 1, 0xE, 0xC3}}}},
      {"note delay",
       {{at(0, 0), {428, 1, 0xE, 0xD0}},
        {at(2, 0), {214, 1, 0xE, 0xD3}},
        {at(4, 0), {0, 0, 0xE, 0xD2}}}},
      {"sample offset and its memory",
       {{at(0, 0), {428, 2, 0x9, 0x04}},
        {at(2, 0), {428, 2, 0x9, 0}},
        {at(4, 0), {428, 2, 0x9, 0x02}}}},
      {"retrigger", {{at(0, 0), {428, 2, 0xE, 0x93}}}},
      {"pattern loop",
       {{at(0, 0), note},
        {at(1, 1), {0, 0, 0xE, 0x60}},
        {at(1, 0), {214, 1, 0, 0}},
        {at(3, 1), {0, 0, 0xE, 0x62}}}},
      {"pattern delay", {{at(0, 0), note}, {at(1, 0), {214, 1, 0xE, 0xE2}}, {at(2, 0), note}}},
      {"speed and tempo",
       {{at(0, 0), {428, 1, 0xF, 0x03}},
        {at(4, 0), {214, 1, 0xF, 0x50}},
        {at(8, 0), {428, 1, 0xF, 0x00}}}},
      {"set panning is ignored", {{at(0, 0), {428, 1, 0x8, 0xC0}}, {at(4, 0), {0, 1, 0, 0}}}},
      {"coarse panning", {{at(0, 0), {428, 1, 0xE, 0x8C}}}},
      {.what = "finetune",
       .cells = {{at(0, 0), {428, 3, 0, 0}}, {at(8, 0), {428, 4, 0, 0}}},
       .on_the_notes = false},
      {"tremolo", {{at(0, 0), {428, 1, 0x7, 0x48}}, {at(1, 0), {0, 0, 0x7, 0}}}},
      {"eight channels' sides",
       {{at(0, 0), note},
        {at(1, 1), note},
        {at(2, 2), note},
        {at(3, 3), note},
        {at(4, 4), note},
        {at(5, 5), note},
        {at(6, 6), note},
        {at(7, 7), note}},
       "8CHN",
       8},
  };
  print_heading();
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Comparison r = compare(effect_module(c), sample_rate / 100);
    print_row(c.what, r);
    EXPECT_EQ(r.rows, r.their_rows) << "row " << r.rows << " differs";
    EXPECT_LE(r.worst_ms, 1.0);
    // 10 ms windows: a note start shows our ramps, where the old note fades on its twin.
    EXPECT_GE(r.level_r, 0.9);
    EXPECT_LE(std::abs(r.level_db), 0.5);
    EXPECT_LE(r.balance, 0.03);
    if (c.channels == 4) {
      EXPECT_NEAR(r.pitch, 1.0, 0.005);
    }
    if (c.on_the_notes) {
      EXPECT_GE(r.snr_db, 10.0);
    }
  }
}

TEST(ModCorpus, ModulesPlayAsLibxmpPlaysThem) {
  const std::vector<CorpusModule> modules = corpus_modules(corpus_dir, ".mod");
  ASSERT_FALSE(modules.empty()) << "no MOD files below " << corpus_dir;
  print_heading();
  for (const CorpusModule& module : modules) {
    SCOPED_TRACE(module.name);
    const Comparison c = compare(module.bytes, sample_rate / 10);
    print_row(module.name, c);
    ASSERT_GT(c.their_rows, 0u) << "libxmp does not play it";
    // The rows start within a tick's rounding (ours counts whole frames a tick, 882 at 125 BPM).
    EXPECT_EQ(c.rows, c.their_rows) << "row " << c.rows << " differs";
    EXPECT_LE(c.worst_ms, 1.0);
    EXPECT_GE(c.level_r, 0.98);
    EXPECT_LE(std::abs(c.level_db), 0.5);
    EXPECT_LE(c.balance, 0.03);
    EXPECT_GT(c.peak, 1000) << "silent";
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR [gtest flags]\n", argv[0]);
    return 2;
  }
  corpus_dir = argv[1];
  return RUN_ALL_TESTS();
}
