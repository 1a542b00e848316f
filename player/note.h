// What a channel's note plays with and starts from: the instrument and sample its note picks,
// and the note reset. Row processing and the effect ticks (a delayed note) both use them.
#pragma once

struct Channel;
struct Instrument;
struct Sample;
struct Song;

struct InstrumentAndSample {
  const Instrument* instrument;
  Sample* sample;  // the set-finetune effect writes into it
};

// The channel's instrument and the sample its note maps to; the empty stand-ins
// where either is missing.
InstrumentAndSample select_instrument_and_sample(const Song* song, const Channel* channel);

// Starts the channel's volume, panning, envelopes and fade-out afresh from the sample.
void reset_note(Channel* channel, const Sample* sample);
