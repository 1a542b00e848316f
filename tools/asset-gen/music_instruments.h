// The demo music's instruments, synthesised: one 8-bit sample each, with envelopes.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/xm_writer/xm_writer.h"

namespace music {

// Instrument numbers as the pattern cells name them.
enum InstrumentNumber : uint8_t {
  kick = 1,
  snare,
  closed_hat,
  open_hat,
  crash,
  bass,
  lead,
  pad,
  pluck,
  arp,
  bell,
  clap,
  silence,  // a sample of no length: a note on it ends the channel's note, softly
  instrument_total = silence,
};

// The instruments in number order, 1 to instrument_total.
std::vector<XmInstrumentSpec> make_instruments();

}  // namespace music
