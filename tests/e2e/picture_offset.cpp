// How far the picture runs ahead of the sound, measured from a run over a real sound server.
//
//   picture_offset FRAME_LOG SINK_TIMES STREAM_OFFSET_BYTES SOUND_REPORT
//
// FRAME_LOG is the demo's DEMO_FRAME_LOG: "NS MS BYTES" per presented frame, the steady clock
// and the song time shown (the device position is position_check's). SINK_TIMES is sink_recorder's
// "NS BYTES" per read of the sink's pipe: when each stretch of the sound was played.
// STREAM_OFFSET_BYTES and SOUND_REPORT come from sound_compare: where the stream starts in the
// capture, and the gaps the server put in it.
//
// The picture shows a chunk from the moment the device's play position reaches it; the
// sound of that chunk is played when the sink writes its first byte. For every chunk the
// picture showed, the offset is the time from its first frame to its first sound: positive
// when the picture is ahead. Prints the median and the spread; exit status 0 unless the
// inputs cannot be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "audio/settings.h"
#include "tests/e2e/chunk_times.h"
#include "tests/e2e/e2e_logs.h"

namespace {

constexpr int64_t frame_rate = 44100;

double ms_of(int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr,
            "usage: picture_offset FRAME_LOG SINK_TIMES STREAM_OFFSET_BYTES SOUND_REPORT\n");
    return 2;
  }
  std::vector<LoggedFrame> frames;
  std::vector<Stamp> sink;
  SoundReport report;
  if (!read_frame_log(argv[1], frames) || !read_stamps(argv[2], sink) ||
      !read_sound_report(argv[4], report)) {
    fprintf(stderr, "picture_offset: cannot read the inputs\n");
    return 2;
  }
  report.stream_offset_bytes = atoll(argv[3]);
  if (frames.empty() || sink.empty()) {
    fprintf(stderr, "picture_offset: no frames or no sound recorded\n");
    return 2;
  }

  audio_compute_settings();
  const int64_t seconds = (frames.back().ns - frames.front().ns) / 1'000'000'000 + 10;
  const std::vector<int32_t> times =
      chunk_end_times(static_cast<int32_t>(seconds * frame_rate / chunk_frames));
  // Each chunk adds at least one millisecond, so a song time names its chunk.
  std::map<int32_t, int64_t> chunk_of_time;
  for (size_t c = 0; c < times.size(); ++c) chunk_of_time[times[c]] = static_cast<int64_t>(c);

  // The first frame that showed each chunk.
  std::map<int64_t, int64_t> first_shown;
  for (const LoggedFrame& f : frames) {
    const auto found = chunk_of_time.find(static_cast<int32_t>(f.song_time_ms));
    if (found != chunk_of_time.end()) first_shown.emplace(found->second, f.ns);
  }

  std::vector<int64_t> offsets;
  for (const auto& [chunk, shown_ns] : first_shown) {
    // Chunk 0 is on screen from the start, long before any sound.
    if (chunk == 0) continue;
    const int64_t heard = heard_ns(sink, capture_byte_of(report, chunk * chunk_frames * 4));
    if (heard < 0) break;
    offsets.push_back(heard - shown_ns);
  }
  if (offsets.empty()) {
    printf("picture offset: no chunk was both shown and heard\n");
    return 1;
  }
  std::vector<int64_t> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&sorted](double q) {
    return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
  };
  printf(
      "picture ahead of the sound: median %.1f ms (10%% %.1f, 90%% %.1f, min %.1f, max %.1f) "
      "over %zu chunks; %zu gap(s) in the capture\n",
      ms_of(at(0.5)), ms_of(at(0.1)), ms_of(at(0.9)), ms_of(sorted.front()), ms_of(sorted.back()),
      sorted.size(), report.gaps.size());
  return 0;
}
