// Time of the bilinear resample of one of the demo's images: 320 x 240 RGB to 512 x 512.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "render/texture.h"

namespace {

void BM_resample_demo_image(benchmark::State& state) {
  constexpr int32_t w = 320, h = 240, c = 3;
  constexpr size_t size = static_cast<size_t>(w) * h * c;
  std::mt19937 random(3);
  uint8_t* source = static_cast<uint8_t*>(std::malloc(size));
  for (size_t i = 0; i < size; ++i) source[i] = static_cast<uint8_t>(random());
  for (auto _ : state) {
    state.PauseTiming();
    Texture texture{};
    texture.width = w;
    texture.height = h;
    texture.components = c;
    texture.pixels = static_cast<uint8_t*>(std::malloc(size));
    std::copy(source, source + size, texture.pixels);
    state.ResumeTiming();
    texture_resample(&texture, 512, 512);
    benchmark::DoNotOptimize(texture.pixels[0]);
    std::free(texture.pixels);
  }
  std::free(source);
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}

BENCHMARK(BM_resample_demo_image)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
