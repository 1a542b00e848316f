// A walk over an Extended Module's bytes that follows the loader's reading order, for
// what the loaded Song no longer holds: names, the file's own header values, the
// sample types as stored, and why the loader would refuse the file. A MOD is walked by its
// own layout into the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct XmScanSample {
  uint32_t length_bytes;  // as the header gives it
  uint8_t type;           // bits 0-1 loop kind, bit 4 16-bit data
  std::string name;
  // Where its 40-byte header and its data begin in the file.
  uint64_t header_offset;
  uint64_t data_offset;
};

struct XmScanInstrument {
  std::string name;
  uint16_t sample_count;  // as the file gives it
  std::vector<XmScanSample> samples;
  uint64_t offset;       // where its header begins in the file
  uint32_t header_size;  // as the file gives it; the sample headers follow that many bytes on
};

struct XmScan {
  bool signature_ok;    // the XM signature
  std::string mod_tag;  // a MOD's tag ("M.K."); empty for anything else
  std::string name;
  std::string tracker;
  uint16_t version;
  // The header's values before the loader clamps them.
  uint16_t song_length;
  uint16_t restart_position;
  uint16_t channel_count;
  uint16_t pattern_count;
  uint16_t instrument_count;
  uint16_t speed;
  uint16_t bpm;
  // The instruments the loader reads, up to and including a refused one.
  std::vector<XmScanInstrument> instruments;
  int refused_instrument;  // index of an instrument with more than 16 samples, or -1
  bool ends_early;         // the loader would want bytes past the end of the file
  std::string ends_in;     // then the part it was reading: "pattern 3", "instrument 2's header"
  uint64_t patterns_end;   // where the first instrument begins: the end of the pattern data
  uint64_t unread_bytes;   // bytes after the last one the loader reads
};

// What xm-info and the kit tools say of a file that ends early (ends_early).
inline constexpr char xm_ends_early_note[] =
    "the file ends early; the player loads what is missing as empty";

XmScan xm_scan(const uint8_t* bytes, size_t size);

// A fixed-size name field: it ends at the first zero byte, trailing blanks dropped, anything
// unprintable shown as '.'.
std::string scan_text(const uint8_t* bytes, size_t size, uint64_t offset, size_t length);

// The MOD form (tools/common/mod_scan.cpp): sample headers as instruments of at most one
// sample, each with the name of its sample, no tracker name, the speed and BPM the player
// starts a MOD with.
XmScan mod_scan(const uint8_t* bytes, size_t size);
