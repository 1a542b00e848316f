// What the XM and the MOD loader both do: reading through stream_ops, and fitting a loaded
// sample's loop and seam to what the mixer relies on.
#pragma once

#include <cstdint>

#include "player/memory_stream.h"

struct Sample;

// Offsets past what a seek can express land at the end of the stream.
void load_seek_to(StreamHandle stream, uint64_t offset);
void load_skip(StreamHandle stream, int32_t bytes);
int64_t load_bytes_left(StreamHandle stream);

// Keeps the loop inside the sample, so that the seam value lands in the guard entries; a loop
// of no length is none.
void sample_fit_loop(Sample& sample);

// Writes the loop seam after the decoded values: the value the mixer reads past the loop end.
void sample_write_seam(Sample& sample);
