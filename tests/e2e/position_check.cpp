// How the picture and the sound device's reported play position compare with each other and
// with what was heard, and whether the position explains the lap stretches sound_compare found.
//
//   position_check FRAME_LOG [SINK_TIMES SOUND_REPORT]
//
// FRAME_LOG is the demo's DEMO_FRAME_LOG ("NS MS BYTES": the device position as the render
// thread last read it when the frame read its song time). Every frame must show the song time of
// the chunk the device was playing or, while the render thread catches up, of one before it: never
// of a later chunk, nor of one more than a buffer behind. How far it trailed is reported.
//
// With SINK_TIMES, sink_recorder's "NS BYTES" on the frame log's clock, and SOUND_REPORT,
// sound_compare's output: the render thread rewrites a chunk once the device reports it
// finished; so
// - a chunk heard with the next lap's content is explained when the device had reported it
//   finished before the sink played it: the device counted frames it had not yet taken;
// - a chunk heard with the last lap's content is explained when the device had not yet
//   reported that earlier chunk finished when the sink played it: it took frames more than a
//   buffer ahead of what it reported.
// Anything else would be the render thread's fault. Prints how far the reported position ran
// ahead of the sound over the run, and a line for every lap stretch. Exit status 0 when the
// picture followed the position and every lap stretch is explained, 1 when not, 2 when the
// inputs cannot be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "audio/settings.h"
#include "tests/e2e/chunk_times.h"
#include "tests/e2e/e2e_logs.h"

namespace {

constexpr int64_t bytes_per_frame = 4;

double ms_of_bytes(int64_t bytes) { return static_cast<double>(bytes) * 1000.0 / 176400.0; }
double ms_of_ns(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// The first logged frame whose position had passed `frames`; null when none had.
const LoggedFrame* first_past(const std::vector<LoggedFrame>& log, int64_t frames) {
  for (const LoggedFrame& f : log) {
    if (f.position_bytes / bytes_per_frame >= frames) return &f;
  }
  return nullptr;
}

// Whether every frame showed the chunk the device played or one the render thread had yet to
// catch up to; prints how far the picture trailed.
bool picture_follows_position(const std::vector<LoggedFrame>& log) {
  int64_t last_chunk = 0;
  for (const LoggedFrame& f : log) last_chunk = std::max(last_chunk, f.position_bytes);
  last_chunk = last_chunk / bytes_per_frame / chunk_frames;
  const std::vector<int32_t> times = chunk_end_times(static_cast<int32_t>(last_chunk + 2));
  // Each chunk adds at least one millisecond, so a song time names its chunk.
  std::map<int64_t, int64_t> chunk_of_time;
  for (size_t c = 0; c < times.size(); ++c) chunk_of_time[times[c]] = static_cast<int64_t>(c);
  std::map<int64_t, int64_t> trailing;  // chunks behind the position: frames
  int64_t ahead = 0;
  int64_t lapped = 0;
  for (const LoggedFrame& f : log) {
    if (f.position_bytes == 0) continue;  // before the device started
    const auto shown = chunk_of_time.find(f.song_time_ms);
    if (shown == chunk_of_time.end()) continue;
    const int64_t behind = f.position_bytes / bytes_per_frame / chunk_frames - shown->second;
    if (behind < 0) {
      if (ahead++ == 0) {
        printf("the frame at %lld ns shows chunk %lld while the device plays chunk %lld\n",
               static_cast<long long>(f.ns), static_cast<long long>(shown->second),
               static_cast<long long>(shown->second + behind));
      }
    } else if (behind >= chunk_count) {
      ++lapped;
    } else {
      ++trailing[behind];
    }
  }
  printf("picture behind the device's position, in chunks:");
  for (const auto& [chunks, frames] : trailing) {
    printf(" %lld: %lld frames;", static_cast<long long>(chunks), static_cast<long long>(frames));
  }
  printf(" ahead: %lld; a buffer or more behind: %lld\n", static_cast<long long>(ahead),
         static_cast<long long>(lapped));
  return ahead == 0 && lapped == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: position_check FRAME_LOG [SINK_TIMES SOUND_REPORT]\n");
    return 2;
  }
  std::vector<LoggedFrame> log;
  if (!read_frame_log(argv[1], log) || log.empty()) {
    fprintf(stderr, "position_check: cannot read the frame log %s\n", argv[1]);
    return 2;
  }
  audio_compute_settings();
  const bool follows = picture_follows_position(log);
  if (argc == 2) return follows ? 0 : 1;

  std::vector<Stamp> sink;
  SoundReport report;
  if (!read_stamps(argv[2], sink) || !read_sound_report(argv[3], report) || sink.empty()) {
    fprintf(stderr, "position_check: cannot read the inputs\n");
    return 2;
  }

  // The reported position against the sound recorded by the same moment, both in capture
  // bytes: positive when the device says more was played than the sink has played.
  std::vector<int64_t> leads;
  size_t s = 0;
  for (const LoggedFrame& f : log) {
    if (f.position_bytes == 0) continue;  // before the device started
    while (s + 1 < sink.size() && sink[s + 1].ns <= f.ns) ++s;
    if (sink[s].ns > f.ns) continue;
    leads.push_back(capture_byte_of(report, f.position_bytes) - sink[s].value);
  }
  if (!leads.empty()) {
    std::sort(leads.begin(), leads.end());
    const auto at = [&leads](double q) {
      return ms_of_bytes(leads[static_cast<size_t>(q * static_cast<double>(leads.size() - 1))]);
    };
    printf(
        "device position ahead of the sound: median %.1f ms (10%% %.1f, 90%% %.1f, min %.1f, "
        "max %.1f) over %zu frames\n",
        at(0.5), at(0.1), at(0.9), at(0.0), at(1.0), leads.size());
  }

  int unexplained = 0;
  for (const LapStretch& stretch : report.lap_stretches) {
    const int64_t chunk = stretch.stream_frame / chunk_frames;
    const int64_t heard = heard_ns(sink, stretch.capture_frame * bytes_per_frame);
    const double at_ms = static_cast<double>(stretch.stream_frame) * 1000.0 / 44100.0;
    if (heard < 0) {
      printf("lap stretch at %.1f ms: never recorded\n", at_ms);
      ++unexplained;
      continue;
    }
    if (stretch.lap > 0) {
      // Chunk `chunk` was rewritten once the device reported it finished.
      const LoggedFrame* reported = first_past(log, (chunk + 1) * chunk_frames);
      if (reported != nullptr && reported->ns < heard) {
        printf(
            "lap stretch at %.1f ms (next lap): explained, the device reported chunk %lld "
            "finished %.1f ms before the sink played it\n",
            at_ms, static_cast<long long>(chunk), ms_of_ns(heard - reported->ns));
      } else {
        printf(
            "lap stretch at %.1f ms (next lap): NOT explained, chunk %lld was rewritten before "
            "the device reported it finished\n",
            at_ms, static_cast<long long>(chunk));
        ++unexplained;
      }
      continue;
    }
    // The slot still held chunk - chunk_count: rewritten once the device reported that one
    // finished.
    const LoggedFrame* reported = first_past(log, (chunk - chunk_count + 1) * chunk_frames);
    if (reported == nullptr || reported->ns >= heard) {
      printf(
          "lap stretch at %.1f ms (last lap): explained, the device played it before it "
          "reported chunk %lld of the lap before finished\n",
          at_ms, static_cast<long long>(chunk - chunk_count));
    } else {
      printf(
          "lap stretch at %.1f ms (last lap): NOT explained, the device reported chunk %lld "
          "finished %.1f ms before the sink played its slot, which was not yet rewritten\n",
          at_ms, static_cast<long long>(chunk - chunk_count), ms_of_ns(heard - reported->ns));
      ++unexplained;
    }
  }
  printf("%zu lap stretch(es), %d not explained by the device's position\n",
         report.lap_stretches.size(), unexplained);
  return follows && unexplained == 0 ? 0 : 1;
}
