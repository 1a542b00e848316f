// Where the preview's keys send the show: song times found on the kit's time line, so that
// a jump lands where the demo would show that beat.
#pragma once

#include <cstdint>

#include "app/time_line.h"

enum class PreviewJump : uint8_t {
  beat_back,  // the start of the beat before the one shown
  beat_on,    // the start of the next beat
  restart,    // song time 0
  range,      // the first beat of a range
};

// The least song time that beat_position puts in `beat` or later: where the beat begins.
uint32_t preview_beat_start_ms(const TimeLine& line, int32_t beat);

// The song time the jump goes to from now_ms; range is the range's index from 0. -1 where
// there is nowhere to go: no such range, or a place at or past the end of the run.
int64_t preview_jump_target(const TimeLine& line, uint32_t now_ms, PreviewJump jump,
                            int32_t range = 0);
