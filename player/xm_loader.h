// Reads an Extended Module through stream_ops into a Song, and the entry that loads either
// format the player plays.
#pragma once

#include "player/memory_stream.h"

struct Song;

// Opens a stream from the template, loads it as an XM or a MOD module, whichever its
// signature says (player/module_format.h), and closes it. Null when the stream cannot be
// opened or the module is refused.
Song* song_create(const MemoryStream* stream_template);

// Fills a zero-filled Song from the stream. False when the data is not a module or
// an instrument has more than 16 samples; the Song then keeps what was allocated.
bool xm_load(Song* song, StreamHandle stream);
