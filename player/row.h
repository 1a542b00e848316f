// The row tick: reads the current row's cells into the channels.
#pragma once

#include <cstdint>

struct Channel;
struct Instrument;
struct Sample;
struct Song;

void process_row(Song* song);

struct InstrumentAndSample {
  const Instrument* instrument;
  Sample* sample;  // the set-finetune effect writes into it
};

// The channel's instrument and the sample its note maps to; the empty stand-ins
// where either is missing.
InstrumentAndSample select_instrument_and_sample(const Song* song, const Channel* channel);

// Starts the channel's volume, panning, envelopes and fade-out afresh from the sample.
void reset_note(Channel* channel, const Sample* sample);

// The volume column's row-tick command.
void apply_volume_column(Channel* channel, uint8_t volume);

// The volume column's slides, which move volume or panning alike on every tick they act on:
// 6x/8x down and 7x/9x up (volume 0..64), Dx left and Ex right (panning, unlimited).
void volume_column_slide(Channel* channel, uint8_t volume);
