// The waveform and portamento steps that row processing and the effect ticks both take.
#pragma once

#include <cstdint>

struct Channel;
struct Instrument;
struct Song;

// The period after a portamento up or down (effects 1 and 2, E1y and E2y) of `amount` period
// units. In an XM the coarse slide up stops at 56 and nothing else has a limit (the voice
// update's 100 Hz floor is the only stop): a long slide up pins at the top pitch instead of
// wrapping, as the songs expect. A MOD's slides stay within ProTracker's three octaves,
// periods 452 to 3424 here (113 to 856 in the file), as it holds them.
int32_t period_slid_up(const Song* song, int32_t period, int32_t amount, bool fine);
int32_t period_slid_down(const Song* song, int32_t period, int32_t amount);

// Sets period_offset from the vibrato phase; the phase does not move.
void vibrato_offset(Channel* channel);
// vibrato_offset, then the phase advances by vibrato_speed: the vibrato of an effect tick.
void vibrato_step(Channel* channel);
// Sets volume_offset from the tremolo phase and advances the phase.
void tremolo_step(Channel* channel);
// Moves period toward porta_target by porta_speed x 4, stopping at the target.
void tone_portamento_step(Channel* channel);
// Mutes the tick while the tremor is in its off part, and counts the tick.
void tremor_step(Channel* channel);
// Adds the instrument's auto-vibrato to period_offset; runs last on every tick.
void auto_vibrato_step(Channel* channel, const Instrument* instrument);
