// The scopes' sound of the chunks the stream renders, for the live programs: with scopes on,
// render_chunk renders each chunk with a tap per channel (audio/scope_capture.h) and keeps
// its windows beside the chunk's slot, so that the frame loop can draw the windows of the
// chunk being heard. The render thread allocates nothing and takes no lock: each slot's
// windows are atomic words behind a sequence count, and a reader that meets a slot being
// rewritten reads nothing that time.
#pragma once

#include <cstdint>

struct Song;

// Before audio_start (or audio_start_offline), on the thread that starts playback: makes the
// slots for the song's channels; false without memory (then scopes stay off).
bool stream_scopes_enable(Song* song);
// After audio_stop: frees the slots; nothing when off.
void stream_scopes_disable();

// The windows (channel_count x scope_points values) and instruments (channel_count) of the
// chunk in slot, as the render thread left them; false when scopes are off, the slot holds no
// chunk yet, or it was being rewritten. channel_count: the song's channels, at most 32.
bool stream_scopes_read(int32_t slot, int16_t* values, int16_t* instruments,
                        int32_t& channel_count);

// For render_chunk: renders the chunk with the taps and keeps its windows; false (and nothing
// rendered) when scopes are off.
bool stream_scopes_render_chunk();
