#include "app/allocate.h"

#include <cstdio>
#include <cstdlib>

void* allocate_or_exit(size_t bytes) {
  void* memory = calloc(1, bytes);
  if (memory == nullptr) {
    fputs("out of memory\n", stderr);
    exit(1);
  }
  return memory;
}
