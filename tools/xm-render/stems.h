// xm-render --stems: each channel of the mix alone, one file per channel that sounds, in a
// directory, named so that they sort in channel order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

// Renders the song into the file `name` with the channels in `muted` unheard; a render
// that stays silent writes nothing and sets silent. False, after saying why, on failure.
using StemRender = std::function<bool(const char* name, uint32_t muted, bool& silent)>;

// Writes DIR/channel-NN.EXT (EXT the format's extension) for each of the module's channels that
// `muted` leaves heard, making DIR when it is missing, and says on report which channels stayed
// silent. On a failure the stems written so far go again, and DIR too when this made it.
bool stems_write(const char* program, const char* dir, const char* extension, int32_t channel_count,
                 uint32_t muted, FILE* report, const StemRender& render);
