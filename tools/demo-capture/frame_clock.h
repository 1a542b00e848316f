// Which moment of the sound a captured video frame belongs to, and so which song time the
// demo's frame loop would read for it.
//
// The demo fills its looping buffer of chunk_count chunks in advance and then starts the
// device on it, so at wall time t (seconds since playback began) the device plays the
// song's audio frame floor(t × sample_rate): buffer frame floor(t × sample_rate) mod
// buffer_frames, in overall chunk c = floor(t × sample_rate / chunk_frames), which lies in
// slot c mod chunk_count. The render thread re-renders a slot as soon as the device has left
// it, moving playing_chunk on to the next slot first. So while chunk c plays, playing_chunk
// names its slot, and that slot's position entry still holds what was last rendered into
// it: chunk c itself, rendered one buffer earlier (or by the advance fill). The frame loop
// reads the song time at the end of overall chunk c.
//
// Live, the thread sees the device's move only at its next poll (every 5 ms, and a device
// reports its position in steps of its own blocks), so the picture keeps the previous
// chunk's time a few milliseconds longer; the capture has the thread catch up at once.
//
// Video frame k of a capture at F frames a second is shown at t = k / F.
#pragma once

#include <cstdint>

#include "player/sample_rate.h"

// The overall chunk the device plays when video frame `frame` is shown; exact, in integers.
inline int64_t frame_chunk(int64_t frame, int32_t frames_per_second, int32_t chunk_frames) {
  return frame * sample_rate / (int64_t{frames_per_second} * chunk_frames);
}

// The audio frames that belong to the first `frames` video frames: the sound track of a
// capture of that many frames.
inline int64_t frames_audio_length(int64_t frames, int32_t frames_per_second) {
  return frames * sample_rate / frames_per_second;
}
