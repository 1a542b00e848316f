// Mixes the sounding voices into a block of float stereo frames.
#pragma once

#include <atomic>
#include <cstdint>

// Adds the next frame_count frames of voices 0..63 into out (2 x frame_count floats,
// left then right) and advances them. Nothing happens for frame_count <= 0.
void mix_voices(int32_t frame_count, float* out);

// The voices the mixer plays: channel c of the song on voice c and its twin c + 32.
inline constexpr int mixer_voice_count = 64;

// A voice's own sound beside the block: what the voice adds to frames first up to end of the
// call (counted from the call's first frame; they may reach out of the call, whose frames
// alone are written) also goes into frames, by the same operations. The buffer is the
// caller's, laid out as the block but from frame first on (two floats a frame, left then
// right); null: no tap.
struct MixerTap {
  float* frames;
  int32_t first;
  int32_t end;
};

// A tap per voice. Voices that share a buffer (and then take the same frames of it) add up in
// it in voice order, so that with a channel's two voices on one buffer, after a call, it holds
// what a cleared block would hold with that channel alone heard. Each call writes the frames
// its taps take whole, whatever they held (a tap need not be cleared), and nothing else of
// them. A muted channel's voices still go into their taps.
struct MixerTaps {
  MixerTap voice[mixer_voice_count];
};

// mix_voices, adding into the taps too; taps null: none. The block gets the same bytes as
// without taps.
void mix_voices_tapped(int32_t frame_count, float* out, const MixerTaps* taps);

// Song channels whose voices are not heard: bit c mutes channel c (voices c and c + 32). A
// muted voice plays on unheard, its position, loops and gain ramps moving as if heard, so
// that what the others add is exactly what they add without it, and unmuting finds it where
// it would be. Its frames are not mixed unless its channel has a tap. Read once per mix call,
// by the thread that renders.
extern std::atomic<uint32_t> mixer_muted_channels;
