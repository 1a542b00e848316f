#include "tools/xm-shrink/xm_shrink.h"

#include <algorithm>

#include "tools/common/xm_scan.h"

namespace {

constexpr size_t sample_header_size = 40;
// The loader reads an instrument's sample count this far in, and with samples its other
// fields this far.
constexpr uint32_t sample_count_end = 29;
constexpr uint32_t instrument_fields_end = 241;

uint32_t get_u32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

void put_u32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void append(std::vector<uint8_t>& out, const uint8_t* bytes, uint64_t from, uint64_t count) {
  out.insert(out.end(), bytes + from, bytes + from + count);
}

// The loop as the loader makes it, in values: start and length, or a length of 0 for none.
struct Loop {
  uint32_t start;
  uint32_t length;
};

Loop loaded_loop(uint8_t type, uint32_t start_bytes, uint32_t length_bytes, uint32_t values,
                 uint32_t width) {
  if ((type & 3) == 0) return {0, 0};
  Loop loop{start_bytes / width, length_bytes / width};
  if (uint64_t{loop.start} + loop.length > values) {
    if (loop.start >= values) return {0, 0};
    loop.length = values - loop.start;
  }
  return loop.length == 0 ? Loop{0, 0} : loop;
}

// Rewrites the sample header's three byte counts for at most max_values values; returns the
// number of data bytes to keep.
uint32_t shrink_sample_header(uint8_t* header, uint32_t max_values, bool& cut) {
  const uint32_t length_bytes = get_u32(header);
  const uint8_t type = header[14];
  const uint32_t width = (type & 0x10) != 0 ? 2 : 1;
  const uint32_t values = length_bytes / width;
  const Loop loop = loaded_loop(type, get_u32(header + 4), get_u32(header + 8), values, width);

  const uint32_t kept = std::min(values, max_values);
  Loop fitted = loop;
  if (loop.length > 0 && uint64_t{loop.start} + loop.length > kept) {
    // The loop keeps its place where it can, and at least half of what is kept.
    fitted.start = std::min(loop.start, kept / 2);
    fitted.length = std::min(loop.length, kept - fitted.start);
  }
  const uint32_t kept_bytes = kept * width;
  cut = kept_bytes != length_bytes;
  put_u32(header, kept_bytes);
  put_u32(header + 4, fitted.start * width);
  put_u32(header + 8, fitted.length * width);
  return kept_bytes;
}

XmShrinkResult refuse(std::string error) {
  XmShrinkResult result{};
  result.error = std::move(error);
  return result;
}

}  // namespace

XmShrinkResult xm_shrink(const uint8_t* bytes, size_t size, uint32_t max_values) {
  max_values = std::max(max_values, xm_shrink_min_values);
  const XmScan scan = xm_scan(bytes, size);
  if (!scan.signature_ok) return refuse("is not an Extended Module (no XM signature)");
  if (scan.refused_instrument >= 0) {
    const XmScanInstrument& bad = scan.instruments.back();
    return refuse("instrument " + std::to_string(scan.refused_instrument) + " (at byte " +
                  std::to_string(bad.offset) + ") has " + std::to_string(bad.sample_count) +
                  " samples; the player takes at most 16");
  }
  if (scan.ends_early) return refuse("ends early, in " + scan.ends_in);

  XmShrinkResult result{};
  result.ok = true;
  // The header, the order table and the patterns, as they are.
  append(result.bytes, bytes, 0, scan.patterns_end);
  for (size_t i = 0; i < scan.instruments.size(); ++i) {
    const XmScanInstrument& instrument = scan.instruments[i];
    const uint32_t needed = instrument.samples.empty() ? sample_count_end : instrument_fields_end;
    if (instrument.header_size < needed) {
      return refuse("instrument " + std::to_string(i) + " (at byte " +
                    std::to_string(instrument.offset) + ") gives a header size of " +
                    std::to_string(instrument.header_size) + ", less than the " +
                    std::to_string(needed) + " bytes of its fields");
    }
    // The loader seeks over a header that runs past the end; nothing can be copied of it.
    if (instrument.offset + instrument.header_size > size) {
      return refuse("ends early, in instrument " + std::to_string(i) + "'s header");
    }
    append(result.bytes, bytes, instrument.offset, instrument.header_size);
    std::vector<uint32_t> kept(instrument.samples.size());
    for (size_t s = 0; s < instrument.samples.size(); ++s) {
      if (instrument.samples[s].header_offset + sample_header_size > size) {
        return refuse("ends early, in instrument " + std::to_string(i) + "'s sample headers");
      }
      const size_t at = result.bytes.size();
      append(result.bytes, bytes, instrument.samples[s].header_offset, sample_header_size);
      bool cut = false;
      kept[s] = shrink_sample_header(result.bytes.data() + at, max_values, cut);
      if (cut) ++result.samples_cut;
    }
    // Delta-coded data: the first values of a sample are its first bytes.
    for (size_t s = 0; s < instrument.samples.size(); ++s) {
      append(result.bytes, bytes, instrument.samples[s].data_offset, kept[s]);
    }
  }
  return result;
}
