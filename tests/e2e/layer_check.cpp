// Compares the layers in screenshots of a kit's live run (its program under X or Wine, its
// page in a browser) with the frames the capture draws at the same song times: the offscreen
// renderer is the reference.
//
//   demo_layer_check KIT --times LIST [FRAME_LOG]
//
// prints "WIDTHxHEIGHT MS,MS,...": the shots' size and the song times whose frames the
// comparison needs, as demo-capture --kit KIT --raw DIR --size and --at-song-time take them.
//
//   demo_layer_check KIT --compare LIST DIR [FRAME_LOG]
//
// compares the shots with those frames (DIR/video.rgb and DIR/frames.tsv).
//
// LIST has a line a shot, "SHOT MS_BEFORE MS_AFTER [HEARD]" (tests/e2e/screenshot.h): the
// song times of the frames presented just before and just after the shot was taken. A frame
// reads its song time first and the windows of the chunk being heard while it draws, by when
// the sound may have moved on, by more than a chunk on a busy machine. HEARD bounds it: the
// frames of sound played at the latest when the frame on screen was drawn, whose chunk its
// scopes show at the latest (a paused page gives what it had played when it paused). Without
// it, the run's frame log (DEMO_FRAME_LOG) gives the position the first frame after MS_AFTER's
// read as it began; without either, the scopes may be up to 2 chunks past MS_AFTER's. So a
// live frame's song time is known only to within a stretch of chunks, and each part of a shot
// is compared with the capture's frames over its stretch, the best of them taken:
// - the scopes, all of one chunk: in each scope's box the lit pixels (the line and the label,
//   white) must lie where the frame's do, within a pixel (agreement: the share of both sets'
//   pixels that have one of the other's that near);
// - each text's block and the progress line likewise, the line by its grey;
// - the picture, everywhere else: its components' mean difference from the frame's.
// Judged are the shots whose stretch lies before the end's fade (which dims the layers'
// white), spans at most max_stretch_chunks chunks and holds its frames; at most max_judged of
// them, spread over the run, and every one that meets a cross-fade.
//
// Exit status 0 when every part of every judged shot agrees, 1 when not, 2 for bad arguments,
// 3 when no shot could be judged (each took the machine too long).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/screen_layout.h"
#include "app/time_line.h"
#include "audio/settings.h"
#include "tests/e2e/e2e_logs.h"
#include "tests/e2e/screenshot.h"
#include "tests/layer_regions.h"
#include "tools/kit/kit_load.h"

namespace {

constexpr int nothing_judged = 3;
// A shot whose frames span more chunks than this took the machine too long to place.
constexpr int64_t max_stretch_chunks = 8;
constexpr size_t max_judged = 8;
constexpr int64_t default_scope_chunks = 2;
// White at full level: no picture of the kits' is this bright in all three components, nor
// the inverse of one (the darkest sky, 11 12 32, inverts to 244 243 223).
constexpr int lit_level = 240;
// The progress line's grey, 0.8 of full.
constexpr int progress_grey = 204;
constexpr int grey_tolerance = 4;
// The least agreement of a layer's lit pixels with the capture's, and the most the picture's
// components may differ on average: a browser's GL rounds glyph edges and lines its own way.
constexpr double least_agreement = 0.9;
constexpr double picture_tolerance = 2.0;

struct Frame {
  int width;
  int height;
  const uint8_t* rgb;  // top row first
};

struct Candidates {
  int64_t first;       // the chunk of MS_BEFORE's frame
  int64_t last;        // of MS_AFTER's
  int64_t scope_last;  // the latest whose scopes the shot may show
};

struct Plan {
  std::vector<ListedShot> shots;
  std::vector<Candidates> judged;   // of the shots judged, in order
  std::vector<size_t> judged_shot;  // their index in shots
  std::vector<std::string> left_out;
};

// The pixel box rows from the top: [top, bottom) x [left, right), within the frame.
struct Rect {
  int left, top, right, bottom;
};

Rect rect_of(const PixelBox& box, int width, int height, int margin) {
  return {std::max(0, box.x - margin), std::max(0, height - (box.y + box.height) - margin),
          std::min(width, box.x + box.width + margin), std::min(height, height - box.y + margin)};
}

const uint8_t* pixel(const Frame& f, int x, int y) {
  return f.rgb +
         (static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)) * 3;
}

bool white(const uint8_t* p) { return std::min({p[0], p[1], p[2]}) >= lit_level; }
bool grey(const uint8_t* p) {
  return std::abs(p[0] - progress_grey) <= grey_tolerance &&
         std::abs(p[1] - progress_grey) <= grey_tolerance &&
         std::abs(p[2] - progress_grey) <= grey_tolerance;
}

// The lit pixels of a rectangle, a byte each, row by row.
std::vector<uint8_t> lit_in(const Frame& f, const Rect& r, bool (*lit)(const uint8_t*)) {
  std::vector<uint8_t> out(static_cast<size_t>(r.right - r.left) * (r.bottom - r.top));
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      out[static_cast<size_t>(y - r.top) * (r.right - r.left) + (x - r.left)] =
          lit(pixel(f, x, y)) ? 1 : 0;
    }
  }
  return out;
}

struct Agreement {
  double share;  // 1 where neither has a lit pixel
  int64_t shot_lit;
  int64_t reference_lit;
};

// How many of a's lit pixels have one of b's within a pixel.
int64_t near_ones(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
  int64_t matched = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (a[static_cast<size_t>(y) * w + x] == 0) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int u = x + dx;
          const int v = y + dy;
          near = u >= 0 && u < w && v >= 0 && v < h && b[static_cast<size_t>(v) * w + u] != 0;
        }
      }
      matched += near ? 1 : 0;
    }
  }
  return matched;
}

Agreement agreement(const Frame& shot, const Frame& reference, const Rect& r,
                    bool (*lit)(const uint8_t*)) {
  const std::vector<uint8_t> a = lit_in(shot, r, lit);
  const std::vector<uint8_t> b = lit_in(reference, r, lit);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int64_t na = std::count(a.begin(), a.end(), 1);
  const int64_t nb = std::count(b.begin(), b.end(), 1);
  if (na + nb == 0) return {1.0, 0, 0};
  const double share = static_cast<double>(near_ones(a, b, w, h) + near_ones(b, a, w, h)) /
                       static_cast<double>(na + nb);
  return {share, na, nb};
}

// The components' mean difference where no layer may draw, on every other row and column.
double picture_difference(const Frame& shot, const Frame& reference,
                          const std::vector<uint8_t>& covered) {
  double sum = 0.0;
  int64_t count = 0;
  for (int y = 0; y < shot.height; y += 2) {
    for (int x = 0; x < shot.width; x += 2) {
      if (covered[static_cast<size_t>(y) * shot.width + x] != 0) continue;
      const uint8_t* a = pixel(shot, x, y);
      const uint8_t* b = pixel(reference, x, y);
      for (int k = 0; k < 3; ++k) sum += std::abs(a[k] - b[k]);
      count += 3;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// A scope's line as the reference draws it: "a trace" when its lit pixels below the label
// (the box's top fifth) span more than a few rows, "flat" for a silent channel's line.
const char* trace_of(const Frame& reference, const PixelBox& box) {
  Rect r = rect_of(box, reference.width, reference.height, 0);
  r.top += (r.bottom - r.top) / 5;
  int first = r.bottom;
  int last = -1;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (!white(pixel(reference, x, y))) continue;
      first = std::min(first, y);
      last = std::max(last, y);
    }
  }
  return last < 0 ? "nothing" : last - first > 4 ? "a trace" : "flat";
}

int64_t first_chunk_at_or_after(const std::vector<uint32_t>& times, long long ms) {
  return std::lower_bound(times.begin(), times.end(), static_cast<uint32_t>(std::max(0LL, ms))) -
         times.begin();
}

// The frames of sound played at the latest when a frame of song time after_ms was drawn: the
// position the first logged frame of a later song time read as it began; -1 for none.
long long heard_by(const std::vector<LoggedFrame>& log, long long after_ms) {
  for (const LoggedFrame& f : log) {
    if (f.song_time_ms > after_ms) return f.position_bytes / 4;
  }
  return -1;
}

// Which shots are judged, and over which chunks.
bool plan_shots(const LoadedKit& kit, const char* list, const char* frame_log, Plan& plan) {
  if (!read_shot_list(list, plan.shots) || plan.shots.empty()) {
    fprintf(stderr, "%s: no shots listed\n", list);
    return false;
  }
  std::vector<LoggedFrame> log;
  if (frame_log != nullptr && (!read_frame_log(frame_log, log) || log.empty())) {
    fprintf(stderr, "%s: no frames logged\n", frame_log);
    return false;
  }
  for (ListedShot& s : plan.shots) {
    if (s.more < 0) s.more = heard_by(log, s.after);
  }
  const std::vector<uint32_t>& times = kit.pass.chunk_song_times_ms;
  const TimeLine& line = kit.time_line;
  const double dim_from = line.end_ms - line.fade_ms;
  std::vector<size_t> eligible;
  std::vector<Candidates> stretch(plan.shots.size());
  std::vector<bool> crossfade(plan.shots.size());
  for (size_t i = 0; i < plan.shots.size(); ++i) {
    const ListedShot& s = plan.shots[i];
    const int64_t first = first_chunk_at_or_after(times, s.before);
    int64_t last = std::upper_bound(times.begin(), times.end(), static_cast<uint32_t>(s.after)) -
                   times.begin() - 1;
    last = std::max(first, last);
    const int64_t scope_last =
        s.more >= 0 ? std::max<int64_t>(last, s.more / chunk_frames) : last + default_scope_chunks;
    const int64_t end = static_cast<int64_t>(times.size()) - 1;
    stretch[i] = {first, last, std::min(end, scope_last)};
    char why[160] = "";
    if (static_cast<double>(s.after) >= dim_from || last > end) {
      snprintf(why, sizeof why, "song time %lld..%lld ms meets the end's fade", s.before, s.after);
    } else if (last - first + 1 > max_stretch_chunks) {
      snprintf(why, sizeof why, "song time %lld..%lld ms: %lld chunks went by while it was taken",
               s.before, s.after, static_cast<long long>(last - first + 1));
    }
    if (why[0] != '\0') {
      plan.left_out.push_back(s.path + ": " + why);
      continue;
    }
    for (int64_t c = first; c <= last; ++c) {
      crossfade[i] =
          crossfade[i] || frame_choice(line, times[static_cast<size_t>(c)]).previous_image >= 0;
    }
    eligible.push_back(i);
  }
  const size_t step = (eligible.size() + max_judged - 1) / max_judged;
  for (size_t k = 0; k < eligible.size(); ++k) {
    const size_t i = eligible[k];
    if (k % std::max<size_t>(step, 1) != 0 && !crossfade[i]) continue;
    plan.judged.push_back(stretch[i]);
    plan.judged_shot.push_back(i);
  }
  return true;
}

struct Reference {
  int width = 0;
  int height = 0;
  std::map<uint32_t, int64_t> frame_of;  // song time to the frame that shows it
  std::vector<uint8_t> video;
  Frame at(uint32_t ms) const {
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    return {width, height, video.data() + static_cast<size_t>(frame_of.at(ms)) * bytes};
  }
};

bool read_reference(const std::string& dir, int width, int height, Reference& reference) {
  std::ifstream table(dir + "/frames.tsv");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string frame, shown, chunk;
    uint32_t ms = 0;
    if (!(fields >> frame >> shown >> chunk >> ms)) return false;
    reference.frame_of.emplace(ms, static_cast<int64_t>(reference.frame_of.size()));
  }
  reference.width = width;
  reference.height = height;
  return read_file((dir + "/video.rgb").c_str(), reference.video) &&
         reference.video.size() >=
             reference.frame_of.size() * static_cast<size_t>(width) * height * 3;
}

struct Worst {
  double scopes = 1.0;
  double texts = 1.0;
  double progress = 1.0;
  double picture = 0.0;
  int text_shots = 0;
  int crossfades = 0;
};

// One shot against the frames of its stretch; prints what it found, false when a part does
// not agree.
bool compare_shot(const LoadedKit& kit, const Frame& shot, const Reference& reference,
                  const Candidates& c, const std::vector<LayerRegion>& regions,
                  const std::vector<uint8_t>& covered, Worst& worst, std::string& report) {
  const std::vector<uint32_t>& times = kit.pass.chunk_song_times_ms;
  const auto ms_of = [&](int64_t chunk) { return times[static_cast<size_t>(chunk)]; };
  bool ok = true;
  char text[256];
  // The scopes: the chunk whose windows all boxes agree with best.
  std::vector<const LayerRegion*> scopes;
  for (const LayerRegion& r : regions) {
    if (r.kind == layer_scope) scopes.push_back(&r);
  }
  if (!scopes.empty()) {
    double best = -1.0;
    int64_t best_chunk = c.first;
    std::vector<Agreement> best_boxes;
    for (int64_t chunk = c.first; chunk <= c.scope_last; ++chunk) {
      const Frame f = reference.at(ms_of(chunk));
      std::vector<Agreement> boxes;
      double least = 1.0;
      for (const LayerRegion* r : scopes) {
        boxes.push_back(agreement(shot, f, rect_of(r->box, shot.width, shot.height, 0), white));
        least = std::min(least, boxes.back().share);
      }
      if (least > best) {
        best = least;
        best_chunk = chunk;
        best_boxes = boxes;
      }
    }
    const Frame f = reference.at(ms_of(best_chunk));
    snprintf(text, sizeof text, "; scopes as at %u ms:", ms_of(best_chunk));
    report += text;
    for (size_t i = 0; i < scopes.size(); ++i) {
      const Agreement& a = best_boxes[i];
      snprintf(text, sizeof text, " channel %d %.2f (%lld/%lld lit, %s)", scopes[i]->index + 1,
               a.share, static_cast<long long>(a.shot_lit), static_cast<long long>(a.reference_lit),
               trace_of(f, scopes[i]->box));
      report += text;
      if (a.share < least_agreement || (a.reference_lit > 0 && a.shot_lit == 0)) ok = false;
    }
    worst.scopes = std::min(worst.scopes, best);
  }
  // The texts and the progress line: each from the frame of the stretch it agrees with best.
  for (const LayerRegion& r : regions) {
    if (r.kind == layer_scope) continue;
    const bool line = r.kind == layer_progress;
    const Rect rect = rect_of(r.box, shot.width, shot.height, line ? 0 : layer_edge_margin);
    Agreement best{-1.0, 0, 0};
    uint32_t best_ms = 0;
    for (int64_t chunk = c.first; chunk <= c.last; ++chunk) {
      const Agreement a = agreement(shot, reference.at(ms_of(chunk)), rect, line ? grey : white);
      if (a.share > best.share) {
        best = a;
        best_ms = ms_of(chunk);
      }
    }
    snprintf(text, sizeof text, "; %s as at %u ms: %.2f (%lld/%lld lit)",
             line ? "progress" : ("text " + std::to_string(r.index + 1)).c_str(), best_ms,
             best.share, static_cast<long long>(best.shot_lit),
             static_cast<long long>(best.reference_lit));
    report += text;
    if (best.share < least_agreement || (best.reference_lit > 0 && best.shot_lit == 0)) ok = false;
    double& w = line ? worst.progress : worst.texts;
    w = std::min(w, best.share);
    if (!line && best.reference_lit > 0) ++worst.text_shots;
  }
  // The picture.
  double best = 1e9;
  uint32_t best_ms = 0;
  bool crossfade = false;
  for (int64_t chunk = c.first; chunk <= c.last; ++chunk) {
    const double d = picture_difference(shot, reference.at(ms_of(chunk)), covered);
    if (d < best) {
      best = d;
      best_ms = ms_of(chunk);
    }
    crossfade = crossfade || frame_choice(kit.time_line, ms_of(chunk)).previous_image >= 0;
  }
  snprintf(text, sizeof text, "; the picture as at %u ms%s: mean difference %.2f", best_ms,
           crossfade ? " (a cross-fade)" : "", best);
  report += text;
  if (best > picture_tolerance) ok = false;
  worst.picture = std::max(worst.picture, best);
  worst.crossfades += crossfade ? 1 : 0;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool times_wanted = (argc == 4 || argc == 5) && strcmp(argv[2], "--times") == 0;
  const bool compare = (argc == 5 || argc == 6) && strcmp(argv[2], "--compare") == 0;
  if (!times_wanted && !compare) {
    fprintf(stderr,
            "usage: demo_layer_check KIT --times LIST [FRAME_LOG] | KIT --compare LIST DIR "
            "[FRAME_LOG]\n");
    return 2;
  }
  const int logged = times_wanted ? 4 : 5;
  const char* frame_log = argc > logged ? argv[logged] : nullptr;
  audio_compute_settings();
  std::string error;
  const std::unique_ptr<LoadedKit> kit = kit_load(argv[1], error);
  if (kit == nullptr) {
    fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (kit->show.layers == nullptr) {
    fprintf(stderr, "%s: the kit has no layers\n", argv[1]);
    return 2;
  }
  Plan plan;
  if (!plan_shots(*kit, argv[3], frame_log, plan)) return 2;
  Screenshot first;
  if (!screenshot_read(plan.shots[0].path.c_str(), first, error)) {
    fprintf(stderr, "%s: %s\n", plan.shots[0].path.c_str(), error.c_str());
    return 1;
  }
  const std::vector<uint32_t>& times = kit->pass.chunk_song_times_ms;
  if (times_wanted) {
    std::set<uint32_t> wanted;
    for (const Candidates& c : plan.judged) {
      for (int64_t chunk = c.first; chunk <= c.scope_last; ++chunk) {
        wanted.insert(times[static_cast<size_t>(chunk)]);
      }
    }
    std::string list;
    for (uint32_t ms : wanted) list += (list.empty() ? "" : ",") + std::to_string(ms);
    printf("%dx%d %s\n", first.width, first.height, list.empty() ? "0" : list.c_str());
    return 0;
  }
  Reference reference;
  if (!read_reference(argv[4], first.width, first.height, reference)) {
    fprintf(stderr, "%s: not the capture's frames of %d x %d\n", argv[4], first.width,
            first.height);
    return 2;
  }
  const std::vector<LayerRegion> regions = layer_regions(kit->show, first.width, first.height);
  const std::vector<uint8_t> covered =
      layer_mask(regions, first.width, first.height, layer_edge_margin);
  for (const std::string& line : plan.left_out) printf("%s: not judged\n", line.c_str());
  Worst worst;
  int failures = 0;
  for (size_t j = 0; j < plan.judged.size(); ++j) {
    const ListedShot& listed = plan.shots[plan.judged_shot[j]];
    Screenshot shot;
    if (!screenshot_read(listed.path.c_str(), shot, error)) {
      printf("%s: %s\n", listed.path.c_str(), error.c_str());
      ++failures;
      continue;
    }
    if (shot.width != first.width || shot.height != first.height) {
      printf("%s: %d x %d, not %d x %d as the first shot\n", listed.path.c_str(), shot.width,
             shot.height, first.width, first.height);
      ++failures;
      continue;
    }
    const Candidates& c = plan.judged[j];
    std::string report;
    const bool ok = compare_shot(*kit, Frame{shot.width, shot.height, shot.rgb.data()}, reference,
                                 c, regions, covered, worst, report);
    printf("%s: song time %lld..%lld ms, %lld chunks, scopes %lld more%s%s\n", listed.path.c_str(),
           listed.before, listed.after, static_cast<long long>(c.last - c.first + 1),
           static_cast<long long>(c.scope_last - c.last), report.c_str(), ok ? "" : "  MISMATCH");
    failures += ok ? 0 : 1;
  }
  printf(
      "%zu of %zu shots judged (%d in a cross-fade, %d with text showing), %d disagree with the "
      "capture; the least agreement: scopes %.2f, texts %.2f, progress %.2f; the picture's "
      "largest mean difference %.2f\n",
      plan.judged.size(), plan.shots.size(), worst.crossfades, worst.text_shots, failures,
      worst.scopes, worst.texts, worst.progress, worst.picture);
  if (plan.judged.empty()) return nothing_judged;
  return failures == 0 ? 0 : 1;
}
