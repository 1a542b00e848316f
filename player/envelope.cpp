#include "player/envelope.h"

#include <algorithm>
#include <cstdint>

#include "player/channel.h"
#include "player/song.h"

namespace {

// One envelope's points and settings, and the channel fields that walk it.
struct EnvelopeWalk {
  const EnvelopePoint* points;
  int32_t count;
  uint8_t flags;
  int32_t sustain_point, loop_start, loop_end;
  int32_t &tick, &point, &value, &step, &output;
  uint8_t& done;
  uint8_t update_bit;
};

EnvelopeWalk walk_of(Channel* ch, const Instrument* in, Envelope envelope) {
  if (envelope == Envelope::volume) {
    return {in->volume_envelope,
            in->volume_point_count,
            in->volume_envelope_flags,
            in->volume_sustain_point,
            in->volume_loop_start,
            in->volume_loop_end,
            ch->vol_env_tick,
            ch->vol_env_point,
            ch->vol_env_value,
            ch->vol_env_step,
            ch->vol_env_volume,
            ch->vol_env_done,
            volume_changed};
  }
  return {in->panning_envelope,
          in->panning_point_count,
          in->panning_envelope_flags,
          in->panning_sustain_point,
          in->panning_loop_start,
          in->panning_loop_end,
          ch->pan_env_tick,
          ch->pan_env_point,
          ch->pan_env_value,
          ch->pan_env_step,
          ch->pan_env_panning,
          ch->pan_env_done,
          panning_changed};
}

}  // namespace

void walk_envelope(Channel* ch, const Instrument* instrument, Envelope envelope) {
  EnvelopeWalk e = walk_of(ch, instrument, envelope);
  const EnvelopePoint* p = e.points;
  if (e.point < e.count) {
    if (e.tick == p[e.point].x) {
      // The loop check comes first: a loop that ends on the last point loops for ever, and a
      // sustain point that is also the loop end never holds.
      if ((e.flags & envelope_loop) && e.point == e.loop_end) {
        e.point = e.loop_start;
        e.tick = p[e.loop_start].x;
      }
      if (e.point == e.count - 1) {
        e.output = p[e.point].y;
        e.done = 1;
        ch->update_flags |= e.update_bit;
        return;
      }
      // Holds here, tick after tick, until the key is released.
      if ((e.flags & envelope_sustain) && e.point == e.sustain_point && !ch->key_released) {
        e.output = p[e.point].y;
        ch->update_flags |= e.update_bit;
        return;
      }
      const EnvelopePoint& from = p[e.point];
      const EnvelopePoint& to = p[e.point + 1];
      e.step = to.x == from.x ? 0 : (to.y - from.y) * 65536 / (to.x - from.x);
      e.value = from.y * 65536;
      ++e.point;
    } else {
      // Wraps instead of overflowing when points out of order keep a segment running.
      e.value = static_cast<int32_t>(int64_t{e.value} + e.step);
    }
  }
  e.output = e.value >> 16;
  ++e.tick;
  ch->update_flags |= e.update_bit;
}

void key_release(Channel* ch, const Instrument* instrument) {
  ch->key_released = 1;
  if (!(instrument->volume_envelope_flags & envelope_on)) ch->vol_env_volume = 0;
}

void envelopes_and_fadeout_step(Channel* ch, const Instrument* instrument) {
  if ((instrument->volume_envelope_flags & envelope_on) && !ch->vol_env_done) {
    walk_envelope(ch, instrument, Envelope::volume);
  }
  if ((instrument->panning_envelope_flags & envelope_on) && !ch->pan_env_done) {
    walk_envelope(ch, instrument, Envelope::panning);
  }
  if (ch->key_released) {
    ch->fadeout_volume = std::max(ch->fadeout_volume - instrument->fadeout, 0);
    ch->update_flags |= volume_changed;
  }
}
