// The demo's own music: a module composed here, in code.
#pragma once

#include <cstdint>
#include <vector>

// The module's XM bytes; the same on every run and machine.
std::vector<uint8_t> compose_module();
