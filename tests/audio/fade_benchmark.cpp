// What the sound's fade costs the render thread: the demo's module rendered chunk by chunk
// as the stream renders it, plain, and within a fade that lasts the whole run.
#include <benchmark/benchmark.h>

#include "app/show.h"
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
}

}  // namespace

BENCHMARK(BM_render_chunk)->ArgName("fading")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
