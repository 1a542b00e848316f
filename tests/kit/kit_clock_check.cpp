// Measures a kit's output against the viewer's clock: each beat of N ms must show from the
// moment the sound chunk that holds its clock time (n x N ms) starts to sound, the end
// likewise, so that every beat and the end land within one frame of their clock times.
//
//   kit_clock_check KIT --frame-log LOG
//
// LOG is a program's DEMO_FRAME_LOG ("NS MS BYTES" a frame): the first frame that shows a
// beat's song time must be the first to read a device position inside or past the chunk
// that holds the beat's clock time; the same for the end.
//
//   kit_clock_check KIT --video WIDTH HEIGHT FPS < FRAMES.rgb
//
// FRAMES.rgb is the decoded video, 8-bit RGB frames, top row first: a flash starts (the
// frame differs from the one before it far more than the frames around it do) exactly on
// the frames of the beats' clock times, the frames fade to black at the end, the last frame
// is the end's, and outside each frame's picture (its box as the kit's screen places it)
// the frame is black. What the kit's layers may cover (tests/layer_regions.h) counts for none
// of these.
//
// Prints each measured error; exit status 0 when all agree, 1 when not, 2 for bad arguments
// or a kit whose beat is not in clock milliseconds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/screen_layout.h"
#include "app/time_line.h"
#include "audio/settings.h"
#include "player/sample_rate.h"
#include "render/texture.h"
#include "tests/e2e/e2e_logs.h"
#include "tests/layer_regions.h"
#include "tools/kit/kit_load.h"

namespace {

constexpr int64_t bytes_per_frame = 4;
// A flash's first frame differs from the one before it at least this much (mean colour
// levels a component) and twice as much as its neighbours do; a frame of lossy video
// differs from its neighbour by about a level where nothing changes.
constexpr double flash_difference = 2.0;
constexpr double flash_ratio = 2.0;
// What the encoder leaves of black: the bars around a picture, and the faded last frame.
constexpr int black_tolerance = 24;
constexpr double black_mean = 2.0;
// The light of a lossy frame, as a share of the same picture's unfaded light.
constexpr double fade_tolerance = 0.03;
// Pixels from a picture's or a layer's edge that the encoder's blocks may smear.
constexpr int edge_margin = 4;

struct Clock {
  const LoadedKit* kit;
  // The clock times, in sound frames, that the check measures against.
  std::vector<int64_t> beat_frames;  // beat n's clock time, from beat 1 up to the end
  int64_t end_frame;
};

int64_t frame_of_ms(double ms) { return std::llround(ms * sample_rate / 1000.0); }
double ms_of_frame(double frame) { return frame * 1000.0 / sample_rate; }

// Where the chunk that holds sound frame f starts: when what it resolves to starts to show.
int64_t chunk_start(int64_t f) { return f / chunk_frames * chunk_frames; }

// The song time the frames read while sound frame f plays.
uint32_t song_time_at(const LoadedKit& kit, int64_t f) {
  const std::vector<uint32_t>& chunks = kit.pass.chunk_song_times_ms;
  const int64_t c = f / chunk_frames;
  if (c == 0 || chunks.empty()) return 0;
  return chunks[static_cast<size_t>(std::min<int64_t>(c, static_cast<int64_t>(chunks.size()) - 1))];
}

struct Errors {
  double worst_ms = 0.0;
  double sum_ms = 0.0;
  int count = 0;
  void add(double ms) {
    if (std::fabs(ms) > std::fabs(worst_ms)) worst_ms = ms;
    sum_ms += ms;
    ++count;
  }
};

// The first logged frame at or after `from` whose song time reaches `song_ms`; its index,
// or frames.size().
size_t first_showing(const std::vector<LoggedFrame>& frames, size_t from, uint32_t song_ms) {
  while (from < frames.size() && frames[from].song_time_ms < song_ms) ++from;
  return from;
}

int check_frame_log(const Clock& clock, const char* path) {
  std::vector<LoggedFrame> frames;
  if (!read_frame_log(path, frames) || frames.empty()) {
    fprintf(stderr, "%s: no frames logged\n", path);
    return 1;
  }
  int failures = 0;
  Errors errors;
  size_t from = 0;
  // The song time song_ms must first show as the chunk that holds clock frame `at` starts to
  // sound: in the first frame whose device position reads that chunk, not in the one before.
  auto check_change = [&](const std::string& what, int64_t at, uint32_t song_ms) {
    const size_t j = first_showing(frames, from, song_ms);
    if (j == frames.size()) {
      printf("%s (song time %u ms) never showed\n", what.c_str(), song_ms);
      ++failures;
      return;
    }
    from = j;
    const int64_t change = chunk_start(at) * bytes_per_frame;
    const int64_t shown = frames[j].position_bytes;
    const int64_t before = j > 0 ? frames[j - 1].position_bytes : -1;
    const double error_ms = ms_of_frame(static_cast<double>(shown / bytes_per_frame - at));
    errors.add(error_ms);
    if (shown < change || before >= change) {
      printf(
          "%s (clock %.3f ms) showed at %.3f ms, the frame before at %.3f ms: not as its "
          "chunk starts at %.3f ms\n",
          what.c_str(), ms_of_frame(static_cast<double>(at)),
          ms_of_frame(static_cast<double>(shown / bytes_per_frame)),
          ms_of_frame(static_cast<double>(before / bytes_per_frame)),
          ms_of_frame(static_cast<double>(change / bytes_per_frame)));
      ++failures;
    }
  };
  for (size_t n = 0; n < clock.beat_frames.size(); ++n) {
    const int64_t at = clock.beat_frames[n];
    check_change("beat " + std::to_string(n + 1), at, song_time_at(*clock.kit, at));
  }
  const Errors beats = errors;
  errors = Errors{};
  check_change("the end", clock.end_frame, static_cast<uint32_t>(clock.kit->times.end_ms));
  printf(
      "%d beats: shown from the clock time of each, worst %+.1f ms, mean %+.1f ms; the end at "
      "%+.1f ms; %zu frames logged\n",
      beats.count, beats.worst_ms, beats.count > 0 ? beats.sum_ms / beats.count : 0.0,
      errors.worst_ms, frames.size());
  return failures == 0 ? 0 : 1;
}

struct VideoFrame {
  FrameChoice choice;   // what the time line shows at the frame's clock time
  double difference;    // mean absolute difference from the frame before, a component
  double mean;          // mean level of the picture's box
  int64_t bar_pixels;   // pixels outside the picture that were checked
  int64_t bright_bars;  // of them, not black
};

// How far a plain frame within the fade is from the light the time line leaves: its mean
// level over that of the first plain frame of the same picture before the fade, against the
// fade level. The largest difference; 0 when no frame of the fade has such a reference. Frames
// of a cross-fade, which blend two pictures, are neither.
double worst_fade_error(const std::vector<VideoFrame>& video, int& compared) {
  double worst = 0.0;
  compared = 0;
  const auto plain = [](const FrameChoice& c) {
    return c.flash_level >= 1.0f && c.previous_image < 0;
  };
  for (const VideoFrame& f : video) {
    if (!plain(f.choice) || !(f.choice.fade_level < 1.0f)) continue;
    const auto reference = std::find_if(video.begin(), video.end(), [&](const VideoFrame& r) {
      return r.choice.image_index == f.choice.image_index && plain(r.choice) &&
             r.choice.fade_level >= 1.0f;
    });
    if (reference == video.end() || !(reference->mean > 0.0)) continue;
    const double error = f.mean / reference->mean - static_cast<double>(f.choice.fade_level);
    if (std::fabs(error) > std::fabs(worst)) worst = error;
    ++compared;
  }
  return worst;
}

int check_video(const Clock& clock, int width, int height, int fps) {
  const LoadedKit& kit = *clock.kit;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  std::vector<uint8_t> frame(size);
  std::vector<uint8_t> previous(size);
  std::vector<VideoFrame> video;
  const ShowScreen& s = kit.show.screen;
  const PixelBox screen = screen_box(width, height, s.aspect_width, s.aspect_height);
  std::vector<PixelBox> boxes;
  for (const ImageEntry& image : kit.images) {
    Texture texture{};
    texture_decode(&texture, image.png_bytes, image.png_length);
    free(texture.pixels);
    boxes.push_back(picture_box(screen, texture.image_width, texture.image_height, s.fit));
  }
  const std::vector<uint8_t> covered =
      layer_mask(layer_regions(kit.show, width, height), width, height, edge_margin);
  const size_t uncovered =
      covered.size() - static_cast<size_t>(std::count(covered.begin(), covered.end(), 1));
  while (fread(frame.data(), 1, size, stdin) == size) {
    const int64_t at = static_cast<int64_t>(video.size()) * sample_rate / fps;
    const FrameChoice choice = frame_choice(kit.time_line, song_time_at(kit, at));
    const PixelBox& box = boxes[static_cast<size_t>(choice.image_index)];
    const int left = std::max(box.x, screen.x);
    const int right = std::min(box.x + box.width, screen.x + screen.width);
    const int top = height - std::min(box.y + box.height, screen.y + screen.height);
    const int bottom = height - std::max(box.y, screen.y);
    VideoFrame f{choice, 0.0, 0.0, 0, 0};
    double sum = 0.0;
    int64_t inside = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t at =
            static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        if (covered[at] != 0) continue;
        const size_t p = at * 3;
        const bool in_box = x >= left && x < right && y >= top && y < bottom;
        const bool near_box = x >= left - edge_margin && x < right + edge_margin &&
                              y >= top - edge_margin && y < bottom + edge_margin;
        for (size_t k = 0; k < 3; ++k) {
          if (!video.empty()) f.difference += std::abs(frame[p + k] - previous[p + k]);
          if (in_box) sum += frame[p + k];
        }
        if (in_box) ++inside;
        if (!near_box) {
          ++f.bar_pixels;
          if (std::max({frame[p], frame[p + 1], frame[p + 2]}) > black_tolerance) ++f.bright_bars;
        }
      }
    }
    f.difference /= static_cast<double>(uncovered * 3);
    f.mean = inside > 0 ? sum / (static_cast<double>(inside) * 3.0) : 0.0;
    video.push_back(f);
    std::swap(frame, previous);
  }
  if (video.size() < 3) {
    printf("the video has %zu frames\n", video.size());
    return 1;
  }
  int failures = 0;
  // The flashes' first frames, as the video shows them.
  std::vector<size_t> flashes;
  for (size_t k = 1; k + 1 < video.size(); ++k) {
    const double d = video[k].difference;
    if (d > flash_difference && d > flash_ratio * video[k - 1].difference &&
        d > flash_ratio * video[k + 1].difference) {
      flashes.push_back(k);
    }
  }
  Errors errors;
  std::vector<bool> expected(flashes.size());
  for (size_t n = 0; n < clock.beat_frames.size(); ++n) {
    const double at = static_cast<double>(clock.beat_frames[n]) * fps / sample_rate;
    const auto nearest = std::min_element(flashes.begin(), flashes.end(), [at](size_t a, size_t b) {
      return std::fabs(static_cast<double>(a) - at) < std::fabs(static_cast<double>(b) - at);
    });
    const double off = nearest == flashes.end() ? 1e9 : static_cast<double>(*nearest) - at;
    if (std::fabs(off) > 1.0) {
      printf("beat %zu (frame %.2f): no flash within a frame of it\n", n + 1, at);
      ++failures;
      continue;
    }
    expected[static_cast<size_t>(nearest - flashes.begin())] = true;
    errors.add(off * 1000.0 / fps);
  }
  for (size_t i = 0; i < flashes.size(); ++i) {
    if (!expected[i]) {
      printf("a flash at frame %zu, on no beat\n", flashes[i]);
      ++failures;
    }
  }
  // The last frame is the end's: at its clock time within a frame, and black.
  const double last_ms = static_cast<double>(video.size() - 1) * 1000.0 / fps;
  const double end_ms = ms_of_frame(static_cast<double>(clock.end_frame));
  if (std::fabs(last_ms - end_ms) > 1000.0 / fps) {
    printf("the last frame is at %.1f ms, not within a frame of the end at %.1f ms\n", last_ms,
           end_ms);
    ++failures;
  }
  if (video.back().mean > black_mean) {
    printf("the last frame is not black: its picture's mean level is %.1f\n", video.back().mean);
    ++failures;
  }
  int faded = 0;
  const double fade_error = worst_fade_error(video, faded);
  if (kit.description.fade_ms > 0.0 && faded == 0) {
    printf("no plain frame of the fade to measure it by\n");
    ++failures;
  }
  if (std::fabs(fade_error) > fade_tolerance) {
    printf("a frame of the fade has %+.3f of its picture's light more than the fade leaves\n",
           fade_error);
    ++failures;
  }
  int64_t bars = 0;
  int64_t bright = 0;
  for (const VideoFrame& f : video) {
    bars += f.bar_pixels;
    bright += f.bright_bars;
  }
  if (bright * 1000 > bars) {
    printf("%lld of %lld pixels around the pictures are not black\n",
           static_cast<long long>(bright), static_cast<long long>(bars));
    ++failures;
  }
  printf(
      "%zu frames, the last at %.1f ms (the end at %.1f ms); %zu flashes, each on its beat's "
      "frame: worst %+.1f ms; %d plain frames of the fade, their light off the fade level by "
      "%+.3f at worst; %lld pixels around the pictures, %lld not black\n",
      video.size(), last_ms, end_ms, flashes.size(), errors.worst_ms, faded, fade_error,
      static_cast<long long>(bars), static_cast<long long>(bright));
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool frame_log = argc == 4 && strcmp(argv[2], "--frame-log") == 0;
  const bool video = argc == 6 && strcmp(argv[2], "--video") == 0;
  if (!frame_log && !video) {
    fprintf(stderr,
            "usage: kit_clock_check KIT --frame-log LOG | KIT --video WIDTH HEIGHT FPS < RGB\n");
    return 2;
  }
  audio_compute_settings();
  std::string error;
  const std::unique_ptr<LoadedKit> kit = kit_load(argv[1], error);
  if (kit == nullptr) {
    fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const KitDescription& d = kit->description;
  if (d.song_times || d.beat_unit != KitBeat::milliseconds || d.end_at_song_end) {
    fprintf(stderr, "%s: the beat and the end must be clock milliseconds\n", argv[1]);
    return 2;
  }
  Clock clock{kit.get(), {}, frame_of_ms(d.end_ms)};
  for (int64_t n = 1;; ++n) {
    const int64_t at = frame_of_ms(static_cast<double>(n) * d.beat_ms);
    if (chunk_start(at) >= chunk_start(clock.end_frame)) break;
    clock.beat_frames.push_back(at);
  }
  if (frame_log) return check_frame_log(clock, argv[3]);
  const int width = atoi(argv[3]);
  const int height = atoi(argv[4]);
  const int fps = atoi(argv[5]);
  if (width <= 0 || height <= 0 || fps <= 0) {
    fprintf(stderr, "kit_clock_check: bad size or frame rate\n");
    return 2;
  }
  return check_video(clock, width, height, fps);
}
