// The song time at the end of each chunk of the module the demo holds, as its render loop
// counts it: what the picture shows while the device plays that chunk.
#pragma once

#include <cstdint>
#include <vector>

// The first `count` chunks' end times; empty when the module does not play.
std::vector<int32_t> chunk_end_times(int32_t count);
