#include "app/demo_content.h"

#include <cstdint>
#include <cstdlib>

#include "app/allocate.h"
#include "app/screen_layout.h"
#include "app/time_line.h"
#include "audio/stream.h"
#include "audio/stream_scopes.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "render/renderer_state.h"

const char* demo_load(DemoContent& demo, int32_t width, int32_t height, GlProcLookup lookup) {
  renderer_init(width, height, lookup);
  // Drawing through an empty slot would crash; a context that lacks something is said so.
  if (const char* problem = renderer_check_context()) return problem;

  if (demo.show == nullptr) demo.show = &linked_show;
  const Show& show = *demo.show;
  memory_stream_install();
  const MemoryStream module{show.module_length, 0, show.module_bytes};
  demo.song = song_create(&module);
  demo_set_sound_fade(show);

  // The textures, the quad and the shader program.
  demo.scene = scene_create(&demo.images, show.images, show.image_count);
  demo.scene.screen = show.screen;
  if (time_line_crossfades(*show.time_line)) scene_add_crossfade(demo.scene);
  demo.text = text_renderer_create(show.layers);
  demo.scopes = scope_renderer_create(show.layers);
  // The live hosts' scopes: the stream keeps each chunk's windows, made as it renders them.
  if (show.layers != nullptr && show.layers->scopes != scopes_none && demo.song != nullptr &&
      stream_scopes_enable(demo.song)) {
    demo.live_values = static_cast<int16_t*>(
        allocate_or_exit(sizeof(int16_t) * scope_max_channels * scope_points));
    demo.live_instruments =
        static_cast<int16_t*>(allocate_or_exit(sizeof(int16_t) * scope_max_channels));
  }
  demo.loaded = true;
  return nullptr;
}

void demo_set_sound_fade(const Show& show) {
  // Written only when it changes, so that a show without a fade never writes what a render
  // thread reads.
  const TimeLine& line = *show.time_line;
  const SoundFade fade =
      line.fade_ms > 0.0 ? SoundFade{line.end_ms - line.fade_ms, line.end_ms} : SoundFade{0.0, 0.0};
  if (fade.start_ms != sound_fade.start_ms || fade.end_ms != sound_fade.end_ms) sound_fade = fade;
}

void demo_draw(const DemoContent& demo, uint32_t song_time_ms, const ScopeFrame* scopes) {
  FrameChoice choice = frame_choice(*demo.show->time_line, song_time_ms);
  if (demo.flashes_off) choice.flash_level = 1.0f;
  scene_draw(demo.scene, choice);
  const Scene& scene = demo.scene;
  const PixelBox screen = screen_box(scene.drawable_width, scene.drawable_height,
                                     scene.screen.aspect_width, scene.screen.aspect_height);
  const TimeLine& line = *demo.show->time_line;
  ScopeFrame live{demo.live_values, demo.live_instruments, 0};
  if (scopes == nullptr && demo.live_values != nullptr &&
      stream_scopes_read(playing_chunk.load(std::memory_order_relaxed), demo.live_values,
                         demo.live_instruments, live.channel_count)) {
    scopes = &live;
  }
  scope_draw(demo.scopes, demo.text, scene.quad, screen, scopes,
             static_cast<float>(static_cast<double>(song_time_ms) / line.end_ms),
             choice.fade_level);
  text_draw(demo.text, scene.quad, screen, song_time_ms, choice.fade_level);
}

uint32_t demo_song_time(const DemoContent& demo) {
  if (demo.song == nullptr) return 0;
  return static_cast<uint32_t>(playing_song_time_ms());
}

void demo_unload(DemoContent& demo) {
  // A null Song is accepted.
  song_free(demo.song);
  demo.song = nullptr;
  stream_scopes_disable();
  free(demo.live_values);
  free(demo.live_instruments);
  demo.live_values = nullptr;
  demo.live_instruments = nullptr;
  if (demo.loaded) {
    scope_renderer_release(demo.scopes);
    text_renderer_release(demo.text);
    scene_release(demo.scene);
  }
  demo.loaded = false;
}
