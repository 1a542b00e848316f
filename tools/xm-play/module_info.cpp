/*
 * Scans the module's bytes once and builds the text from that scan alone: title and tracker, a
 * line of counts, then each instrument's name followed by its samples' names.
 */
#include "tools/xm-play/module_info.h"

#include <cstdio>

#include "tools/common/xm_scan.h"

namespace {

std::string trimmed(const std::string& text) {
  // Leading blanks stay. Text that is empty or all blanks comes back empty, which the loops below
  // take as unnamed.
  const size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

std::string module_info_text(const std::vector<uint8_t>& bytes) {
  const XmScan scan = xm_scan(bytes.data(), bytes.size());
  size_t samples = 0;
  for (const XmScanInstrument& instrument : scan.instruments) samples += instrument.samples.size();
  char line[160];
  std::string text = "title    \"" + trimmed(scan.name) + "\"\n";
  text += "tracker  \"" + trimmed(scan.tracker) + "\"\n";
  snprintf(line, sizeof line,
           "%u channels, %u order positions, %u patterns, %zu instruments, %zu samples\n",
           scan.channel_count, scan.song_length, scan.pattern_count, scan.instruments.size(),
           samples);
  text += line;
  for (size_t i = 0; i < scan.instruments.size(); ++i) {
    const XmScanInstrument& instrument = scan.instruments[i];
    const std::string name = trimmed(instrument.name);
    // Only this line is skipped: an unnamed instrument's samples are still listed, and numbers
    // keep their place, as 3.2 for instrument 3's second sample.
    if (!name.empty()) {
      snprintf(line, sizeof line, "%3zu %s\n", i + 1, name.c_str());
      text += line;
    }
    for (size_t k = 0; k < instrument.samples.size(); ++k) {
      const std::string sample = trimmed(instrument.samples[k].name);
      if (sample.empty()) continue;
      snprintf(line, sizeof line, "%3zu.%zu %s\n", i + 1, k + 1, sample.c_str());
      text += line;
    }
  }
  return text;
}
