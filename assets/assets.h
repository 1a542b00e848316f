// The demo's module, linked into the program as data.
#pragma once

#include <cstdint>

extern const uint8_t* const module_xm;
extern const int32_t module_xm_length;
