// What one frame of the demo costs a host, on this machine's Mesa: drawing a song time's
// frame at 1280 x 720 (to the end of its rendering) on each GL path, and the frame's sound
// work without a render thread, one poll with one chunk due.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/demo.h"
#include "audio/stream.h"
#include "render/gl_entry_points.h"
#include "tests/audio/test_device.h"
#include "tests/render/gl_test_context.h"

namespace {

// Loads the demo with the shader logs kept from the benchmark's report on stdout.
bool load_quietly(Demo& demo, std::string& problem) {
  const char* load_problem = nullptr;
  gl_test_without_stdout([&] {
    load_problem = demo_load(demo, test_frame_width, test_frame_height, gl_test_proc_lookup);
  });
  problem = load_problem != nullptr ? load_problem : "";
  return load_problem == nullptr;
}

void draw_frames(benchmark::State& state, GlPath path) {
  const std::string problem = gl_test_context_acquire(path);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  Demo demo{};
  std::string load_problem;
  if (!load_quietly(demo, load_problem)) {
    state.SkipWithError(load_problem.c_str());
    return;
  }
  uint32_t song_time = 0;
  for (auto _ : state) {
    demo_draw(demo, song_time);
    glFinish();
    song_time = (song_time + 17) % 58000;
  }
  demo_unload(demo);
}

void BM_DemoDrawDesktop(benchmark::State& state) { draw_frames(state, gl_path_desktop); }
void BM_DemoDrawEs(benchmark::State& state) { draw_frames(state, gl_path_es); }
BENCHMARK(BM_DemoDrawDesktop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoDrawEs)->Unit(benchmark::kMillisecond);

// The demo's own module, polled by the host with one chunk due in every poll: what a frame
// of about 20 ms spends on sound.
void BM_AudioPollOneChunk(benchmark::State& state) {
  test_device_install_threadless();
  Demo demo{};
  std::string problem = gl_test_context_acquire(gl_path_desktop);
  if (problem.empty()) load_quietly(demo, problem);
  if (demo.song == nullptr || !audio_start(demo.song)) {
    state.SkipWithError("the module does not play");
    return;
  }
  uint32_t position = 0;
  for (auto _ : state) {
    position += 884 * 4;
    test_device.position_bytes.store(position);
    audio_poll();
  }
  audio_stop();
  demo_unload(demo);
}
BENCHMARK(BM_AudioPollOneChunk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
