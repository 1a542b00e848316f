// The scopes' taps take each channel's window only. On the real modules of the corpus, with
// their loops, envelopes, note changes and tick lengths, every chunk's windows must be those
// that taps of whole chunks give from the same triggers, and the sound must stay the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/chunk_render.h"
#include "audio/scope_capture.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "player/voice.h"
#include "player/xm_loader.h"
#include "tests/corpus_modules.h"

namespace {

constexpr int seconds_rendered = 10;

// What a chunk left: its sound and every channel's window and instrument.
struct Chunk {
  std::vector<int16_t> pcm;
  std::vector<int16_t> values;
  std::vector<int16_t> instruments;
};

// Each channel's two voices on a tap of the whole chunk.
struct WholeChunkTaps {
  int32_t channel_count;
  std::vector<std::vector<float>> buffers;
};

MixerTap whole_chunk_tap(int32_t voice, void* user) {
  auto& taps = *static_cast<WholeChunkTaps*>(user);
  const int32_t channel = voice % twin_distance;
  if (channel >= taps.channel_count) return {};
  return {taps.buffers[static_cast<size_t>(channel)].data(), 0, chunk_frames};
}

// The song's first seconds chunk by chunk, the triggers taken as the capture takes them; the
// windows from the capture's taps, or (whole) read from taps of whole chunks at the triggers.
std::vector<Chunk> render(const CorpusModule& module, bool whole) {
  const MemoryStream source{static_cast<int32_t>(module.bytes.size()), 0, module.bytes.data()};
  Song* song = song_create(&source);
  EXPECT_NE(song, nullptr);
  if (song == nullptr || !audio_prepare_offline(song)) return {};
  ScopeCapture scopes;
  scope_capture_begin(scopes, song);
  const size_t channels = static_cast<size_t>(scopes.channel_count);
  WholeChunkTaps taps{scopes.channel_count,
                      std::vector<std::vector<float>>(
                          channels, std::vector<float>(static_cast<size_t>(chunk_frames) * 2))};
  const ChunkTaps whole_taps{whole_chunk_tap, &taps};
  std::vector<Chunk> chunks;
  for (int32_t frames = 0; frames < seconds_rendered * sample_rate; frames += chunk_frames) {
    const int32_t slot = write_chunk.load();
    scope_capture_before_chunk(scopes);
    render_chunk_tapped(whole ? &whole_taps : &scopes.chunk_taps);
    Chunk chunk;
    const int16_t* pcm = pcm_buffer + static_cast<size_t>(slot) * chunk_frames * 2;
    chunk.pcm.assign(pcm, pcm + static_cast<size_t>(chunk_frames) * 2);
    chunk.values.resize(channels * scope_points);
    chunk.instruments.resize(channels);
    if (whole) {
      for (size_t c = 0; c < channels; ++c) {
        const float* at = taps.buffers[c].data() + static_cast<size_t>(scopes.triggers[c]) * 2;
        for (int32_t i = 0; i < scope_points; ++i) {
          chunk.values[c * scope_points + static_cast<size_t>(i)] =
              scope_value(at[2 * i], at[2 * i + 1]);
        }
      }
      std::copy(scopes.playing.begin(), scopes.playing.end(), chunk.instruments.begin());
    } else {
      scope_capture_windows(scopes, chunk.values.data(), chunk.instruments.data());
    }
    chunks.push_back(std::move(chunk));
  }
  audio_stop();
  song_free(song);
  return chunks;
}

TEST(ScopeCorpus, WindowTapsGiveTheWindowsOfWholeChunkTaps) {
  const std::vector<CorpusModule> modules = corpus_modules(CORPUS_DIR);
  if (modules.empty()) GTEST_SKIP() << "no corpus in " CORPUS_DIR " (scripts/fetch-corpus)";
  memory_stream_install();
  for (const CorpusModule& module : modules) {
    SCOPED_TRACE(module.name);
    const std::vector<Chunk> windows = render(module, false);
    const std::vector<Chunk> whole = render(module, true);
    ASSERT_EQ(windows.size(), whole.size());
    ASSERT_FALSE(windows.empty());
    int64_t sounding = 0;
    for (size_t k = 0; k < windows.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "chunk " << k);
      ASSERT_TRUE(windows[k].pcm == whole[k].pcm);
      ASSERT_EQ(windows[k].instruments, whole[k].instruments);
      const auto differs = std::mismatch(windows[k].values.begin(), windows[k].values.end(),
                                         whole[k].values.begin());
      const size_t at = static_cast<size_t>(differs.first - windows[k].values.begin());
      ASSERT_EQ(at, windows[k].values.size())
          << "channel " << at / scope_points << " point " << at % scope_points << ": "
          << *differs.first << " against " << *differs.second;
      sounding += std::count_if(windows[k].values.begin(), windows[k].values.end(),
                                [](int16_t v) { return v != 0; });
    }
    EXPECT_GT(sounding, 0);
  }
}

}  // namespace
