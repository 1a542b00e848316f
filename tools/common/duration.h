// How the tools show a length of time.
#pragma once

#include <cstdint>
#include <string>

// m:ss.mmm, as "1:02.233".
std::string duration_text_ms(int64_t ms);

// Output frames at the sample rate as m:ss.mmm, rounded to the millisecond.
std::string duration_text_frames(int64_t frames);
