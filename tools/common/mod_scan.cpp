#include <algorithm>
#include <cstring>

#include "player/mod_loader.h"
#include "player/module_format.h"
#include "tools/common/xm_scan.h"

XmScan mod_scan(const uint8_t* bytes, size_t size) {
  XmScan scan{};
  scan.refused_instrument = -1;
  if (size < module_format_probe_bytes) return scan;
  const ModLayout layout = mod_layout(bytes, static_cast<int64_t>(size));
  if (layout.channels == 0) return scan;
  scan.mod_tag = scan_text(bytes, size, mod_tag_offset, 4);
  scan.name = scan_text(bytes, size, 0, 20);
  scan.song_length = bytes[mod_song_length_at];
  scan.restart_position = bytes[mod_song_length_at + 1];
  scan.channel_count = static_cast<uint16_t>(layout.channels);
  scan.pattern_count = static_cast<uint16_t>(layout.file_patterns);
  scan.instrument_count = mod_sample_count;
  scan.speed = 6;
  scan.bpm = 125;
  scan.patterns_end = static_cast<uint64_t>(std::min<int64_t>(layout.samples_at, size));
  if (layout.samples_at > static_cast<int64_t>(size)) {
    scan.ends_early = true;
    scan.ends_in = "pattern " + std::to_string((size - module_format_probe_bytes) /
                                               static_cast<uint64_t>(layout.pattern_bytes));
  }

  // As the loader reads them: a sample the file holds none of is no sample.
  uint64_t at = scan.patterns_end;
  for (int s = 0; s < mod_sample_count; ++s) {
    const uint64_t header = mod_sample_headers_at + uint64_t{mod_sample_header_size} * s;
    XmScanInstrument instrument{};
    instrument.name = scan_text(bytes, size, header, 22);
    instrument.offset = header;
    instrument.header_size = mod_sample_header_size;
    XmScanSample sample{};
    sample.length_bytes = mod_sample_bytes(bytes, s);
    const uint16_t loop_words = static_cast<uint16_t>(bytes[header + 28] << 8 | bytes[header + 29]);
    sample.type = loop_words > 1 ? 1 : 0;
    sample.header_offset = header;
    sample.data_offset = at;
    const uint64_t held = std::min<uint64_t>(sample.length_bytes, size - at);
    if (held < sample.length_bytes && !scan.ends_early) {
      scan.ends_early = true;
      scan.ends_in = "sample " + std::to_string(s + 1) + "'s data";
    }
    if (held > 0) {
      instrument.sample_count = 1;
      instrument.samples.push_back(sample);
    }
    at += held;
    scan.instruments.push_back(instrument);
  }
  scan.unread_bytes = size - at;
  return scan;
}
