// The parts of the demo's start-up, frame and shutdown that need no window and no sound
// device: what every host shares. The driver (app/demo.h) makes its three calls from them; a
// host that draws into a context of its own and renders the sound itself (the capture tool)
// starts, draws and stops the demo through them alone.
#pragma once

#include <cstdint>

#include "app/scene.h"
#include "app/scope_draw.h"
#include "app/show.h"
#include "app/text_draw.h"
#include "render/gl_entry_points.h"

struct Song;

struct DemoContent {
  const Show* show;      // what it shows: linked_show, or what a host set before demo_load
  Song* song;            // null when the module does not load
  Scene scene;           // the show's textures, the quad and the shader program
  TextRenderer text;     // the show's text layers and the scopes' labels
  ScopeRenderer scopes;  // the show's scopes and progress line
  // With scopes, the windows of the chunk being heard, read from the stream in each frame.
  int16_t* live_values;
  int16_t* live_instruments;
  ImagePreparation images;  // the images decoded and resampled while the window opens
  bool loaded;              // demo_load has made the scene
  bool flashes_off;         // the viewer asked for no flashes: every frame shows the plain image
};

// The start-up between the GL context (current) and the sound: renderer_init with the
// lookup, the context check, the show's module into a Song, the sound's fade (sound_fade)
// from its time line, and the scene (the show is
// linked_show unless the host set one). Null when done (the
// Song may still be null: the module did not load); otherwise one line saying why the
// context cannot draw, and nothing was loaded.
const char* demo_load(DemoContent& demo, int32_t width, int32_t height, GlProcLookup lookup);

// The sound fades out with the picture: sets the stream's fade (sound_fade) from the show's
// time line, which the stream reads once it plays. Call while no stream plays.
void demo_set_sound_fade(const Show& show);

// The song time's frame, short of presenting it: the pictures, then the layers over them.
// scopes: the channels' sound of the chunk being heard, from a host that renders it itself;
// without it the show's scopes are drawn from the stream's (audio/stream_scopes.h), and not
// at all while the stream has none.
void demo_draw(const DemoContent& demo, uint32_t song_time_ms, const ScopeFrame* scopes = nullptr);

// The song time the frame loop shows: the entry of the chunk the device plays; 0 without a
// Song or before anything was rendered.
uint32_t demo_song_time(const DemoContent& demo);

// Frees the Song (stopping its playback first) and the scene.
void demo_unload(DemoContent& demo);
