// Renders whole modules of the test corpus (XM and MOD) to memory with our player, and with libxmp
// (linear interpolation, 44,100 Hz) as the peer, and prints how many times real time each
// reaches and the ratio between them.
//
// render_benchmark [CORPUS_DIR] [benchmark flags]; the directory defaults to the build
// tree's corpus (fetched by the test suite, or scripts/fetch-corpus DIR).
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tests/corpus_modules.h"

namespace {

constexpr int seconds_rendered = 60;
constexpr int frames_rendered = seconds_rendered * sample_rate;

void set_rate_counter(benchmark::State& state) {
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * seconds_rendered, benchmark::Counter::kIsRate);
}

void render_ours(benchmark::State& state, const std::vector<uint8_t>& module) {
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(module.size()), 0, module.data()};
  for (auto _ : state) {
    Song* song = song_create(&source);
    if (song == nullptr || !audio_start_offline(song)) {
      state.SkipWithError("does not load");
      break;
    }
    // The advance fill has rendered the first chunk_count chunks.
    for (int frames = buffer_frames; frames < frames_rendered; frames += chunk_frames) {
      render_chunk();
    }
    benchmark::DoNotOptimize(pcm_buffer[0]);
    song_free(song);
  }
  set_rate_counter(state);
}

// The peer renders in pieces of the same size as our chunks.
constexpr int peer_chunk_frames = 884;

void render_libxmp(benchmark::State& state, const std::vector<uint8_t>& module) {
  std::vector<int16_t> chunk(static_cast<size_t>(peer_chunk_frames) * 2);
  const int chunk_bytes = static_cast<int>(chunk.size() * sizeof(int16_t));
  for (auto _ : state) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, module.data(), static_cast<long>(module.size())) !=
        0) {
      xmp_free_context(context);
      state.SkipWithError("libxmp does not load it");
      break;
    }
    xmp_start_player(context, sample_rate, 0);
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    for (int frames = 0; frames < frames_rendered; frames += peer_chunk_frames) {
      xmp_play_buffer(context, chunk.data(), chunk_bytes, 0);
    }
    benchmark::DoNotOptimize(chunk[0]);
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
  }
  set_rate_counter(state);
}

// Keeps every run's real-time multiple so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto counter = run.counters.find("x_realtime");
      if (counter == run.counters.end()) continue;
      // With repetitions the median comes after the single runs and replaces them.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || run.run_type == Run::RT_Iteration) {
        multiples_[run.run_name.function_name] = counter->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\n%-40s %12s %12s %8s\n", "module", "ours x rt", "libxmp x rt", "ratio");
    std::vector<double> ratios;
    for (const auto& [name, ours] : multiples_) {
      if (name.rfind("ours/", 0) != 0) continue;
      const std::string module = name.substr(5);
      const auto peer = multiples_.find("libxmp/" + module);
      if (peer == multiples_.end()) continue;
      const double ratio = ours / peer->second;
      ratios.push_back(ratio);
      std::printf("%-40s %12.0f %12.0f %8.2f\n", module.c_str(), ours, peer->second, ratio);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio over %zu modules: %.2f\n", ratios.size(), ratios[ratios.size() / 2]);
  }

 private:
  std::map<std::string, double> multiples_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::filesystem::path corpus = DEMO_CORPUS_DIR;
  if (argc > 1) corpus = argv[1];
  if (!std::filesystem::is_directory(corpus)) {
    std::fprintf(stderr, "render_benchmark: %s: no such directory (scripts/fetch-corpus DIR)\n",
                 corpus.c_str());
    return 1;
  }
  // Registered benchmarks keep references to the modules: the vector stays put from here on.
  static const std::vector<CorpusModule> modules = [&corpus] {
    std::vector<CorpusModule> all = corpus_modules(corpus);
    std::vector<CorpusModule> mods = corpus_modules(corpus, ".mod");
    all.insert(all.end(), mods.begin(), mods.end());
    return all;
  }();
  for (const CorpusModule& module : modules) {
    const std::filesystem::path path(module.name);
    const std::string name =
        path.parent_path().filename().string() + "/" + path.filename().string();
    benchmark::RegisterBenchmark(("ours/" + name).c_str(), render_ours, module.bytes)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libxmp/" + name).c_str(), render_libxmp, module.bytes)
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
