// The effect ticks of a row: everything after its row tick.
#pragma once

struct Song;

void process_tick(Song* song);
