#include "player/tick.h"

#include "player/sequencer.h"
#include "player/song.h"

void process_tick(Song* song) {
  const PatternCell* cells = song_row_cells(song);
  if (cells == nullptr) return;
}
