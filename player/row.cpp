#include "player/row.h"

#include "player/channel.h"
#include "player/effect.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace {

// What lives for one row across its channels.
struct RowState {
  bool jump_seen;  // a position jump has set next_order in this row
};

void extended_row_effect(Song* song, Channel& ch, uint8_t sub, uint8_t y) {
  switch (sub) {
    case extended_pattern_loop:
      if (y == 0) {
        ch.loop_row = song->current_row;
        break;
      }
      if (ch.loop_count == 0) {
        ch.loop_count = y;
      } else {
        --ch.loop_count;
      }
      // next_order stays: the loop never leaves the pattern.
      if (ch.loop_count != 0) song->next_row = ch.loop_row;
      break;
    case extended_pattern_delay: song->pattern_delay = y * song->speed; break;
    default: break;
  }
}

void row_effect(Song* song, Channel& ch, const PatternCell& cell, RowState& row) {
  const uint8_t xx = cell.effect_param;
  const uint8_t x = xx >> 4;
  const uint8_t y = xx & 0x0F;
  switch (cell.effect) {
    case effect_position_jump:
      song->next_order = xx < song->song_length ? xx : 0;
      song->next_row = 0;
      row.jump_seen = true;
      break;
    case effect_pattern_break:
      song->next_row = x * 10 + y;
      if (song->next_row > 63) song->next_row = 0;
      if (!row.jump_seen) song->next_order = song->current_order + 1;
      // Past the last order in use a break starts the song over, not at the restart position.
      if (song->next_order >= song->song_length) song->next_order = 0;
      break;
    case effect_extended: extended_row_effect(song, ch, x, y); break;
    case effect_speed:
      if (xx < 32) {
        song->speed = xx;
      } else {
        set_bpm(song, xx);
      }
      break;
    default: break;
  }
}

void process_channel_row(Song* song, Channel& ch, const PatternCell& cell, RowState& row) {
  row_effect(song, ch, cell, row);
}

}  // namespace

void process_row(Song* song) {
  song->next_order = -1;
  song->next_row = -1;
  RowState row{false};
  const PatternCell* cells = song_row_cells(song);
  if (cells == nullptr) return;
  for (int c = 0; c < song->channel_count; ++c) {
    process_channel_row(song, channels[c], cells[c], row);
  }
}
