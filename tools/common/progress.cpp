#include "tools/common/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int bar_cells = 30;
// The width of the longest line drawn, which the clearing overwrites.
int drawn_width = 0;

}  // namespace

bool progress_wanted() { return isatty(STDERR_FILENO) != 0; }

void progress_show(double fraction, const char* detail) {
  const double done = std::clamp(fraction, 0.0, 1.0);
  const int filled = static_cast<int>(done * bar_cells);
  const int width = fprintf(stderr, "\r[%.*s%.*s] %3d%% %s", filled,
                            "##############################", bar_cells - filled,
                            "..............................", static_cast<int>(done * 100), detail);
  drawn_width = std::max(drawn_width, width - 1);
  fflush(stderr);
}

void progress_clear() {
  fprintf(stderr, "\r%*s\r", drawn_width, "");
  fflush(stderr);
}
