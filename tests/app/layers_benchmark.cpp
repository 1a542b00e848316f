// What a music video's layers cost a frame, on this machine's Mesa at 1280 x 720 (to the end
// of the frame's rendering), on each GL path: a black picture, six scopes with their labels,
// the progress line, a title and a page of three lines of credits; and the picture alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/image_table.h"
#include "app/layers.h"
#include "app/scene.h"
#include "app/scope_draw.h"
#include "app/text_draw.h"
#include "render/gl_entry_points.h"
#include "render/renderer_state.h"
#include "tests/render/gl_test_context.h"
#include "tests/render/png_test_util.h"
#include "tools/kit/kit_font.h"

namespace {

// Sets up a small show once (font, layers, one PNG picture, one fixed frame of channel values),
// then times a loop that redraws that same frame. The set-up stands outside the state loop, so its
// cost is not in the result. One function serves the three benchmarks, which differ only in GL
// path and in whether the layers are drawn over the picture.
constexpr int32_t channels = 6;
const char* const names[] = {"kick", "snare", "closed hat", "bass", "lead", "pad"};

void draw_frames(benchmark::State& state, GlPath path, bool with_layers) {
  const std::string problem = gl_test_context_acquire(path);
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  renderer_init(test_frame_width, test_frame_height, gl_test_proc_lookup);
  KitFont font;
  std::string error;
  // Both texts run from 0 to 1e9 ms without a fade, so the fixed song time of 1000 below finds
  // them shown in every frame.
  const TextLayer texts[] = {{"six steps up", 0.0, 1e9, 0.0, text_top, 40.0f},
                             {"kick\nsnare\nclosed hat", 0.0, 1e9, 0.0, text_top, 28.0f}};
  // The atlas must also hold what the scope labels use: digits, a space and the instrument names.
  // "kick", "snare" and "closed hat" come with the second text, the other three names are added
  // here.
  if (!kit_font_build({texts[0].text, texts[1].text, "0123456789 ", "bass lead pad"}, 72.0f,
                      kit_font_path, font, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // One mask bit per channel: (1u << 6) - 1 is 63, six bits set, so all six scopes are shown.
  const ShowLayers layers{texts, 2,        &font.atlas, scopes_grid, (1u << channels) - 1,
                          names, channels, true};
  // The channels lie one after another, scope_points values each.
  std::vector<int16_t> values(static_cast<size_t>(channels) * scope_points);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<int16_t>(20000.0 * std::sin(static_cast<double>(i) * 0.05));
  }
  const int16_t instruments[channels] = {0, 1, 2, 3, 4, 5};
  const ScopeFrame frame{values.data(), instruments, channels};
  const std::vector<uint8_t> black(16 * 9 * 3, 0);
  const std::vector<uint8_t> png = png_encode(16, 9, 3, black);
  ImageEntry images[] = {{png.data(), static_cast<int32_t>(png.size()), nullptr}};
  Scene scene{};
  TextRenderer text{};
  ScopeRenderer scopes{};
  gl_test_without_stdout([&] {
    scene = scene_create(nullptr, images, 1);
    text = text_renderer_create(&layers);
    scopes = scope_renderer_create(&layers);
  });
  scene.screen = {picture_stretch, 16, 9, display_desktop, 0, 0};
  const PixelBox screen{0, 0, test_frame_width, test_frame_height};
  for (auto _ : state) {
    // The picture goes first: its draw clears the whole frame and would wipe out layers drawn
    // before it.
    scene_draw(scene, FrameChoice{0, 4.0f});
    if (with_layers) {
      scope_draw(scopes, text, scene.quad, screen, &frame, 0.5f, 1.0f);
      text_draw(text, scene.quad, screen, 1000, 1.0f);
    }
    // GL calls may return before the work is done; without this wait the loop would time little
    // more than handing over the commands.
    glFinish();
  }
  scope_renderer_release(scopes);
  text_renderer_release(text);
  scene_release(scene);
}

void BM_LayersDesktop(benchmark::State& state) { draw_frames(state, gl_path_desktop, true); }
void BM_LayersEs(benchmark::State& state) { draw_frames(state, gl_path_es, true); }
// Run on the desktop path only; BM_LayersDesktop less this is what the layers add.
void BM_PictureAloneDesktop(benchmark::State& state) { draw_frames(state, gl_path_desktop, false); }
BENCHMARK(BM_LayersDesktop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayersEs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureAloneDesktop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
