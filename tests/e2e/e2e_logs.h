// Reading what an end-to-end run recorded: the demo's frame log, the sink recorder's times
// and sound_compare's report.
#pragma once

#include <cstdint>
#include <vector>

// "NS VALUE" lines: sink_recorder's times (VALUE: bytes recorded so far).
struct Stamp {
  int64_t ns;
  int64_t value;
};
bool read_stamps(const char* path, std::vector<Stamp>& stamps);

// DEMO_FRAME_LOG's "NS MS BYTES" lines: when a frame was presented, the song time it
// showed and the device's play position in bytes.
struct LoggedFrame {
  int64_t ns;
  int64_t song_time_ms;
  int64_t position_bytes;
};
bool read_frame_log(const char* path, std::vector<LoggedFrame>& frames);

// A gap sound_compare found: at stream frame `at`, the capture holds `shift` more frames
// than the stream from there on (silence put in less stream frames dropped).
struct Gap {
  int64_t at;
  int64_t shift;
};

// A lap stretch sound_compare found: `frames` frames from stream frame `stream_frame` on
// were heard from capture frame `capture_frame` on, with the content of one buffer later
// (lap +1) or earlier (lap -1).
struct LapStretch {
  int64_t stream_frame;
  int64_t capture_frame;
  int64_t frames;
  int lap;
};

struct SoundReport {
  int64_t stream_offset_bytes;  // capture byte b is stream byte b - offset, before any gap
  std::vector<Gap> gaps;
  std::vector<LapStretch> lap_stretches;
};
bool read_sound_report(const char* path, SoundReport& report);

// The capture byte that holds stream byte `stream_byte`, the gaps before it counted.
int64_t capture_byte_of(const SoundReport& report, int64_t stream_byte);

// When the sink played capture byte `byte`: the time of the first read that brought it in;
// -1 when it was never recorded.
int64_t heard_ns(const std::vector<Stamp>& sink, int64_t byte);
