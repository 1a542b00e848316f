// The effect ticks of a row: every tick of it but the first.
#pragma once

struct Song;

void process_tick(Song* song);
