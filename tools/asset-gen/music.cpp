#include "tools/asset-gen/music.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/asset-gen/music_instruments.h"
#include "tools/asset-gen/music_notation.h"
#include "tools/asset-gen/music_score.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

constexpr int pattern_total = 9;
constexpr uint8_t effect_set_tempo = 0xF;
constexpr uint8_t effect_set_global_volume = 16;  // G

// The picture counts beats of 1000/3 ms of song time, and song time, as the audio output
// counts it, drops each rendered run's fraction of a millisecond. At speed 6 a beat of four
// rows at 168 BPM comes out a little short of that, and one at 167 a little long; playing
// every fourth beat at 167 (the third of each group of four in a pattern) keeps every beat
// of the song within 2 ms of the picture's.
constexpr uint8_t bpm = 168;
constexpr uint8_t slow_bpm = 167;
constexpr uint16_t speed = 6;
constexpr int channel_preference[music::channel_count] = {1, 0, 5, 4, 2, 3};

// The lead's echo: a dotted eighth later, well below the lead's own level.
constexpr int echo_delay_rows = 3;
constexpr uint8_t echo_volume = 20;

// Song-wide effects go into the first channel whose effect column is free on that row.
void place_effect(XmPatternSpec& pattern, int row, uint8_t effect, uint8_t param) {
  for (int channel : channel_preference) {
    PatternCell& cell = xm_cell(pattern, music::channel_count, row, channel);
    if (cell.effect == 0 && cell.effect_param == 0) {
      cell.effect = effect;
      cell.effect_param = param;
      return;
    }
  }
  std::fprintf(stderr, "asset-gen: no free effect column at row %d for effect %d\n", row, effect);
  std::abort();
}

void add_tempo_track(XmPatternSpec& pattern) {
  constexpr int rows_per_bar = 4 * music::rows_per_beat;
  for (int bar = 0; bar < music::rows_per_pattern / rows_per_bar; ++bar) {
    place_effect(pattern, bar * rows_per_bar + 2 * music::rows_per_beat, effect_set_tempo,
                 slow_bpm);
    place_effect(pattern, bar * rows_per_bar + 3 * music::rows_per_beat, effect_set_tempo, bpm);
  }
}

XmPatternSpec write_pattern(const music::ScorePattern& score) {
  XmPatternSpec pattern;
  pattern.rows = music::rows_per_pattern;
  const std::string where = "pattern " + std::to_string(score.number) + " (" + score.name + ")";
  music::write_drums(pattern, 0, score.drums, (where + ", drums").c_str());
  music::write_drums(pattern, 1, score.cymbals, (where + ", cymbals").c_str());
  music::write_notes(pattern, 2, score.bass, (where + ", bass").c_str());
  music::write_notes(pattern, 3, score.melody, (where + ", melody").c_str());
  music::write_notes(pattern, 4, score.chords, (where + ", chords").c_str());
  music::write_notes(pattern, 5, score.colour, (where + ", colour").c_str());
  if (score.echo_from_row >= 0) {
    music::write_echo(pattern, 3, 5, score.echo_from_row, echo_delay_rows, echo_volume);
  }
  for (const music::LevelChange& level : score.levels) {
    place_effect(pattern, level.row, effect_set_global_volume, level.global_volume);
  }
  add_tempo_track(pattern);
  return pattern;
}

// Not read by the player: what follows the last sample's data.
constexpr char trailer[] =
    "\n-- six steps up --\n"
    "music for the demo, composed in code by asset-gen: A minor, 168 BPM at speed 6,\n"
    "six channels, thirteen synthesised instruments.\n";

}  // namespace

std::vector<uint8_t> compose_module() {
  XmModuleSpec module;
  module.name = "six steps up";
  module.tracker = "demo asset-gen";
  module.channels = music::channel_count;
  module.orders = music::score_order();
  module.restart_position = 0;
  module.flags = 1;  // linear frequency table
  module.speed = speed;
  module.bpm = bpm;
  module.patterns.assign(pattern_total, XmPatternSpec{});  // unwritten ones stay empty
  for (const music::ScorePattern& score : music::score_patterns()) {
    module.patterns[static_cast<size_t>(score.number)] = write_pattern(score);
  }
  module.instruments = music::make_instruments();
  module.trailing.assign(trailer, trailer + sizeof trailer - 1);
  return xm_write(module);
}
