#include "tests/e2e/e2e_logs.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int64_t frame_rate = 44100;
constexpr int64_t bytes_per_frame = 4;

}  // namespace

bool read_stamps(const char* path, std::vector<Stamp>& stamps) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) return false;
  long long ns = 0;
  long long value = 0;
  while (fscanf(file, "%lld %lld", &ns, &value) == 2) stamps.push_back({ns, value});
  fclose(file);
  return true;
}

bool read_frame_log(const char* path, std::vector<LoggedFrame>& frames) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) return false;
  char line[256];
  while (fgets(line, sizeof line, file) != nullptr) {
    long long ns = 0;
    long long ms = 0;
    long long bytes = 0;
    if (sscanf(line, "%lld %lld %lld", &ns, &ms, &bytes) == 3) frames.push_back({ns, ms, bytes});
  }
  fclose(file);
  return true;
}

bool read_sound_report(const char* path, SoundReport& report) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) return false;
  report = SoundReport{};
  char line[512];
  while (fgets(line, sizeof line, file) != nullptr) {
    double at_ms = 0;
    double silence_ms = 0;
    long long a = 0;
    long long b = 0;
    long long n = 0;
    int lap = 0;
    if (sscanf(line, "gap at %lf ms into the stream: %lf ms of silence, %lld frames", &at_ms,
               &silence_ms, &a) == 3) {
      report.gaps.push_back({static_cast<int64_t>(at_ms * frame_rate / 1000.0),
                             static_cast<int64_t>(silence_ms * frame_rate / 1000.0 + 0.5) - a});
    } else if (sscanf(line,
                      "lap stretch: stream frame %lld, capture frame %lld, %lld frames, lap %d", &a,
                      &b, &n, &lap) == 4) {
      report.lap_stretches.push_back({a, b, n, lap});
    } else if (sscanf(line, "stream offset: %lld bytes", &a) == 1) {
      report.stream_offset_bytes = a;
    }
  }
  fclose(file);
  return true;
}

int64_t capture_byte_of(const SoundReport& report, int64_t stream_byte) {
  int64_t shift = 0;
  for (const Gap& g : report.gaps) {
    if (g.at * bytes_per_frame <= stream_byte) shift += g.shift;
  }
  return stream_byte + report.stream_offset_bytes + shift * bytes_per_frame;
}

int64_t heard_ns(const std::vector<Stamp>& sink, int64_t byte) {
  const auto heard = std::upper_bound(sink.begin(), sink.end(), byte,
                                      [](int64_t b, const Stamp& s) { return b < s.value; });
  return heard == sink.end() ? -1 : heard->ns;
}
