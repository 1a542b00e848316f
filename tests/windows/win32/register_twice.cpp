// Registers the demo's window class twice. The second registration fails, which the window
// layer reports in a box captioned "Error" before it ends the process with 1001; returning 0
// would mean it did not.
#include "app/window.h"

int main() {
  DemoWindow first{};
  window_construct(first);
  DemoWindow second{};
  window_construct(second);
  return 0;
}
