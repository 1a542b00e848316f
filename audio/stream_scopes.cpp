/*
 * Hands the scope windows of each rendered chunk from the render thread to a reader, through one
 * slot per chunk. The writer renders with the taps first and then fills the slot between two steps
 * of its sequence count. The reader copies the words without waiting and trusts the copy only if
 * the count was even, not 0, and unchanged afterwards. Both find the slots through `active`, which
 * is null while scopes are off.
 */
#include "audio/stream_scopes.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "audio/chunk_render.h"
#include "audio/scope_capture.h"
#include "audio/settings.h"
#include "audio/stream.h"

namespace {

// A slot's values, four to a word: as few atomic stores as the render thread can make.
constexpr int32_t channel_words = scope_points / scope_values_per_word;
static_assert(scope_points % scope_values_per_word == 0);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

struct Slot {
  std::atomic<uint32_t> sequence;  // odd while written; 0 before the first chunk
  std::atomic<uint64_t> values[32 * channel_words];
  std::atomic<int32_t> instruments[32];
};

struct StreamScopes {
  ScopeCapture capture;
  Slot slots[chunk_count];
};

std::atomic<StreamScopes*> active{nullptr};

}  // namespace

bool stream_scopes_enable(Song* song) {
  stream_scopes_disable();
  auto* scopes = new (std::nothrow) StreamScopes{};
  if (scopes == nullptr) return false;
  audio_compute_settings();
  scope_capture_begin(scopes->capture, song);
  // Published last, with release: whoever loads the pointer with acquire also sees the capture set
  // up.
  active.store(scopes, std::memory_order_release);
  return true;
}

// Frees at once without waiting, so neither the render thread nor a reader may still be using the
// slots.
void stream_scopes_disable() { delete active.exchange(nullptr); }

bool stream_scopes_render_chunk() {
  StreamScopes* scopes = active.load(std::memory_order_acquire);
  if (scopes == nullptr) return false;
  // Picked before rendering, which moves write_chunk on to the next chunk.
  const int32_t k = write_chunk.load(std::memory_order_relaxed);
  scope_capture_before_chunk(scopes->capture);
  render_chunk_tapped(&scopes->capture.chunk_taps);
  Slot& slot = scopes->slots[k];
  const uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
  slot.sequence.store(sequence + 1, std::memory_order_relaxed);
  // Keeps the odd count ahead of the words: with a count going 4, 5, 6, a reader that copied any
  // new word finds 5 or later at its second look, not 4.
  std::atomic_thread_fence(std::memory_order_release);
  scope_capture_window_words(scopes->capture, slot.values);
  for (int32_t c = 0; c < scopes->capture.channel_count; ++c) {
    slot.instruments[c].store(scopes->capture.playing[static_cast<size_t>(c)],
                              std::memory_order_relaxed);
  }
  slot.sequence.store(sequence + 2, std::memory_order_release);
  return true;
}

bool stream_scopes_read(int32_t slot_index, int16_t* values, int16_t* instruments,
                        int32_t& channel_count) {
  StreamScopes* scopes = active.load(std::memory_order_acquire);
  if (scopes == nullptr || slot_index < 0 || slot_index >= chunk_count) return false;
  Slot& slot = scopes->slots[slot_index];
  const uint32_t before = slot.sequence.load(std::memory_order_acquire);
  if (before == 0 || (before & 1u) != 0) return false;
  channel_count = scopes->capture.channel_count;
  for (int32_t w = 0; w < channel_count * channel_words; ++w) {
    const uint64_t word = slot.values[w].load(std::memory_order_relaxed);
    memcpy(values + static_cast<size_t>(w) * scope_values_per_word, &word, sizeof word);
  }
  for (int32_t c = 0; c < channel_count; ++c) {
    instruments[c] = static_cast<int16_t>(slot.instruments[c].load(std::memory_order_relaxed));
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  // On false the outputs may already hold a mix of two chunks, so the caller must not draw them.
  return slot.sequence.load(std::memory_order_relaxed) == before;
}
