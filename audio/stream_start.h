// Where audio_start and audio_start_offline begin the song: rendering from an order position
// or a song time, with or without steering.
#pragma once

#include <cstdint>

struct OrderStart;

// Where audio_start and audio_start_offline begin the song: an order position, started
// with song_start_at_order and the table (which may be null). 0 and null unless set; the
// table must outlive playback.
void stream_set_start(int32_t order, const OrderStart* table);

// Where within the song audio_start and audio_start_offline begin: from the start above they
// render silently, chunk by chunk as playback does, until the song time reaches song_time_ms,
// and play on from there. The chunks then played, and their song times, are those a playback
// from that start holds after the same count of chunks: a host goes on where it was (a kit's
// preview after its module changed, or a seek to a beat). 0, the default, skips nothing. The
// silent chunks cost what rendering them costs, on the thread that starts playback.
void stream_set_start_time(int32_t song_time_ms);
