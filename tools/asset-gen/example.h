// The example kit beside the demo's own (examples/pulse): a short song of its own and five
// pictures, made here in code, for the kit tools and their tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExampleFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// song.xm and the pictures, the same bytes on every run and machine.
std::vector<ExampleFile> make_example();
