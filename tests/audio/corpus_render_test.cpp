// Renders 60 seconds of every real module of the test corpus through the stream's chunk
// rendering: nothing may trip a sanitizer, and every module must make sound.
//
// corpus_render_test DIR SHARD SHARDS: this process takes every SHARDS-th module from SHARD on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tests/corpus_modules.h"

namespace {

const char* corpus_dir = nullptr;
int shard = 0;
int shards = 1;

constexpr int seconds_rendered = 60;

TEST(CorpusRender, SixtySecondsOfEveryModuleMakeSound) {
  const std::vector<CorpusModule> modules = corpus_modules(corpus_dir);
  ASSERT_FALSE(modules.empty()) << "no XM files below " << corpus_dir;
  memory_stream_install();
  for (size_t i = shard; i < modules.size(); i += shards) {
    const CorpusModule& module = modules[i];
    SCOPED_TRACE(module.name);
    const MemoryStream source{static_cast<int32_t>(module.bytes.size()), 0, module.bytes.data()};
    Song* song = song_create(&source);
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(audio_start_offline(song));
    int peak = 0;
    // The advance fill rendered the first buffer; then chunk after chunk, each read once.
    const int chunks = seconds_rendered * sample_rate / chunk_frames;
    for (int chunk = 0; chunk < chunks; ++chunk) {
      if (chunk >= chunk_count) render_chunk();
      const int16_t* pcm = pcm_buffer + static_cast<size_t>(chunk % chunk_count) * chunk_frames * 2;
      for (int v = 0; v < chunk_frames * 2; ++v) peak = std::max(peak, std::abs(int{pcm[v]}));
    }
    std::printf("%-60s peak %5d\n", module.name.c_str(), peak);
    EXPECT_GT(peak, 1000) << "silent";
    song_free(song);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s DIR [SHARD SHARDS] [gtest flags]\n", argv[0]);
    return 2;
  }
  corpus_dir = argv[1];
  if (argc == 4) {
    shard = std::atoi(argv[2]);
    shards = std::atoi(argv[3]);
  }
  return RUN_ALL_TESTS();
}
