// One chunk of the song with the voices' own sound beside the mix.
#pragma once

#include <cstdint>

#include "audio/mixer.h"

// Where the voices' sound goes beside the mix in one chunk: tap_of(voice, user) gives the tap
// that voice's frames go into, which frames of the chunk it takes and the buffer that holds
// them from the first on (audio/mixer.h: a channel's two voices on one buffer give the channel
// alone), or a null buffer for none. It is asked afresh after every tick, so that it can follow
// what each voice plays (its sample, say). Both the buffers and what user points to are the
// caller's: a reader can take each chunk's buffers as the render thread leaves them.
struct ChunkTaps {
  MixerTap (*tap_of)(int32_t voice, void* user);
  void* user;
};

// render_chunk, with taps, the chunk's frames in mix_buffer staying exactly as render_chunk
// leaves them. Over the frames of each run between two ticks, a buffer tap_of names gets the
// sound of the voices it was named for over the frames it takes, whatever they held, and a
// buffer it names for no voice keeps what it held: a caller that moves voices between buffers
// clears them first. taps null: render_chunk itself. Allocates nothing.
void render_chunk_tapped(const ChunkTaps* taps);
