// Time of the voice mixer per voice-frame: 64 voices on forward-looped 16-bit samples, blocks
// of one chunk, at constant gains and with a new gain ramp in every block. mix_voices as the
// render thread calls it, then each of its frame loops on its own (plain: frame by frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "audio/mixer.h"
#include "audio/mixer_reference.h"
#include "audio/settings.h"
#include "player/song.h"
#include "player/voice.h"

namespace {

constexpr int32_t block_frames = 884;

struct Setup {
  std::vector<std::vector<int16_t>> data;
  std::vector<Sample> samples;
};

// Samples of 2,000 to 6,000 values looping over their last 1,500 to 2,000, played at steps of
// 0.3 to 2.0 from random points of their loops.
Setup& set_up_voices() {
  static Setup setup;
  std::mt19937 random(1234);
  setup.data.assign(mixed_voice_count, {});
  setup.samples.assign(mixed_voice_count, Sample{});
  std::memset(voices, 0, sizeof voices);
  for (int v = 0; v < mixed_voice_count; ++v) {
    const uint32_t length = std::uniform_int_distribution<uint32_t>(2000, 6000)(random);
    const uint32_t loop_length = std::uniform_int_distribution<uint32_t>(1500, 2000)(random);
    const uint32_t loop_start = length - loop_length;
    std::vector<int16_t>& data = setup.data[v];
    data.assign(length + 8, 0);
    const double rate = 0.01 + 0.002 * v;
    for (uint32_t i = 0; i < length; ++i) {
      data[i] = static_cast<int16_t>(20000 * std::sin(rate * i) +
                                     std::uniform_int_distribution<int>(-2000, 2000)(random));
    }
    data[loop_start + loop_length] = data[loop_start];
    Sample& s = setup.samples[v];
    s.data = data.data();
    s.length = length;
    s.loop_start = loop_start;
    s.loop_length = loop_length;
    s.bits = 16;
    s.loop_mode = loop_forward;

    Voice& voice = voices[v];
    voice.index = v;
    voice.sample = &s;
    const double step = std::uniform_real_distribution<double>(0.3, 2.0)(random);
    voice.step = static_cast<uint64_t>(step * 4294967296.0);
    voice.position_int =
        loop_start + std::uniform_int_distribution<uint32_t>(0, loop_length - 1)(random);
    voice.position_frac = static_cast<uint32_t>(random());
    voice.direction = 1;
    voice.volume = 127;
    voice.volume_left = std::uniform_int_distribution<int32_t>(0, 127)(random);
    voice.volume_right = 127 - voice.volume_left;
    voice.ramp_target_left = voice.volume_left;
    voice.ramp_target_right = voice.volume_right;
    voice.current_left = static_cast<uint32_t>(voice.volume_left) * 256;
    voice.current_right = static_cast<uint32_t>(voice.volume_right) * 256;
  }
  return setup;
}

void run(benchmark::State& state, void (*mix)(int32_t, float*)) {
  audio_compute_settings();
  set_up_voices();
  const bool ramps = state.range(0) != 0;
  std::vector<float> block(2 * block_frames);
  int32_t swing = 8;
  for (auto _ : state) {
    if (ramps) {
      // New targets for every block: each voice ramps over its first 128 frames.
      for (int v = 0; v < mixed_voice_count; ++v) {
        voices[v].volume_left += swing;
        voices[v].volume_right -= swing;
      }
      swing = -swing;
    }
    std::memset(block.data(), 0, block.size() * sizeof(float));
    mix(block_frames, block.data());
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  const int64_t voice_frames = state.iterations() * block_frames * mixed_voice_count;
  state.SetItemsProcessed(voice_frames);
  // Seconds per voice-frame, shown with its SI prefix (n for ns).
  state.counters["per_voice_frame"] = benchmark::Counter(
      static_cast<double>(voice_frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <MixerLoops loops>
void mix_with(int32_t frame_count, float* out) {
  mix_voices_with(loops, frame_count, out);
}

void BM_mix_64_voices(benchmark::State& state) { run(state, mix_voices); }

template <MixerLoops loops>
void BM_mix_64_voices_with(benchmark::State& state) {
  if (!mixer_loops_available(loops)) {
    state.SkipWithError("not available on this processor");
    return;
  }
  run(state, mix_with<loops>);
}

BENCHMARK(BM_mix_64_voices)->ArgName("ramps")->Arg(0)->Arg(1);
BENCHMARK(BM_mix_64_voices_with<MixerLoops::avx512>)->ArgName("ramps")->Arg(0)->Arg(1);
BENCHMARK(BM_mix_64_voices_with<MixerLoops::avx2>)->ArgName("ramps")->Arg(0)->Arg(1);
BENCHMARK(BM_mix_64_voices_with<MixerLoops::sse2>)->ArgName("ramps")->Arg(0)->Arg(1);
BENCHMARK(BM_mix_64_voices_with<MixerLoops::portable>)->ArgName("ramps")->Arg(0)->Arg(1);
BENCHMARK(BM_mix_64_voices_with<MixerLoops::plain>)->ArgName("ramps")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
