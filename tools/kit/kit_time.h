// A kit's times resolved into the song time the frames follow. A kit gives its times on the
// viewer's clock, in milliseconds from the first sound (or, with 'times song', in song time
// as the frames count it). The silent pass (kit_pass.h) says which song time the frames read
// while each chunk plays; a clock time resolves to the song time of the chunk that holds it,
// so that the picture changes as that chunk starts to sound:
//
//   frame(t) = round(t × sample_rate / 1000)      the sound frame of clock time t ms
//   song(t)  = chunk_song_times[frame(t) div chunk_frames], 0 within the first chunk
//
// A beat of N ms starts beat n at song(n × N); a beat of R rows at song(the first frame of
// row n × R), the rows' own times through every change of tempo; an end at T ms at song(T).
// 'end song' is the song time of the first pass's end, as the pass counts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/song.h"
#include "tools/kit/kit_description.h"
#include "tools/kit/kit_pass.h"

// The most beats a clock-time kit resolves before its end.
inline constexpr size_t kit_max_beats = 1000000;

struct KitTextTimes {
  double start_ms;  // song time
  double end_ms;
  double fade_ms;
};

struct KitTimes {
  double beat_length_ms;                 // song time: the beat, or the resolved beats' mean
  std::vector<uint32_t> beat_starts_ms;  // empty with song times: every beat is one length
  double end_ms;                         // song time
  double end_clock_ms;                   // when the end shows: the start of its chunk; -1
                                         // where the pass did not get so far
  double fade_ms;                        // song time; 0 for none
  double song_ms_per_ms = 1.0;           // song time a millisecond of the kit's times takes
  int64_t end_beat;                      // the beat the end falls in
  std::vector<uint32_t> onsets_ms;       // the flash onsets before the end
  std::vector<KitTextTimes> texts;       // the description's texts, by index
  uint32_t sounding_channels = 0;        // with scopes: bit c, channel c starts a note before
                                         // the end
  std::vector<std::string> warnings;     // "LINE: what is odd", for demo-kit check
};

struct KitTimeError {
  int32_t line;  // 0: the description as a whole
  std::string message;
};

// Runs the silent pass the description needs, as far as its end, into pass, and resolves the
// times. False with what is wrong in error.
bool kit_times_resolve(Song* song, const KitDescription& description, int64_t max_seconds,
                       KitPassResult& pass, KitTimes& times, KitTimeError& error);
