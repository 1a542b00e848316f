#include "player/volume_column.h"

#include <algorithm>
#include <cstdint>

#include "player/channel.h"
#include "player/effect_step.h"

namespace {

// The slides, which move volume or panning alike on every tick they act on: 6x/8x down and
// 7x/9x up (volume 0..64), Dx left and Ex right (panning, unlimited).
//
// 6x, 7x, Dx and Ex act on the row tick as well as on every effect tick, unlike effect A: a
// 6F at speed 7 drops the volume 7 times where A0F drops it 6 times. Kept because songs are
// balanced against it.
void volume_column_slide(Channel* ch, uint8_t v) {
  const int32_t n = v & 0x0F;
  switch (v >> 4) {
    case 0x6:
    case 0x8:
      ch->volume = std::max(ch->volume - n, 0);
      ch->update_flags |= volume_changed;
      break;
    case 0x7:
    case 0x9:
      ch->volume = std::min(ch->volume + n, 64);
      ch->update_flags |= volume_changed;
      break;
    case 0xD:
      ch->panning -= n;  // no limit: only the voice's panning is kept in range
      ch->update_flags |= panning_changed;
      break;
    case 0xE:
      ch->panning += n;
      ch->update_flags |= panning_changed;
      break;
    default: break;
  }
}

}  // namespace

void apply_volume_column(Channel* ch, uint8_t v) {
  const int32_t n = v & 0x0F;
  if (v >= 0x10 && v <= 0x50) {
    ch->volume = v - 0x10;
    ch->update_flags |= volume_changed;
    return;
  }
  switch (v >> 4) {
    case 0xA: ch->vibrato_speed = static_cast<uint8_t>(n); break;
    case 0xB: ch->vibrato_depth = static_cast<uint8_t>(n); break;
    case 0xC:
      ch->panning = n * 16;
      ch->update_flags |= panning_changed;
      break;
    case 0xF:
      if (n != 0) ch->porta_speed = static_cast<uint8_t>(n * 16);
      ch->porta_target = ch->note_period;
      ch->update_flags &= ~trigger;
      break;
    default: volume_column_slide(ch, v); break;
  }
}

// The fine slides 8x and 9x act on the row tick only.
void tick_volume_column(Channel* ch, uint8_t v) {
  switch (v >> 4) {
    case 0x6:
    case 0x7:
    case 0xD:
    case 0xE: volume_column_slide(ch, v); break;
    case 0xB:
      ch->vibrato_depth = static_cast<uint8_t>(v & 0x0F);
      vibrato_step(ch);
      break;
    case 0xF: tone_portamento_step(ch); break;
    default: break;
  }
}
