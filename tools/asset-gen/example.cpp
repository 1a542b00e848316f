// The example's song: two patterns at 140 BPM and speed 6 (about 14 s), on the demo music's
// instruments; channel 1 holds the kick and snare whose onsets the example's flashes follow.
// Its pictures: five discs on night skies, one per colour of the demo's palette.
#include "tools/asset-gen/example.h"

#include <string>
#include <vector>

#include "tools/asset-gen/image_canvas.h"
#include "tools/asset-gen/music_instruments.h"
#include "tools/asset-gen/music_notation.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

struct ExamplePattern {
  const char* drums;
  const char* cymbals;
  const char* bass;
  const char* melody;
};

const ExamplePattern patterns[] = {
    {
        "K...S...K.K.S... | K...S...K.K.S..s | K...S...K.K.S... | K...S.K.K.S.S.S.",
        "h.h.h.h.h.h.h.ho | h.h.h.h.h.h.h.ho | h.h.h.h.h.h.h.ho | h.h.h.h.h.h.C...",
        "@bass a1:4 a2:4 a1:4 e2:4 | f1:4 f2:4 f1:4 c2:4 | c2:4 c3:4 c2:4 g2:4 "
        "| g1:4 g2:4 e2:4 e1:4",
        "@pluck a4:8 c5:8 | e5:8 d5:8 | c5:8 b4:8 | a4:16~",
    },
    {
        "K...S...K.K.S... | K...S...K.K.S..s | K.K.S.K.K.K.S.K. | K.K.S.K.S.S.SSSS",
        "h.h.h.h.h.h.h.ho | h.h.h.h.h.h.h.ho | h.h.h.h.h.h.h.ho | c...c...c.c.C...",
        "@bass a1:4 a2:4 a1:4 e2:4 | f1:4 f2:4 f1:4 c2:4 | g1:4 g2:4 g1:4 d2:4 "
        "| e1:4 e2:4 e1:8",
        "@lead e5:8 a5:8 | g5:8 f5:8 | e5:8 d5:8 | e5:16~",
    },
};

std::vector<uint8_t> compose_song() {
  XmModuleSpec module;
  module.name = "pulse";
  module.tracker = "demo asset-gen";
  module.channels = music::channel_count;
  module.orders = {0, 1};
  module.speed = 6;
  module.bpm = 140;
  for (const ExamplePattern& score : patterns) {
    XmPatternSpec pattern;
    pattern.rows = music::rows_per_pattern;
    music::write_drums(pattern, 0, score.drums, "example, drums");
    music::write_drums(pattern, 1, score.cymbals, "example, cymbals");
    music::write_notes(pattern, 2, score.bass, "example, bass");
    music::write_notes(pattern, 3, score.melody, "example, melody");
    module.patterns.push_back(pattern);
  }
  module.instruments = music::make_instruments();
  return xm_write(module);
}

struct ExamplePicture {
  const char* name;
  Rgb sky_top;
  Rgb sky_bottom;
  Rgb disc;
  double x;  // the disc's centre, in pixels
  double y;
  double radius;
};

const ExamplePicture pictures[] = {
    {"dusk.png", {11, 12, 32}, {74, 36, 116}, {255, 176, 58}, 160, 150, 60},
    {"tide.png", {11, 12, 32}, {34, 70, 170}, {38, 196, 182}, 90, 110, 45},
    {"ember.png", {28, 23, 66}, {228, 52, 118}, {247, 237, 212}, 230, 120, 70},
    {"moon.png", {11, 12, 32}, {28, 23, 66}, {247, 237, 212}, 240, 70, 30},
    {"glow.png", {74, 36, 116}, {255, 176, 58}, {11, 12, 32}, 160, 120, 90},
};

std::vector<uint8_t> draw(const ExamplePicture& p) {
  Canvas canvas = canvas_make(p.sky_top);
  canvas_shade(canvas,
               [&](int, int y) { return rgb_mix(p.sky_top, p.sky_bottom, y, image_height - 1); });
  Mask disc = mask_make();
  mask_add_disc(disc, p.x, p.y, p.radius);
  canvas_fill(canvas, disc, p.disc);
  Mask ring = mask_make();
  mask_add_ring(ring, p.x, p.y, p.radius * 1.3, p.radius * 1.3 + 3.0);
  canvas_fill(canvas, ring, p.disc);
  return canvas_encode_png(canvas);
}

}  // namespace

std::vector<ExampleFile> make_example() {
  std::vector<ExampleFile> files;
  files.push_back({"song.xm", compose_song()});
  for (const ExamplePicture& p : pictures) files.push_back({p.name, draw(p)});
  return files;
}
