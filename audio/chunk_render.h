// One chunk of the song with each channel's own sound beside the mix.
#pragma once

struct MixerTaps;

// render_chunk, with the mixer's taps (audio/mixer.h) for the chunk: each buffer the taps
// name holds chunk_frames frames and gets its channel's sound of the chunk, whatever it held,
// the chunk's frames in mix_buffer staying exactly as render_chunk leaves them. The buffers are the
// caller's, so that a reader can take them as the render thread leaves them; taps null:
// render_chunk itself. Allocates nothing.
void render_chunk_tapped(const MixerTaps* taps);
