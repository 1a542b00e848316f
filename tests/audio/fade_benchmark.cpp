// What the sound's fade and the tools' shape of the sound cost the render thread: the demo's
// module rendered chunk by chunk as the stream renders it, plain, within a fade that lasts the
// whole run, and shaped with every step (gain, stereo separation, fade) on every frame.
#include <benchmark/benchmark.h>

#include "app/show.h"
#include "audio/sound_shape.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"

namespace {

void BM_render_chunk(benchmark::State& state) {
  memory_stream_install();
  const MemoryStream source{linked_show.module_length, 0, linked_show.module_bytes};
  Song* song = song_create(&source);
  sound_fade = state.range(0) != 0 ? SoundFade{0.0, 1.0e9} : SoundFade{0.0, 0.0};
  constexpr int64_t forever = int64_t{1} << 40;
  sound_shape = state.range(1) != 0
                    ? SoundShape{sound_shape_gain(-3.0), 0.6f, false, forever, forever}
                    : SoundShape{};
  if (song == nullptr || !audio_start_offline(song)) {
    state.SkipWithError("the demo's module does not play");
    song_free(song);
    return;
  }
  for (auto _ : state) {
    render_chunk();
    benchmark::DoNotOptimize(pcm_buffer[0]);
  }
  song_free(song);
  sound_fade = SoundFade{0.0, 0.0};
  sound_shape = SoundShape{};
}

}  // namespace

BENCHMARK(BM_render_chunk)
    ->ArgNames({"fading", "shaped"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
