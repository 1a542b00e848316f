// The text notation of the demo music's score, and its translation into pattern cells.
//
// Drum grids: one character a row, spaces and '|' only for the eye.
//   K kick     k soft kick   S snare    s ghost snare   R snare twice in the row
//   Z snare three times in the row      1..9 the same, at a volume that grows with the digit
//   L M T low, middle and high tom (the kick, tuned up)
//   H hi-hat   h soft hi-hat  j soft hi-hat half a row late   o open hi-hat
//   C crash    c clap         x silence (ends the sound on the channel)   . nothing
//
// Note lines: tokens separated by spaces, each lasting a number of rows.
//   @pluck            plays the following notes on that instrument
//   a4  c#5  bb3      a note (name, sharp or flat, octave; c4 is middle C)
//   a3m  f3M          a chord: the note with a minor or major arpeggio on all its rows
//   -  ^              a rest (the sound rings on), a key-off
//   :6                after a note, rest or key-off: its length in rows; without one, the
//                     length of the previous token (at first 4, a beat)
//   |                 a bar line, for the eye; it must fall on a beat
// and after the length, any of these (a rest takes the effects that act on held rows, and
// then has them on all its rows: to carry a note's vibrato or slide on):
//   ~ ~~              vibrato, gentle or deep, from the note's second row on
//   / //              glide into the note from the one before (tone portamento), fast or slow
//   > >> < <<         volume slide down or up from the note's second row on: one step a
//                     row (fine slide) or five (at speed 6)
//   v40               the note's volume (0..64)
//   d3                the note starts 3 ticks late (note delay; speed 6: 6 ticks a row)
//   w08               portamento down by 0x08 a tick from the note's second row on
//   Axy  Rxy          an arpeggio of +x and +y semitones, or a multi retrig (volume code x
//                     every y ticks), on all the note's rows
#pragma once

#include <cstdint>
#include <string_view>

#include "tools/xm_writer/xm_writer.h"

namespace music {

inline constexpr int channel_count = 6;
inline constexpr int rows_per_pattern = 64;
inline constexpr int rows_per_beat = 4;

// Writes one channel of a pattern; `where` names it in error messages. A score that does
// not parse, or does not fill the pattern's 64 rows exactly, ends the program with a message.
void write_drums(XmPatternSpec& pattern, int channel, std::string_view grid, const char* where);
void write_notes(XmPatternSpec& pattern, int channel, std::string_view line, const char* where);

// Echoes the notes of channel `from`, from `first_row` on, into channel `to`, `delay` rows
// later, at `volume` and panned alternately left and right; echoes past the pattern's end
// are dropped. The rows of `to` that the echo writes must be empty.
void write_echo(XmPatternSpec& pattern, int from, int to, int first_row, int delay, uint8_t volume);

}  // namespace music
