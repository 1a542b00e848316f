// Cuts an Extended Module's sample data short while keeping everything the player reads
// from its structure: the header, the order table, the patterns and the instrument headers
// stay byte for byte, each sample keeps its first few values with its length and loop
// fitted to them, and the bytes after the last sample go. What loads from the result is
// the same song with short samples: small inputs for a fuzzer that still play like the
// module they came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct XmShrinkResult {
  bool ok;
  std::string error;  // when not ok: what is wrong with the module, and where
  std::vector<uint8_t> bytes;
  int samples_cut;  // samples that lost values
};

inline constexpr uint32_t xm_shrink_default_values = 16;
inline constexpr uint32_t xm_shrink_min_values = 2;

// Keeps at most max_values values (at least xm_shrink_min_values) of every sample. A loop
// that ends past them is moved and shortened to end inside them, so that a looping sample
// still loops. Refuses a module the loader refuses or reads past the end of, and one whose
// instrument headers are too short for the fields the loader reads from them.
XmShrinkResult xm_shrink(const uint8_t* bytes, size_t size, uint32_t max_values);
