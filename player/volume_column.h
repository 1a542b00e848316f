// The volume column of a cell: its row-tick form and its effect-tick form.
#pragma once

#include <cstdint>

struct Channel;

// The volume column's row-tick command.
void apply_volume_column(Channel* channel, uint8_t volume);

// The volume column's command on an effect tick.
void tick_volume_column(Channel* channel, uint8_t volume);
