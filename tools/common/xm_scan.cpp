#include "tools/common/xm_scan.h"

#include <algorithm>
#include <cstring>

#include "player/module_format.h"

namespace {

constexpr int max_instruments = 128;
constexpr int max_samples = 16;
constexpr int sample_header_size = 40;
constexpr uint64_t instrument_fields_end = 241;

// Reads as the memory stream does: a read at the end delivers what is left and the
// missing bytes count as zero; a seek never goes past the end.
struct Cursor {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t position;
  bool past_end;
};

// A little-endian value of up to 4 bytes; longer reads keep only their first 4.
uint32_t take(Cursor& in, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    if (in.position < in.size) {
      const uint32_t byte = in.bytes[in.position++];
      if (i < 4) value |= byte << (8 * i);
    } else {
      in.past_end = true;
    }
  }
  return value;
}

uint16_t take_u16(Cursor& in) { return static_cast<uint16_t>(take(in, 2)); }

void seek(Cursor& in, uint64_t offset) { in.position = std::min(offset, in.size); }

std::string text_at(const Cursor& in, uint64_t offset, size_t size) {
  return scan_text(in.bytes, in.size, offset, size);
}

// The loader decodes exactly rows x channels cells whatever the packed size says, and
// stops at the end of the file.
void skip_cells(Cursor& in, uint32_t rows, uint32_t channels) {
  for (uint64_t cell = 0; cell < uint64_t{rows} * channels; ++cell) {
    if (in.position >= in.size) {
      in.past_end = true;
      return;
    }
    const uint8_t first = in.bytes[in.position++];
    int fields = 4;
    if (first & 0x80) {
      fields = 0;
      for (int bit = 0; bit < 5; ++bit) fields += (first >> bit) & 1;
    }
    for (int f = 0; f < fields; ++f) take(in, 1);
  }
}

// Whether the part just read is the first to run past the end; the caller then names it.
bool ends_here(const Cursor& in, const XmScan& scan) { return in.past_end && scan.ends_in.empty(); }

void scan_sample_data(Cursor& in, const XmScanSample& sample) {
  uint64_t bytes = sample.length_bytes;
  if (bytes > in.size - in.position) {
    bytes = in.size - in.position;
    in.past_end = true;
  }
  in.position += bytes;
}

// False when the instrument has more samples than the loader accepts.
bool scan_instrument(Cursor& in, XmScan& scan, XmScanInstrument& instrument) {
  const uint64_t start = in.position;
  const uint32_t header_size = take(in, 4);
  instrument.offset = start;
  instrument.header_size = header_size;
  instrument.name = text_at(in, start + 4, 22);
  seek(in, in.position + 23);
  instrument.sample_count = take_u16(in);
  if (instrument.sample_count > max_samples) return false;
  const auto part = [&scan]() {
    return "instrument " + std::to_string(scan.instruments.size() - 1);
  };
  // With samples the loader reads its fields up to this far in, whatever the header's size.
  if (instrument.sample_count > 0 && start + instrument_fields_end > in.size) in.past_end = true;
  if (ends_here(in, scan)) scan.ends_in = part() + "'s header";
  seek(in, start + header_size);
  for (int s = 0; s < instrument.sample_count; ++s) {
    const uint64_t at = in.position;
    XmScanSample sample{};
    sample.header_offset = at;
    sample.length_bytes = take(in, 4);
    take(in, 10);  // loop start, loop length, volume, finetune
    sample.type = static_cast<uint8_t>(take(in, 1));
    take(in, 2);  // panning, relative note
    sample.name = text_at(in, at + 18, 22);
    seek(in, at + sample_header_size);
    instrument.samples.push_back(sample);
  }
  if (ends_here(in, scan)) scan.ends_in = part() + "'s sample headers";
  for (size_t s = 0; s < instrument.samples.size(); ++s) {
    instrument.samples[s].data_offset = in.position;
    scan_sample_data(in, instrument.samples[s]);
    if (ends_here(in, scan)) scan.ends_in = part() + ", sample " + std::to_string(s) + "'s data";
  }
  return true;
}

}  // namespace

std::string scan_text(const uint8_t* bytes, size_t size, uint64_t offset, size_t length) {
  std::string text;
  for (size_t i = 0; i < length && offset + i < size; ++i) {
    const uint8_t c = bytes[offset + i];
    if (c == 0) break;
    text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

XmScan xm_scan(const uint8_t* bytes, size_t size) {
  if (module_format_of(bytes, size) == ModuleFormat::mod) return mod_scan(bytes, size);
  XmScan scan{};
  scan.refused_instrument = -1;
  scan.signature_ok =
      size >= xm_signature_size && memcmp(bytes, xm_signature, xm_signature_size) == 0;
  if (!scan.signature_ok) return scan;

  Cursor in{bytes, size, 0, false};
  scan.name = text_at(in, 17, 20);
  scan.tracker = text_at(in, 38, 20);
  seek(in, 58);
  scan.version = take_u16(in);
  const uint32_t header_size = take(in, 4);
  scan.song_length = take_u16(in);
  scan.restart_position = take_u16(in);
  scan.channel_count = take_u16(in);
  scan.pattern_count = take_u16(in);
  scan.instrument_count = take_u16(in);
  take(in, 2);  // flags: the Song keeps them as they are
  scan.speed = take_u16(in);
  scan.bpm = take_u16(in);
  take(in, 256);  // order table
  if (ends_here(in, scan)) scan.ends_in = "the header";
  seek(in, 60 + uint64_t{header_size});

  for (int p = 0; p < scan.pattern_count; ++p) {
    take(in, 5);  // header length, packing type
    const uint16_t rows = take_u16(in);
    const uint16_t packed_size = take_u16(in);
    if (packed_size != 0) skip_cells(in, rows, scan.channel_count);
    if (ends_here(in, scan)) scan.ends_in = "pattern " + std::to_string(p);
  }
  scan.patterns_end = in.position;

  const int instruments = std::min<int>(scan.instrument_count, max_instruments);
  for (int i = 0; i < instruments; ++i) {
    scan.instruments.emplace_back();
    if (!scan_instrument(in, scan, scan.instruments.back())) {
      scan.refused_instrument = i;
      break;
    }
  }
  scan.ends_early = in.past_end;
  scan.unread_bytes = in.size - in.position;
  return scan;
}
