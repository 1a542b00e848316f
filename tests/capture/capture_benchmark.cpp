// Frames per second of the capture's drawing and read-back at 1280 x 720, in one offscreen
// context: the bare loop (draw the demo's frame, read it back, nothing else) against the
// capture's pipeline writing every frame to /dev/null, and against the same steps one after
// the other (draw, read back, turn the rows, write).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/demo.h"
#include "platform/egl/offscreen_gl.h"
#include "render/gl_entry_points.h"
#include "tools/demo-capture/frame_pipeline.h"

namespace {

constexpr int32_t width = 1280;
constexpr int32_t height = 720;
constexpr size_t frame_bytes = size_t{width} * height * 3;
constexpr int64_t frames_per_run = 60;

struct Context {
  OffscreenGl gl;
  Demo demo;
  int null_fd;
  bool ready;
};

Context& context() {
  static Context c = [] {
    Context made{};
    if (const char* problem = offscreen_gl_create(made.gl, width, height)) {
      std::fprintf(stderr, "no offscreen context: %s\n", problem);
      return made;
    }
    made.ready = demo_load(made.demo, width, height, offscreen_gl_proc_address) == nullptr;
    made.null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return made;
  }();
  return c;
}

// A song time per frame that walks through images and flashes.
uint32_t song_time(int64_t i) { return static_cast<uint32_t>(i * 97 % 58000); }

void count_frames(benchmark::State& state) {
  state.counters["frames_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * frames_per_run), benchmark::Counter::kIsRate);
}

void BM_bare_draw_and_read_back(benchmark::State& state) {
  Context& c = context();
  if (!c.ready) return state.SkipWithError("no context");
  std::vector<uint8_t> pixels(frame_bytes);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (auto _ : state) {
    for (int64_t i = 0; i < frames_per_run; ++i) {
      demo_draw(c.demo, song_time(i));
      glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  count_frames(state);
}

void BM_one_after_the_other(benchmark::State& state) {
  Context& c = context();
  if (!c.ready) return state.SkipWithError("no context");
  std::vector<uint8_t> readback(frame_bytes);
  std::vector<uint8_t> rgb(frame_bytes);
  const size_t row_bytes = size_t{width} * 3;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (auto _ : state) {
    for (int64_t i = 0; i < frames_per_run; ++i) {
      demo_draw(c.demo, song_time(i));
      glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, readback.data());
      for (size_t row = 0; row < height; ++row) {
        std::memcpy(&rgb[row * row_bytes], &readback[(height - 1 - row) * row_bytes], row_bytes);
      }
      if (write(c.null_fd, rgb.data(), rgb.size()) < 0) return state.SkipWithError("write");
    }
  }
  count_frames(state);
}

void BM_capture_pipeline(benchmark::State& state) {
  Context& c = context();
  if (!c.ready) return state.SkipWithError("no context");
  FramePipelineJob job{};
  job.width = width;
  job.height = height;
  job.frame_count = frames_per_run;
  job.draw = [&c](int64_t i) { demo_draw(c.demo, song_time(i)); };
  job.write = [&c](const uint8_t* bytes, size_t length) {
    return write(c.null_fd, bytes, length) == static_cast<ssize_t>(length);
  };
  for (auto _ : state) {
    if (!frame_pipeline_run(job)) return state.SkipWithError("write");
  }
  count_frames(state);
}

BENCHMARK(BM_bare_draw_and_read_back)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_one_after_the_other)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_capture_pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
