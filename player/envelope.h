// The volume and panning envelopes and the fade-out, as every tick runs them, the row tick
// included.
#pragma once

struct Channel;
struct Instrument;

enum class Envelope { volume, panning };

// One tick of the channel's volume or panning envelope.
void walk_envelope(Channel* channel, const Instrument* instrument, Envelope envelope);

// One tick of both envelopes, each while it is on and not done, and of the fade-out once the
// key is released.
void envelopes_and_fadeout_step(Channel* channel, const Instrument* instrument);

// A key-off: the sustain point lets go and the fade-out starts. Without a volume envelope the
// note falls silent at once.
void key_release(Channel* channel, const Instrument* instrument);
