// The row tick: reads the current row's cells into the channels.
#pragma once

struct Song;

void process_row(Song* song);
