#include "tools/kit/kit_time.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/settings.h"
#include "player/sample_rate.h"

namespace {

int64_t frame_of(double ms) {
  return static_cast<int64_t>(std::llround(ms * sample_rate / 1000.0));
}

double ms_of(int64_t frame) { return static_cast<double>(frame) * 1000.0 / sample_rate; }

// song(t) for the sound frame of t; false where the pass did not render so far.
bool song_time_of_frame(const KitPassResult& pass, int64_t frame, uint32_t& song_time) {
  const int64_t chunk = frame / chunk_frames;
  if (chunk >= static_cast<int64_t>(pass.chunk_song_times_ms.size())) return false;
  song_time = chunk == 0 ? 0 : pass.chunk_song_times_ms[static_cast<size_t>(chunk)];
  return true;
}

std::string printed(const char* format, double a, double b = 0.0) {
  char text[200];
  snprintf(text, sizeof text, format, a, b);
  return text;
}

struct Resolver {
  const KitDescription& d;
  const KitPassResult& pass;
  KitTimes& times;
  KitTimeError& error;

  bool fail(int32_t line, const std::string& message) {
    error = {line, message};
    return false;
  }

  // The sound frames at which the beats start, from beat 0 up to the first beat past the
  // end frame, as far as the pass rendered.
  bool beat_frames(int64_t end_frame, std::vector<int64_t>& frames) {
    for (int64_t n = 0;; ++n) {
      int64_t frame = 0;
      if (d.beat_unit == KitBeat::rows) {
        const int64_t row = n * d.beat_rows;
        if (row >= static_cast<int64_t>(pass.row_frames.size())) return true;
        frame = pass.row_frames[static_cast<size_t>(row)];
      } else {
        frame = frame_of(static_cast<double>(n) * d.beat_ms);
      }
      uint32_t unused = 0;
      if (!song_time_of_frame(pass, frame, unused)) return true;
      if (frames.size() == kit_max_beats) {
        return fail(d.beat_line, "more than " + std::to_string(kit_max_beats) +
                                     " beats before the end: a beat this short shows nothing");
      }
      frames.push_back(frame);
      if (frame > end_frame) return true;
    }
  }

  bool past_the_pass(int64_t max_seconds) {
    return fail(d.end_line, printed("the end at %.3f ms lies past the %.0f minutes of sound the "
                                    "tools render",
                                    d.end_ms, static_cast<double>(max_seconds) / 60.0));
  }

  bool end_too_early(double end_ms, double beat_ms) {
    return fail(d.end_line, printed("the end at %.3f ms comes before the first beat is over "
                                    "(%.3f ms)",
                                    end_ms, beat_ms));
  }

  // Beats, end and fade on the viewer's clock.
  bool clock(Song* song, int64_t max_seconds) {
    int64_t end_frame = pass.end_frame;
    uint32_t song_time = 0;
    if (d.end_at_song_end) {
      times.end_ms = pass.end_song_time_ms;
    } else {
      end_frame = frame_of(d.end_ms);
      if (!song_time_of_frame(pass, end_frame, song_time)) return past_the_pass(max_seconds);
      times.end_ms = song_time;
    }
    std::vector<int64_t> frames;
    if (!beat_frames(end_frame, frames)) return false;
    for (int64_t frame : frames) {
      song_time_of_frame(pass, frame, song_time);
      times.beat_starts_ms.push_back(song_time);
    }
    // Past the last beat resolved, beats of the mean length run on.
    const std::vector<uint32_t>& chunks = pass.chunk_song_times_ms;
    const double song_per_clock = static_cast<double>(chunks.back()) /
                                  ms_of(static_cast<int64_t>(chunks.size()) * chunk_frames);
    times.song_ms_per_ms = song_per_clock;
    const std::vector<uint32_t>& starts = times.beat_starts_ms;
    if (d.beat_unit == KitBeat::milliseconds) {
      times.beat_length_ms = d.beat_ms * song_per_clock;
    } else if (starts.size() >= 2 && starts.back() > starts.front()) {
      times.beat_length_ms = static_cast<double>(starts.back() - starts.front()) /
                             static_cast<double>(starts.size() - 1);
    } else {
      times.beat_length_ms = d.beat_rows * kit_row_song_time_ms(song);
    }
    if (!(times.beat_length_ms > 0.0)) return fail(d.beat_line, "the beat takes no time");
    const auto after = std::upper_bound(starts.begin(), starts.end(), times.end_ms);
    times.end_beat = static_cast<int64_t>(after - starts.begin()) - 1;
    if (after == starts.end()) {
      times.end_beat += static_cast<int64_t>(
          std::floor((times.end_ms - static_cast<double>(starts.back())) / times.beat_length_ms));
    }
    if (times.end_beat == 0) {
      const double first_beat =
          frames.size() >= 2 ? ms_of(frames[1]) : times.beat_length_ms / song_per_clock;
      return end_too_early(ms_of(end_frame), first_beat);
    }
    if (d.fade_ms > 0.0) {
      song_time_of_frame(pass, std::max<int64_t>(0, end_frame - frame_of(d.fade_ms)), song_time);
      times.fade_ms = times.end_ms - song_time;
    }
    return true;
  }

  // Every time as the song time the frames count, a beat of rows as one length.
  bool song_times(double beat_ms) {
    times.beat_length_ms = beat_ms;
    times.end_ms = d.end_at_song_end ? pass.end_song_time_ms : d.end_ms;
    times.fade_ms = std::min(d.fade_ms, times.end_ms);  // at most from the start
    if (times.end_ms < beat_ms) return end_too_early(times.end_ms, beat_ms);
    times.end_beat = static_cast<int64_t>(std::floor(times.end_ms / beat_ms));
    return true;
  }

  // The clock time at which the frames first read the end: the start of its chunk.
  void end_clock() {
    const std::vector<uint32_t>& chunks = pass.chunk_song_times_ms;
    times.end_clock_ms = -1.0;
    for (size_t c = 0; c < chunks.size(); ++c) {
      if (static_cast<double>(c == 0 ? 0 : chunks[c]) >= times.end_ms) {
        times.end_clock_ms = ms_of(static_cast<int64_t>(c) * chunk_frames);
        return;
      }
    }
  }

  // Each text's span and fade in song time; what lies past the end, at the end.
  void texts() {
    for (const KitText& text : d.texts) {
      KitTextTimes t{text.start_ms, text.to_end ? times.end_ms : text.end_ms,
                     text.fade_ms * times.song_ms_per_ms};
      if (!d.song_times) {
        uint32_t song_time = 0;
        t.start_ms =
            song_time_of_frame(pass, frame_of(text.start_ms), song_time) ? song_time : times.end_ms;
        if (!text.to_end) {
          t.end_ms =
              song_time_of_frame(pass, frame_of(text.end_ms), song_time) ? song_time : times.end_ms;
        }
      }
      t.start_ms = std::min(t.start_ms, times.end_ms);
      t.end_ms = std::min(t.end_ms, times.end_ms);
      times.texts.push_back(t);
    }
  }

  // The onsets that show, and a word on a chosen channel that gives none of them.
  void onsets() {
    uint32_t flashing = 0;
    for (int32_t c : d.flash_channels) flashing |= uint32_t{1} << c;
    uint32_t heard = 0;
    for (const KitOnset& onset : pass.onsets) {
      if (onset.song_time_ms >= times.end_ms) break;
      times.sounding_channels |= onset.channels;
      if ((onset.channels & flashing) == 0) continue;
      times.onsets_ms.push_back(onset.song_time_ms);
      heard |= onset.channels;
    }
    uint32_t said = 0;
    for (int32_t c : d.flash_channels) {
      const uint32_t bit = uint32_t{1} << c;
      if ((heard & bit) != 0 || (said & bit) != 0) continue;
      said |= bit;
      times.warnings.push_back(std::to_string(d.flash_line) + ": flash channel " +
                               std::to_string(c + 1) +
                               " starts no note before the end: it gives no flashes");
    }
  }
};

}  // namespace

bool kit_times_resolve(Song* song, const KitDescription& d, int64_t max_seconds,
                       KitPassResult& pass, KitTimes& times, KitTimeError& error) {
  times = KitTimes{};
  Resolver resolver{d, pass, times, error};
  double beat_ms = d.beat_ms;
  if (d.song_times && d.beat_unit == KitBeat::rows) {
    beat_ms = d.beat_rows * kit_row_song_time_ms(song);
    if (!(beat_ms > 0.0)) return resolver.fail(d.beat_line, "the module's first row takes no time");
  }
  KitPassStop stop{d.end_at_song_end, -1, -1.0};
  if (!d.end_at_song_end && d.song_times) stop.song_time_ms = d.end_ms;
  if (!d.end_at_song_end && !d.song_times) stop.frame = frame_of(d.end_ms);
  // The end of a clock-time kit tells before the pass whether the pass can reach it.
  if (stop.frame >= int64_t{sample_rate} * max_seconds) return resolver.past_the_pass(max_seconds);
  // With scopes every channel's notes, to tell which channels sound; only the chosen ones
  // flash.
  std::vector<int32_t> channels = d.flash_channels;
  if (d.scopes != scopes_none) {
    for (int32_t c = 0; c < song->channel_count && c < 32; ++c) channels.push_back(c);
  }
  if (!kit_pass_run(song, channels, max_seconds, stop, pass)) {
    return resolver.fail(0, "cannot set up the sound rendering for the silent pass");
  }
  if (d.end_at_song_end && !pass.ended) {
    return resolver.fail(d.end_line,
                         "the song's first pass does not end within 30 minutes; give the end in "
                         "ms");
  }
  const bool resolved =
      d.song_times ? resolver.song_times(beat_ms) : resolver.clock(song, max_seconds);
  if (!resolved) return false;
  resolver.end_clock();
  resolver.onsets();
  resolver.texts();
  return true;
}
