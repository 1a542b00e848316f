/*
 * Walks bytes as UTF-8, one sequence at a time, to find where valid text stops or to make a string
 * fit for display. Both public functions rest on one decoder, whose length of 0 means malformed.
 * They differ in what follows: the prefix count stops there, while the display form escapes one
 * byte and goes on.
 */
#include "tools/common/printable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 when none starts there; the
// code point it encodes in point.
size_t sequence_at(std::string_view text, size_t at, uint32_t& point) {
  // Reads from at without a check, so at must lie inside text. The cast keeps bytes from 0x80 up
  // from turning negative where char is signed.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  size_t length = 0;
  uint32_t lowest = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    lowest = 0x80;
    point = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    lowest = 0x800;
    point = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    lowest = 0x10000;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    point = (point << 6) | (byte(i) & 0x3fu);
  }
  const bool surrogate = point >= 0xd800 && point <= 0xdfff;
  // Catches what the lead byte alone lets through: E0 80 80 decodes to 0, below 0x800, and F4 90
  // 80 80 to 0x110000.
  if (point < lowest || surrogate || point > 0x10ffff) return 0;
  return length;
}

}  // namespace

size_t utf8_valid_prefix(std::string_view text) {
  size_t at = 0;
  uint32_t point = 0;
  while (at < text.size()) {
    const size_t length = sequence_at(text, at, point);
    if (length == 0) break;
    at += length;
  }
  return at;
}

std::string printable(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    uint32_t point = 0;
    const size_t length = sequence_at(bytes, at, point);
    // After a malformed sequence point may hold a partial value, so this result counts only
    // together with length > 0.
    const bool control = point < 0x20 || (point >= 0x7f && point <= 0x9f);
    if (length > 0 && !control) {
      shown.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    // A control is shown byte by byte; after a malformed lead the next byte is looked at
    // afresh.
    const size_t escaped = length > 0 ? length : 1;
    for (size_t i = 0; i < escaped; ++i) {
      const auto byte = static_cast<uint8_t>(bytes[at + i]);
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 0x0f];
    }
    at += escaped;
  }
  return shown;
}
