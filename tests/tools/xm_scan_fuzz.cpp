// libFuzzer target: xm-info walks a module's bytes (XM or MOD) itself, beside the loader, to show
// what the loaded Song no longer holds and to say why a file is refused. The two readers must agree
// on which files load, and on the counts both read; a disagreement stops the fuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tools/common/xm_scan.h"

namespace {

void disagree(const char* what) {
  fprintf(stderr, "xm_scan and the loader disagree: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(size), 0, data};
  Song* song = song_create(&source);
  const XmScan scan = xm_scan(data, size);
  const bool scan_accepts =
      (scan.signature_ok || !scan.mod_tag.empty()) && scan.refused_instrument < 0;
  if ((song != nullptr) != scan_accepts) disagree("whether the file loads");
  if (song != nullptr) {
    if (static_cast<size_t>(song->instrument_count) != scan.instruments.size()) {
      disagree("the number of instruments");
    }
    for (int i = 0; i < song->instrument_count; ++i) {
      if (song->instruments[i].sample_count != scan.instruments[i].sample_count) {
        disagree("an instrument's sample count");
      }
    }
    if (song->channel_count != std::min<int>(scan.channel_count, 32)) {
      disagree("the channel count");
    }
  }
  song_free(song);
  return 0;
}
