// The demo's native entry point: the three calls of the demo driver, with the frame loop
// unthrottled in between. Takes no arguments and reads no files.
#include "app/demo.h"

int main() {
  Demo demo{};
  if (!demo_start(demo)) return 1;
  while (demo_frame(demo)) {
  }
  demo_stop(demo);
  return 0;
}
