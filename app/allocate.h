// Zero-filled memory for the renderer's records at start-up: without a few kilobytes there is
// nothing sensible left to do, so the process ends with code 1 after saying so.
#pragma once

#include <cstddef>

void* allocate_or_exit(size_t bytes);
