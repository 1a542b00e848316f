#include "player/song.h"

#include <cstdlib>

Sample empty_sample;
Instrument empty_instrument;
bool (*song_render_stop)() = nullptr;

bool song_free(Song* song) {
  if (song == nullptr) return false;
  // The one edge from the player back up into the audio output: a Song may be freed only once
  // the stream that renders it has stopped, and only the stream knows how to stop itself.
  if (song_render_stop != nullptr) song_render_stop();

  if (song->instruments != nullptr) {
    for (int i = 0; i < song->instrument_count; ++i) {
      Instrument& instrument = song->instruments[i];
      for (int s = 0; s < instrument.sample_count; ++s) {
        Sample* sample = instrument.samples[s];
        if (sample == nullptr) continue;
        free(sample->data);
        free(sample);
      }
    }
    free(song->instruments);
  }
  if (song->patterns != nullptr) {
    for (int p = 0; p < song->pattern_count; ++p) free(song->patterns[p].cells);
    free(song->patterns);
  }
  free(song);
  return true;
}
