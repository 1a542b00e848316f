// Registers the demo's window class twice. The second registration fails, which the window
// layer reports in a box captioned "Error" before it ends the process with 1001; returning 0
// would mean it did not. The windows are of the demo's own form, the one that shows boxes.
#include "app/show.h"
#include "app/window.h"

int main() {
  DemoWindow first{};
  first.display = display_mode;
  window_construct(first);
  DemoWindow second{};
  second.display = display_mode;
  window_construct(second);
  return 0;
}
