// The demo's own time line as data: which images the beats show, the flashes up to beat 154
// and the end at 58,000 ms. Runs that alternate every two beats (77-107, 123-136) are cycles
// of four from their first beat.
#include <cstdint>

#include "app/time_line.h"

namespace {

constexpr int32_t zero_one[] = {0, 1};
constexpr int32_t three_to_eight[] = {3, 4, 5, 6, 7, 8};
constexpr int32_t eight[] = {8};
constexpr int32_t eleven[] = {11};
constexpr int32_t twelve[] = {12};
constexpr int32_t fourteen_thirteen[] = {14, 13};
constexpr int32_t sixteen_fifteen[] = {16, 15};
constexpr int32_t eighteen_seventeen[] = {18, 17};
constexpr int32_t nine_ten_ten_nine[] = {9, 10, 10, 9};
constexpr int32_t fifteen_sixteen[] = {15, 16};
constexpr int32_t nineteen_twenty[] = {19, 20};
constexpr int32_t nine_ten[] = {9, 10};
constexpr int32_t twenty_one[] = {21};
constexpr int32_t twenty_two[] = {22};

#define RANGE(first, last, images) \
  { first, last, images, sizeof images / sizeof images[0] }

constexpr TimeLineRange ranges[] = {
    RANGE(0, 20, zero_one),
    RANGE(21, 26, three_to_eight),
    RANGE(27, 30, eight),
    RANGE(31, 35, eleven),
    RANGE(36, 38, twelve),
    RANGE(39, 44, fourteen_thirteen),
    RANGE(45, 60, sixteen_fifteen),
    RANGE(61, 76, eighteen_seventeen),
    RANGE(77, 107, nine_ten_ten_nine),
    RANGE(108, 115, fifteen_sixteen),
    RANGE(116, 122, nineteen_twenty),
    RANGE(123, 136, nine_ten_ten_nine),
    RANGE(137, 154, nine_ten),
    RANGE(155, 160, twenty_one),
    RANGE(161, time_line_open_end, twenty_two),
};

#undef RANGE

}  // namespace

const TimeLine afterimage_time_line = {
    beat_length_ms,
    ranges,
    sizeof ranges / sizeof ranges[0],
    flash_every_beat,
    last_flash_beat,
    nullptr,
    0,
    demo_end_ms,
};
