// Plays every real MOD of the test corpus beside libxmp, the reference player, and holds our
// play to it: the rows in the same order at the same times, a loudness over time that rises
// and falls with libxmp's, and the same side for each channel's sound.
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

namespace {

const char* corpus_dir = nullptr;

constexpr int max_seconds = 60;
constexpr int max_frames = max_seconds * sample_rate;
constexpr int window_frames = sample_rate / 10;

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
  for (int64_t frame = 0; frame < frames_wanted; frame += song->tick_length) {
    const bool row_tick = song->tick_counter == 0;
    song->tick_function(song);
    if (row_tick) play.rows.push_back({song->current_order, song->current_row, frame});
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

Windows windows_of(const std::vector<int16_t>& pcm) {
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
double median_snr_db(const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs) {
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

TEST(ModCorpus, ModulesPlayAsLibxmpPlaysThem) {
  const std::vector<CorpusModule> modules = corpus_modules(corpus_dir, ".mod");
  ASSERT_FALSE(modules.empty()) << "no MOD files below " << corpus_dir;
  std::printf("%-48s %6s %8s %7s %7s %8s %7s %7s\n", "module", "rows", "max ms", "level r", "dB",
              "balance", "peak", "snr dB");
  for (const CorpusModule& module : modules) {
    SCOPED_TRACE(module.name);
    const Play theirs = play_libxmp(module.bytes);
    ASSERT_FALSE(theirs.rows.empty()) << "libxmp does not play it";
    const int64_t frames = static_cast<int64_t>(theirs.pcm.size() / 2);
    const Play ours = play_ours(module.bytes, frames);
    ASSERT_FALSE(ours.rows.empty()) << "the player refuses it";

    // The rows: the same order and row, each starting at the same time to within a tick's
    // rounding (ours counts whole frames a tick, 882 at 125 BPM).
    size_t same = 0;
    int64_t worst = 0;
    while (same < theirs.rows.size() && same < ours.rows.size() &&
           theirs.rows[same] == ours.rows[same]) {
      worst = std::max(worst, std::abs(theirs.rows[same].frame - ours.rows[same].frame));
      ++same;
    }
    const double worst_ms = 1000.0 * static_cast<double>(worst) / sample_rate;

    const Windows a = windows_of(ours.pcm);
    const Windows b = windows_of(theirs.pcm);
    const double level_r = correlation(a.level, b.level);
    double ours_sum = 0, theirs_sum = 0, balance_diff = 0;
    size_t loud = 0;
    for (size_t i = 0; i < std::min(a.level.size(), b.level.size()); ++i) {
      ours_sum += a.level[i], theirs_sum += b.level[i];
      if (a.level[i] > 300 && b.level[i] > 300) {
        balance_diff += std::abs(a.balance[i] - b.balance[i]);
        ++loud;
      }
    }
    const double level_db = 20 * std::log10(ours_sum / theirs_sum);
    balance_diff = loud > 0 ? balance_diff / loud : 0;
    int peak = 0;
    for (int16_t v : ours.pcm) peak = std::max(peak, std::abs(int{v}));
    const double snr = median_snr_db(ours.pcm, theirs.pcm);
    std::printf("%-48s %6zu %8.1f %7.3f %7.1f %8.3f %7d %7.1f\n", module.name.c_str(), same,
                worst_ms, level_r, level_db, balance_diff, peak, snr);

    // The bounds leave room for the mixers' own ways (the volume ramps, the interpolation's
    // rounding), which the sample-for-sample figure shows: it is printed, not held.
    EXPECT_EQ(same, theirs.rows.size()) << "row " << same << " differs";
    EXPECT_LE(worst_ms, 1.0);
    EXPECT_GE(level_r, 0.98);
    EXPECT_LE(std::abs(level_db), 0.5);
    EXPECT_LE(balance_diff, 0.03);
    EXPECT_GT(peak, 1000) << "silent";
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
