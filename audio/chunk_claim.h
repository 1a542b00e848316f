// The hand-over of the buffer's bytes between a device that copies from it on a thread of its
// own (audio/device.h) and the stream that rewrites its chunks: the stream claims a chunk
// before it writes it and releases it after, and never takes one the device is copying from.
// Only the stream's own files use it.
#pragma once

#include <cstdint>

// Takes chunk k for writing; false, with nothing taken, while the device copies from it.
bool chunk_claim(int32_t k);

// The first chunk a rewrite of what is rendered may start at, taken for writing: the one after
// the chunk that holds the last byte the device has copied or is copying, so that what it has
// not taken yet is all new; for a device that reads the buffer itself, which says only where it
// plays, the second after the one playing (it may hold part of the next already). Taken only
// while the device stays where it was seen, so that it cannot have copied part of the chunk
// first.
int32_t chunk_claim_rewrite(int32_t playing);

// Gives the chunk taken back: the device may copy from it again.
void chunk_release();

// The chunk after k and the one before, round the buffer.
int32_t chunk_after(int32_t k);
int32_t chunk_before(int32_t k);
