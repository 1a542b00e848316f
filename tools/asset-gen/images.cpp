// The demo's 23 pictures. The demo is called AFTERIMAGE: every beat flashes the picture to
// its colour inverse, the way a bright light leaves its negative on the eye. One palette
// (night inks, a warm sun, its cool afterimage), one disc motif and one pair of typefaces
// run through the set; each picture is drawn for the beats on which the time line shows it.
#include "tools/asset-gen/images.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/asset-gen/image_canvas.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double squeeze = display_squeeze;

// The palette. Its inverses pair up: ink and cream swap, the warm sun turns blue and green.
constexpr Rgb ink{11, 12, 32};
constexpr Rgb night{28, 23, 66};
constexpr Rgb violet{74, 36, 116};
constexpr Rgb magenta{228, 52, 118};
constexpr Rgb amber{255, 176, 58};
constexpr Rgb cream{247, 237, 212};
constexpr Rgb teal{38, 196, 182};
constexpr Rgb deep_blue{34, 70, 170};

constexpr const char* font_dir = "/usr/share/fonts/truetype/dejavu/";

struct Type {
  Font display;  // DejaVu Sans Bold: titles, numerals, words
  Font caption;  // DejaVu Sans Mono Bold: small letter-spaced labels
};

TextStyle display(const Type& type, double em, double tracking = 0.0) {
  return {&type.display, em, tracking};
}
TextStyle caption(const Type& type, double em = 9.0, double tracking = 2.0) {
  return {&type.caption, em, tracking};
}

void load_font(Font& font, const char* name) {
  const std::string path = std::string(font_dir) + name;
  if (!font_load(font, path.c_str())) {
    std::fprintf(stderr,
                 "asset-gen: cannot read the font %s; the pictures need the fonts-dejavu-core "
                 "package\n",
                 path.c_str());
    std::exit(1);
  }
}

// The point at the given distance (in vertical pixels) and angle from a centre, as it must be
// drawn to show round on the screen.
Point polar(double cx, double cy, double radius, double angle) {
  return {cx + radius * std::cos(angle) * squeeze, cy + radius * std::sin(angle)};
}

// Angle of a pixel around a centre as the screen shows it, in [0, 2π).
double screen_angle(double x, double y, double cx, double cy) {
  const double a = std::atan2(y - cy, (x - cx) / squeeze);
  return a < 0.0 ? a + 2.0 * pi : a;
}

double screen_distance(double x, double y, double cx, double cy) {
  const double dx = (x - cx) / squeeze;
  return std::sqrt(dx * dx + (y - cy) * (y - cy));
}

// The night sky every picture starts from: ink at the top, a little lighter below.
Canvas backdrop() {
  Canvas canvas = canvas_make(ink);
  canvas_shade(canvas, [](int, int y) { return rgb_mix(ink, night, y, image_height - 1); });
  return canvas;
}

void fill_text(Canvas& canvas, const TextStyle& style, double x, double baseline, Align align,
               const char* text, Rgb colour) {
  Mask mask = mask_make();
  mask_add_text(mask, style, x, baseline, align, text);
  canvas_fill(canvas, mask, colour);
}

// Text with a dark rim, so that it holds over busy ground.
void rimmed_text(Canvas& canvas, const TextStyle& style, double x, double baseline, Align align,
                 const char* text, Rgb colour, Rgb rim, int rim_width) {
  Mask mask = mask_make();
  mask_add_text(mask, style, x, baseline, align, text);
  canvas_fill(canvas, mask_dilated(mask, rim_width), rim);
  canvas_fill(canvas, mask, colour);
}

// The small labels at the foot of most pictures, on one line with the rule above them.
void footer(Canvas& canvas, const Type& type, const char* left, const char* right, Rgb colour) {
  Mask rule = mask_make();
  mask_add_rect(rule, 14, 216, 306, 217);
  canvas_fill(canvas, rule, violet);
  fill_text(canvas, caption(type), 14, 228, Align::left, left, colour);
  fill_text(canvas, caption(type), 306, 228, Align::right, right, colour);
}

// The sun: a disc shaded from top to bottom, cut by horizontal slits that widen away from
// its centre. The slits sit in the lower half, or in the upper half when flipped.
void sun(Canvas& canvas, double cx, double cy, double radius, Rgb top, Rgb bottom, bool flipped) {
  Mask disc = mask_make();
  mask_add_disc(disc, cx, cy, radius);
  Mask slits = mask_make();
  for (int i = 0; i < 5; ++i) {
    const double offset = radius * (0.18 + 0.17 * i);
    const double height = 1.0 + 1.1 * i;
    const double y = flipped ? cy - offset - height : cy + offset;
    mask_add_rect(slits, cx - radius, y, cx + radius, y + height);
  }
  mask_subtract(disc, slits);
  const int y0 = static_cast<int>(cy - radius);
  const int span = static_cast<int>(2.0 * radius);
  canvas_paint(canvas, disc, [=](int, int y) { return rgb_mix(top, bottom, y - y0, span); });
}

// A round glow: discs stepping from the ground colour to the core colour.
void glow(Canvas& canvas, double cx, double cy, double radius, Rgb ground, Rgb core, int steps) {
  for (int k = 0; k < steps; ++k) {
    Mask halo = mask_make();
    mask_add_disc(halo, cx, cy, radius * (steps - k) / steps);
    canvas_fill(canvas, halo, rgb_mix(ground, core, k + 1, steps));
  }
}

// Perspective floor: lines running to a vanishing point on the horizon, and rungs that
// crowd towards it.
void floor_grid(Canvas& canvas, double horizon, Rgb colour) {
  Mask lines = mask_make();
  for (int i = -9; i <= 9; ++i) {
    const double foot = 160.0 + i * 44.0;
    mask_add_line(lines, {160.0 + i * 4.0, horizon}, {foot, 260.0}, 1.0);
  }
  for (int i = 1; i <= 7; ++i) {
    const double y = horizon + (240.0 - horizon) * (i * i) / 49.0;
    mask_add_rect(lines, 0, y, image_width, y + 1.0);
  }
  Mask below = mask_make();
  mask_add_rect(below, 0, horizon, image_width, image_height);
  mask_intersect(lines, below);
  canvas_paint(canvas, lines,
               [=](int, int y) { return rgb_mix(ink, colour, y - static_cast<int>(horizon), 80); });
}

// 0 and 1: the title, alternating on the first 21 beats. 0 has the warm sun, 1 the sun's
// cool afterimage; the name stays put.
Canvas title_card(const Type& type, bool afterimage) {
  constexpr double horizon = 150.0;
  Canvas canvas = canvas_make(ink);
  canvas_shade(canvas, [](int, int y) {
    if (y >= static_cast<int>(horizon)) return ink;
    return rgb_ramp({ink, night, violet}, y, static_cast<int>(horizon));
  });
  if (afterimage) {
    sun(canvas, 160, 104, 64, teal, deep_blue, true);
  } else {
    sun(canvas, 160, 104, 64, amber, magenta, false);
  }
  Mask cut = mask_make();
  mask_add_rect(cut, 0, horizon, image_width, image_height);
  canvas_fill(canvas, cut, ink);
  floor_grid(canvas, horizon, afterimage ? teal : magenta);
  Mask horizon_line = mask_make();
  mask_add_rect(horizon_line, 0, horizon, image_width, horizon + 1.0);
  canvas_fill(canvas, horizon_line, afterimage ? teal : amber);
  rimmed_text(canvas, display(type, 50, 1.0), 160, 196, Align::centre, "AFTERIMAGE", cream, ink, 3);
  // The subtitle sits on a clearing in the grid.
  const TextStyle subtitle = caption(type, 9, 3);
  const double half = text_width(subtitle, "A DEMO IN 23 PICTURES") / 2.0 + 8.0;
  Mask clearing = mask_make();
  mask_add_rect(clearing, 160 - half, 211, 160 + half, 224);
  canvas_fill(canvas, clearing, ink);
  fill_text(canvas, subtitle, 160, 220, Align::centre, "A DEMO IN 23 PICTURES",
            afterimage ? teal : amber);
  return canvas;
}

// 2: the palette sheet. No beat shows it, but it belongs to the set.
Canvas palette_card(const Type& type) {
  Canvas canvas = backdrop();
  const Rgb swatches[] = {ink, night, violet, magenta, amber, cream, teal, deep_blue};
  const char* names[] = {"INK", "NIGHT", "VIOLET", "MAGENTA", "AMBER", "CREAM", "TEAL", "BLUE"};
  fill_text(canvas, display(type, 24, 0.5), 14, 36, Align::left, "AFTERIMAGE", cream);
  fill_text(canvas, caption(type), 306, 36, Align::right, "THE PALETTE", amber);
  for (int i = 0; i < 8; ++i) {
    const double x0 = 14 + i * 37;
    Mask swatch = mask_make();
    mask_add_rect(swatch, x0, 52, x0 + 33, 170);
    Mask edge = mask_dilated(swatch, 1);
    canvas_fill(canvas, edge, violet);
    canvas_fill(canvas, swatch, swatches[i]);
    Mask inverse = mask_make();
    mask_add_rect(inverse, x0, 176, x0 + 33, 196);
    canvas_fill(canvas, mask_dilated(inverse, 1), violet);
    const Rgb c = swatches[i];
    // What the flash turns the colour into.
    const Rgb flashed = {static_cast<uint8_t>(255 - c.r), static_cast<uint8_t>(255 - c.g),
                         static_cast<uint8_t>(255 - c.b)};
    canvas_fill(canvas, inverse, flashed);
    fill_text(canvas, caption(type, 6, 0.5), x0 + 16.5, 208, Align::centre, names[i], cream);
  }
  footer(canvas, type, "AFTERIMAGE", "AND ITS INVERSE", teal);
  return canvas;
}

// 3 to 8: the run-up. A ring of twelve segments lights two more on every beat while the
// numeral counts down and the light inside grows; on 8 the ring is whole and the light full.
Canvas countdown(const Type& type, int step) {
  constexpr double cx = 160.0, cy = 108.0;
  Canvas canvas = backdrop();
  // The light approaching from inside the ring.
  const double glow_radius = 24.0 + 11.0 * step;
  glow(canvas, cx, cy, glow_radius, night, rgb_mix(violet, magenta, step, 8), 4);
  // Segments count clockwise from twelve o'clock, with a small gap on either side.
  constexpr double segment_angle = 2 * pi / 12;
  constexpr double gap = 0.06;
  const int lit = 2 * (step + 1);
  for (int s = 0; s < 12; ++s) {
    Mask segment = mask_make();
    mask_add(segment, [=](double x, double y) {
      const double d = screen_distance(x, y, cx, cy);
      if (d < 80.0 || d >= 90.0) return false;
      const double a = std::fmod(screen_angle(x, y, cx, cy) + pi / 2, 2 * pi) - s * segment_angle;
      return a >= gap && a < segment_angle - gap;
    });
    canvas_fill(canvas, segment, s < lit ? amber : rgb_mix(night, violet, 1, 2));
  }
  if (step < 5) {
    const char numeral[2] = {static_cast<char>('5' - step), 0};
    fill_text(canvas, display(type, 120), cx, cy + 44, Align::centre, numeral, cream);
  } else {
    sun(canvas, cx, cy, 66, cream, amber, false);
  }
  char label[8];
  std::snprintf(label, sizeof label, "T-%d", 5 - step);
  footer(canvas, type, "AFTERIMAGE", label, amber);
  return canvas;
}

// 11 and 12: the words before the strobe, the sun on one side and then its afterimage on
// the other.
Canvas look_card(const Type& type) {
  Canvas canvas = backdrop();
  glow(canvas, 236, 106, 96, ink, violet, 5);
  sun(canvas, 236, 106, 60, cream, amber, false);
  fill_text(canvas, display(type, 32), 16, 94, Align::left, "LOOK INTO", cream);
  fill_text(canvas, display(type, 32), 16, 130, Align::left, "THE LIGHT", amber);
  footer(canvas, type, "AFTERIMAGE", "LOOK", amber);
  return canvas;
}

Canvas blink_card(const Type& type) {
  Canvas canvas = backdrop();
  glow(canvas, 84, 106, 96, ink, night, 5);
  Mask ring = mask_make();
  mask_add_ring(ring, 84, 106, 56, 60);
  sun(canvas, 84, 106, 60, teal, deep_blue, true);
  canvas_fill(canvas, ring, teal);
  fill_text(canvas, display(type, 46), 304, 96, Align::right, "DON\u2019T", cream);
  fill_text(canvas, display(type, 46), 304, 140, Align::right, "BLINK.", teal);
  footer(canvas, type, "AFTERIMAGE", "BLINK", teal);
  return canvas;
}

// 13 and 14: the sun jumps between left and right on alternate beats, leaving a cool ring
// where it was.
Canvas bounce_card(const Type& type, bool right) {
  constexpr double horizon = 158.0;
  Canvas canvas = backdrop();
  const double here = right ? 236.0 : 84.0;
  const double there = right ? 84.0 : 236.0;
  Mask track = mask_make();
  mask_add_rect(track, 0, horizon, image_width, horizon + 1);
  for (int x = 8; x < image_width; x += 16)
    mask_add_rect(track, x, horizon + 3, x + 1, horizon + 7);
  canvas_fill(canvas, track, violet);
  Mask ghost = mask_make();
  mask_add_ring(ghost, there, horizon - 48, 44, 47);
  canvas_fill(canvas, ghost, teal);
  glow(canvas, here, horizon - 48, 70, night, violet, 3);
  sun(canvas, here, horizon - 48, 48, amber, magenta, false);
  // Its reflection under the horizon.
  Mask reflection = mask_make();
  for (int i = 0; i < 5; ++i) {
    const double y = horizon + 12 + i * 9;
    const double half = (40 - i * 7) * squeeze;
    mask_add_rect(reflection, here - half, y, here + half, y + 3 - i * 0.4);
  }
  canvas_fill(canvas, reflection, magenta);
  footer(canvas, type, "AFTERIMAGE", right ? "RIGHT" : "LEFT", amber);
  return canvas;
}

// 15 and 16: two suns' ripples crossing, in palette bands; the second picture moves the
// sources, so the alternation reads as the pattern churning.
Canvas ripple_card(bool second) {
  Canvas canvas = canvas_make(ink);
  const double ax = second ? 208.0 : 112.0, ay = second ? 84.0 : 150.0;
  const double bx = second ? 112.0 : 208.0, by = second ? 156.0 : 92.0;
  const std::vector<Rgb> bands = {ink, night, violet, magenta, amber, cream};
  canvas_shade_smooth(canvas, [&](double x, double y) {
    const double a = screen_distance(x, y, ax, ay);
    const double b = screen_distance(x, y, bx, by);
    const double v = std::sin(a / 15.0) + std::sin(b / 15.0) + 2.0;  // 0..4
    int band = static_cast<int>(std::floor(v * 6.0 / 4.0));
    if (band > 5) band = 5;
    if (band < 0) band = 0;
    return bands[static_cast<size_t>(band)];
  });
  for (const Point& p : {Point{ax, ay}, Point{bx, by}}) {
    Mask rim = mask_make();
    mask_add_disc(rim, p.x, p.y, 13);
    canvas_fill(canvas, rim, ink);
    Mask core = mask_make();
    mask_add_disc(core, p.x, p.y, 9);
    canvas_fill(canvas, core, second ? teal : amber);
  }
  return canvas;
}

// 17 and 18: diagonal bands that flip direction, and a tile that turns an eighth.
Canvas stripe_card(bool second) {
  Canvas canvas = canvas_make(ink);
  const Rgb band = second ? magenta : amber;
  canvas_shade_smooth(canvas, [&](double x, double y) {
    const double u = x / squeeze;
    double s = std::fmod(second ? u - y + 1000.0 : u + y, 36.0);
    return s < 18.0 ? band : ink;
  });
  constexpr double cx = 160.0, cy = 120.0;
  const double turn = second ? 0.0 : pi / 4;
  std::vector<Point> outer, inner;
  for (int k = 0; k < 4; ++k) {
    outer.push_back(polar(cx, cy, 92.0, turn + pi / 4 + k * pi / 2));
    inner.push_back(polar(cx, cy, 80.0, turn + pi / 4 + k * pi / 2));
  }
  Mask tile = mask_make();
  mask_add_polygon(tile, outer);
  canvas_fill(canvas, tile, ink);
  Mask face = mask_make();
  mask_add_polygon(face, inner);
  canvas_fill(canvas, face, cream);
  Mask pupil = mask_make();
  mask_add_disc(pupil, cx, cy, 26);
  canvas_fill(canvas, pupil, ink);
  Mask spark = mask_make();
  mask_add_disc(spark, cx, cy, 12);
  canvas_fill(canvas, spark, band);
  return canvas;
}

// 19 and 20: a tunnel of turning squares, its twist reversed in the partner.
Canvas tunnel_card(bool second) {
  constexpr double cx = 160.0, cy = 120.0;
  Canvas canvas = canvas_make(ink);
  const double twist = second ? -0.16 : 0.16;
  double radius = 440.0;
  for (int k = 0; k < 16; ++k) {
    std::vector<Point> square;
    for (int c = 0; c < 4; ++c)
      square.push_back(polar(cx, cy, radius, pi / 4 + k * twist + c * pi / 2));
    Mask m = mask_make();
    mask_add_polygon(m, square);
    // Brighter towards the end of the tunnel: the light again.
    const Rgb lit = rgb_ramp({violet, magenta, amber, cream}, k, 14);
    canvas_fill(canvas, m, k % 2 == 0 ? lit : ink);
    radius *= 0.82;
  }
  Mask rim = mask_make();
  mask_add_disc(rim, cx, cy, 17);
  canvas_fill(canvas, rim, ink);
  Mask core = mask_make();
  mask_add_disc(core, cx, cy, 13);
  canvas_fill(canvas, core, second ? teal : cream);
  return canvas;
}

// 9 and 10: the climax. Rays from the centre and the name, split in two words: AFTER on
// one, IMAGE on the other, with the rays a half step apart and the band's light flipped.
Canvas burst_card(const Type& type, bool second) {
  constexpr double cx = 160.0, cy = 120.0;
  constexpr int rays = 24;
  Canvas canvas = canvas_make(ink);
  const Rgb a = second ? magenta : amber;
  const Rgb b = second ? ink : magenta;
  const double phase = second ? pi / rays : 0.0;
  canvas_shade_smooth(canvas, [&](double x, double y) {
    const double angle = screen_angle(x, y, cx, cy) + phase;
    const int ray = static_cast<int>(std::floor(angle / (2 * pi / rays)));
    return ray % 2 == 0 ? a : b;
  });
  Mask rim = mask_make();
  mask_add_disc(rim, cx, cy, 104);
  canvas_fill(canvas, rim, ink);
  if (second) {
    sun(canvas, cx, cy, 96, teal, deep_blue, true);
  } else {
    sun(canvas, cx, cy, 96, cream, amber, false);
  }
  Mask band = mask_make();
  mask_add_rect(band, 0, 88, image_width, 152);
  Mask edges = mask_make();
  mask_add_rect(edges, 0, 84, image_width, 156);
  canvas_fill(canvas, edges, second ? amber : ink);
  canvas_fill(canvas, band, second ? cream : ink);
  fill_text(canvas, display(type, 70, 2.0), cx, 146, Align::centre, second ? "IMAGE" : "AFTER",
            second ? ink : cream);
  return canvas;
}

// 21: the calm after the last flash. The sun sets into still water; nothing flashes now.
Canvas dusk_card(const Type& type) {
  constexpr double horizon = 150.0;
  constexpr double sun_y = horizon + 8.0, sun_radius = 46.0;
  Canvas canvas = canvas_make(ink);
  canvas_shade(canvas, [](int, int y) {
    if (y < horizon) return rgb_ramp({night, violet, magenta}, y, static_cast<int>(horizon));
    return rgb_mix(night, ink, y - static_cast<int>(horizon), 90);
  });
  Mask disc = mask_make();
  mask_add_disc(disc, 160, sun_y, sun_radius);
  Mask sky = mask_make();
  mask_add_rect(sky, 0, 0, image_width, horizon);
  mask_intersect(disc, sky);
  canvas_paint(canvas, disc, [](int, int y) {
    return rgb_mix(cream, amber, y - static_cast<int>(sun_y - sun_radius), 46);
  });
  Mask reflection = mask_make();
  for (int i = 0; i < 7; ++i) {
    const double y = horizon + 6 + i * 9;
    const double half = (42 - i * 5) * squeeze;
    mask_add_rect(reflection, 160 - half, y, 160 + half, y + 2);
  }
  canvas_paint(canvas, reflection, [](int, int y) {
    return rgb_mix(amber, magenta, y - static_cast<int>(horizon), 70);
  });
  fill_text(canvas, caption(type, 9, 4), 160, 228, Align::centre, "AFTERGLOW", amber);
  return canvas;
}

// 22: the end card with the credits.
Canvas end_card(const Type& type) {
  Canvas canvas = backdrop();
  sun(canvas, 160, 46, 24, amber, magenta, false);
  fill_text(canvas, display(type, 34, 1.0), 160, 104, Align::centre, "AFTERIMAGE", cream);
  Mask rule = mask_make();
  mask_add_rect(rule, 110, 116, 210, 117);
  canvas_fill(canvas, rule, violet);
  const char* roles[] = {"CODE", "MUSIC", "GRAPHICS"};
  const char* team = "this demo\u2019s team";
  const TextStyle role_style = caption(type, 10, 2);
  const TextStyle name_style = display(type, 15);
  // The gutter between the two columns, placed so that the block as a whole is centred.
  const double gutter =
      160.0 + (text_width(role_style, "GRAPHICS") - text_width(name_style, team)) / 2.0;
  for (int i = 0; i < 3; ++i) {
    const double y = 142 + i * 21;
    fill_text(canvas, role_style, gutter - 6, y, Align::right, roles[i], amber);
    fill_text(canvas, name_style, gutter + 6, y, Align::left, team, cream);
  }
  footer(canvas, type, "AFTERIMAGE", "THANK YOU FOR WATCHING", teal);
  return canvas;
}

}  // namespace

std::vector<std::vector<uint8_t>> draw_images() {
  Type type;
  load_font(type.display, "DejaVuSans-Bold.ttf");
  load_font(type.caption, "DejaVuSansMono-Bold.ttf");
  std::vector<Canvas> canvases;
  canvases.push_back(title_card(type, false));
  canvases.push_back(title_card(type, true));
  canvases.push_back(palette_card(type));
  for (int step = 0; step < 6; ++step) canvases.push_back(countdown(type, step));
  canvases.push_back(burst_card(type, false));
  canvases.push_back(burst_card(type, true));
  canvases.push_back(look_card(type));
  canvases.push_back(blink_card(type));
  canvases.push_back(bounce_card(type, false));
  canvases.push_back(bounce_card(type, true));
  canvases.push_back(ripple_card(false));
  canvases.push_back(ripple_card(true));
  canvases.push_back(stripe_card(false));
  canvases.push_back(stripe_card(true));
  canvases.push_back(tunnel_card(false));
  canvases.push_back(tunnel_card(true));
  canvases.push_back(dusk_card(type));
  canvases.push_back(end_card(type));
  if (canvases.size() != image_count) {
    std::fprintf(stderr, "asset-gen: drew %zu pictures, the demo needs %d\n", canvases.size(),
                 image_count);
    std::abort();
  }
  std::vector<std::vector<uint8_t>> pngs;
  for (const Canvas& canvas : canvases) pngs.push_back(canvas_encode_png(canvas));
  return pngs;
}
