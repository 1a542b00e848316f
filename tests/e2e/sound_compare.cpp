// Compares a capture of what a sound device played with the stream it was given.
//
//   sound_compare CAPTURE REFERENCE END_MS SLACK_MS
//
// Both files are raw 16-bit stereo. The capture starts with the sound server's silence and
// ends with it; in between it must be the reference, frame for frame, from the reference's
// first sounding frame on. What the environment may add is told apart and reported:
// - a gap: silence where the server's client woke too late, inserted between two frames of
//   the stream or in the place of frames it then dropped, however long; or frames dropped
//   without silence, up to half a second, where the server caught up after an underrun;
// - a lap stretch: frames that are the stream's own, but from one buffer's length (one lap of
//   the device's looping buffer) later or earlier than their place. A device that reports
//   frames as played before it has taken them lets the render thread rewrite them too early
//   (the next lap is heard); one that takes frames more than a buffer ahead of what it
//   reports hears the last lap. Whether the device's reported position explains each one is
//   for position_check to judge, from the demo's frame log: they are listed as
//   "lap stretch: stream frame R, capture frame C, N frames, lap +1" (or -1), R counted from
//   the stream's first frame, as the device counts its position.
//
// The run stops once the chunk the device plays has a song time of END_MS: the capture must
// hold the stream up to that chunk, less SLACK_MS that the server may not have passed on
// when the stream was closed. The song time of each chunk comes from the player, which
// renders the module the demo holds as the demo does.
//
// Exit status 0 when the capture holds that much of the reference and nothing but the
// reference and gaps; 3 when it also holds lap stretches and nothing else; 1 otherwise.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"

namespace {

constexpr int64_t frame_rate = 44100;
// Frames that must agree after a gap for the stream to count as picked up again; or fewer,
// down to the second number, when the next gap follows that soon. No stretch of music agrees
// with another place of itself for that many 16-bit frames by chance.
constexpr int64_t resync_frames = 2048;
constexpr int64_t resync_frames_before_a_gap = 64;
// The most frames a server may drop beyond the silence it put in. Wine's runs on a busy
// 2-core machine were seen losing 741 to 1,623 frames at a time, without silence, while the
// sink recorder's pipe held 0.37 s (it holds 5.9 s now); a lap of the buffer (88,400 frames)
// is far beyond.
constexpr int64_t longest_skip_frames = frame_rate / 2;

struct Frame {
  int16_t left;
  int16_t right;
};

bool operator==(Frame a, Frame b) { return a.left == b.left && a.right == b.right; }
bool silent(Frame f) { return f.left == 0 && f.right == 0; }

bool read_frames(const char* path, std::vector<Frame>& frames) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  std::vector<unsigned char> bytes;
  unsigned char block[65536];
  size_t got = 0;
  while ((got = fread(block, 1, sizeof block, file)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  fclose(file);
  frames.resize(bytes.size() / 4);
  for (size_t i = 0; i < frames.size(); ++i) {
    const unsigned char* p = &bytes[i * 4];
    frames[i].left = static_cast<int16_t>(p[0] | (p[1] << 8));
    frames[i].right = static_cast<int16_t>(p[2] | (p[3] << 8));
  }
  return true;
}

int64_t first_sounding(const std::vector<Frame>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!silent(frames[i])) return static_cast<int64_t>(i);
  }
  return -1;
}

// Whether the stream is picked up again at capture frame c and reference frame r: they
// agree for resync_frames, or until either ends, or for at least resync_frames_before_a_gap
// up to where the capture goes its own way again (a server catching up drops frames every
// 1,764 frames or so, keeping only about 1,023 between).
bool resumes(const std::vector<Frame>& capture, int64_t c, const std::vector<Frame>& reference,
             int64_t r) {
  const int64_t n = std::min({resync_frames, static_cast<int64_t>(capture.size()) - c,
                              static_cast<int64_t>(reference.size()) - r});
  if (n <= 0) return false;
  for (int64_t k = 0; k < n; ++k) {
    const Frame got = capture[static_cast<size_t>(c + k)];
    if (!(got == reference[static_cast<size_t>(r + k)])) {
      return k >= resync_frames_before_a_gap;
    }
  }
  return true;
}

double ms(int64_t frames) { return static_cast<double>(frames) * 1000.0 / frame_rate; }

// The frames before the first chunk whose song time reaches end_ms; -1 when the module
// does not play or the time is not reached within an hour.
int64_t frames_before_end(int32_t end_ms) {
  memory_stream_install();
  const MemoryStream module{module_xm_length, 0, module_xm};
  Song* song = song_create(&module);
  if (song == nullptr || !audio_start_offline(song)) {
    song_free(song);
    return -1;
  }
  int64_t found = -1;
  const int64_t chunks_in_an_hour = 3600 * frame_rate / chunk_frames;
  for (int64_t n = 0; n < chunks_in_an_hour && found < 0; ++n) {
    if (n >= chunk_count) render_chunk();
    if (position_entry_load(position_table[n % chunk_count]) >= end_ms) found = n * chunk_frames;
  }
  audio_stop();
  song_free(song);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: sound_compare CAPTURE REFERENCE END_MS SLACK_MS\n");
    return 2;
  }
  std::vector<Frame> capture;
  std::vector<Frame> reference;
  if (!read_frames(argv[1], capture) || !read_frames(argv[2], reference)) {
    fprintf(stderr, "cannot read the sound files\n");
    return 2;
  }
  audio_compute_settings();
  const int64_t end_frames = frames_before_end(static_cast<int32_t>(atoi(argv[3])));
  if (end_frames < 0) {
    fprintf(stderr, "the module does not reach song time %s ms\n", argv[3]);
    return 2;
  }
  const int64_t min_frames = end_frames - atoll(argv[4]) * frame_rate / 1000;

  const int64_t capture_start = first_sounding(capture);
  const int64_t reference_start = first_sounding(reference);
  if (capture_start < 0) {
    printf("the capture is silent\n");
    return 1;
  }
  if (reference_start < 0) {
    printf("the reference is silent\n");
    return 1;
  }
  // The reference's own leading silence is part of the stream, but cannot be told apart
  // from the server's.
  int64_t c = capture_start;
  int64_t r = reference_start;
  const int64_t capture_frames = static_cast<int64_t>(capture.size());
  const int64_t reference_frames = static_cast<int64_t>(reference.size());
  const auto at = [](const std::vector<Frame>& frames, int64_t i) {
    return frames[static_cast<size_t>(i)];
  };
  // The capture follows the reference at r + lap * buffer_frames: lap 0 but in lap stretches.
  int lap = 0;
  int64_t stretch_r = 0;
  int64_t stretch_c = 0;
  int stretches = 0;
  const auto close_stretch = [&] {
    if (lap == 0) return;
    printf("lap stretch: stream frame %lld, capture frame %lld, %lld frames, lap %+d\n",
           static_cast<long long>(stretch_r), static_cast<long long>(stretch_c),
           static_cast<long long>(r - stretch_r), lap);
    printf("  %.1f ms into the stream, %.1f ms of it played from the %s lap\n",
           ms(stretch_r - reference_start), ms(r - stretch_r), lap > 0 ? "next" : "last");
    ++stretches;
  };
  const auto follow = [&](int next_lap) {
    close_stretch();
    lap = next_lap;
    stretch_r = r;
    stretch_c = c;
  };
  // The laps to try at a difference: the one followed so far, then the stream's own place,
  // then one buffer ahead and behind.
  const auto laps_to_try = [&lap] {
    std::vector<int> laps{lap};
    for (int l : {0, 1, -1}) {
      if (l != lap) laps.push_back(l);
    }
    return laps;
  };
  int gaps = 0;
  int64_t gap_frames = 0;
  int64_t dropped_frames = 0;
  bool ok = true;
  while (c < capture_frames && r < reference_frames) {
    const int64_t followed = r + lap * buffer_frames;
    if (followed >= 0 && followed < reference_frames && at(capture, c) == at(reference, followed)) {
      ++c;
      ++r;
      continue;
    }
    // Where the capture goes its own way: silence the server put in (none when it only
    // dropped frames), then the stream picked up again, `dropped` frames on, in any lap. The
    // smallest gap, and in it the fewest frames dropped, in the lap followed so far if any.
    // Where the stream is silent itself after the dropped frames, that silence is the
    // stream's, not the gap's.
    int64_t silence = 0;
    while (c + silence < capture_frames && silent(at(capture, c + silence))) ++silence;
    if (c + silence == capture_frames) break;  // the silence after the stream ended
    int64_t best_gap = -1;
    int64_t best_dropped = 0;
    int best_lap = lap;
    for (int l : laps_to_try()) {
      for (int64_t dropped = 0; dropped <= silence + longest_skip_frames; ++dropped) {
        if (l == lap && dropped == 0 && silence == 0) continue;  // the place that differs
        const int64_t place = r + dropped + l * buffer_frames;
        if (place < 0 || place >= reference_frames) continue;
        int64_t own = 0;
        while (own < silence && place + own < reference_frames &&
               silent(at(reference, place + own))) {
          ++own;
        }
        const int64_t gap = silence - own;
        if (dropped > gap + longest_skip_frames || (best_gap >= 0 && gap >= best_gap)) continue;
        if (resumes(capture, c + gap, reference, place)) {
          best_gap = gap;
          best_dropped = dropped;
          best_lap = l;
        }
      }
      if (best_gap >= 0) break;
    }
    if (best_gap < 0 && silence == 0) {
      printf(
          "the capture differs from the reference at capture frame %lld, reference frame %lld "
          "(%.1f ms into the stream): (%d, %d) where (%d, %d) was played\n",
          static_cast<long long>(c), static_cast<long long>(r), ms(r - reference_start),
          at(capture, c).left, at(capture, c).right, at(reference, r).left, at(reference, r).right);
      ok = false;
      break;
    }
    if (best_gap < 0) {
      printf(
          "the capture falls silent at %.1f ms into the stream for %.1f ms and does not pick "
          "the stream up again\n",
          ms(r - reference_start), ms(silence));
      ok = false;
      break;
    }
    if (best_gap == 0 && best_dropped == 0) {  // only the lap changed
      follow(best_lap);
      continue;
    }
    printf(
        "gap at %.1f ms into the stream: %.2f ms of silence, %lld frames of the stream missing\n",
        ms(r - reference_start), ms(best_gap), static_cast<long long>(best_dropped));
    ++gaps;
    gap_frames += best_gap;
    dropped_frames += best_dropped;
    close_stretch();
    c += best_gap;
    r += best_dropped;
    lap = 0;
    follow(best_lap);
  }
  close_stretch();
  const int64_t heard = r - reference_start;
  printf(
      "the capture equals the stream's first %lld frames (%.1f ms) but for %d gap(s) of %.2f "
      "ms in all, in which %lld frames of the stream went missing; leading silence %.1f ms\n",
      static_cast<long long>(heard), ms(heard), gaps, ms(gap_frames),
      static_cast<long long>(dropped_frames), ms(capture_start));
  printf("the run stopped in the chunk that starts %.1f ms into the stream\n", ms(end_frames));
  // For placing what else was recorded against the capture in the stream: capture byte b
  // is stream byte b - offset, or up to the gaps' length earlier.
  printf("stream offset: %lld bytes, gaps: %lld bytes\n",
         static_cast<long long>((capture_start - reference_start) * 4),
         static_cast<long long>(gap_frames * 4));
  if (ok && heard < min_frames) {
    printf("that is less than the %.1f ms of the stream the run played\n", ms(min_frames));
    ok = false;
  }
  if (!ok) return 1;
  if (stretches > 0) {
    printf("%d lap stretch(es): for position_check to explain\n", stretches);
    return 3;
  }
  return 0;
}
