// The waveform and portamento steps that row processing and the effect ticks both take.
#pragma once

struct Channel;
struct Instrument;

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
