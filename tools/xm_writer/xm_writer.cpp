#include "tools/xm_writer/xm_writer.h"

#include <algorithm>
#include <cstring>

#include "player/module_format.h"

namespace {

struct Bytes {
  std::vector<uint8_t> data;

  void u8(uint8_t v) { data.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void text(const std::string& s, size_t size) {
    for (size_t i = 0; i < size; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void zeros(size_t size) { data.insert(data.end(), size, 0); }
  void put_u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void put_u16(size_t at, uint16_t v) {
    data[at] = static_cast<uint8_t>(v);
    data[at + 1] = static_cast<uint8_t>(v >> 8);
  }
};

void write_cell(Bytes& out, const PatternCell& cell, bool packed) {
  const uint8_t fields[5] = {cell.note == 255 ? uint8_t{97} : cell.note, cell.instrument,
                             cell.volume, cell.effect, cell.effect_param};
  if (!packed) {
    for (uint8_t f : fields) out.u8(f);
    return;
  }
  uint8_t mask = 0x80;
  for (int i = 0; i < 5; ++i) {
    if (fields[i] != 0) mask |= static_cast<uint8_t>(1 << i);
  }
  // All five present: the plain form is one byte shorter than the masked one.
  if (mask == 0x9F && fields[0] < 0x80) {
    for (uint8_t f : fields) out.u8(f);
    return;
  }
  out.u8(mask);
  for (int i = 0; i < 5; ++i) {
    if (mask & (1 << i)) out.u8(fields[i]);
  }
}

void write_pattern(Bytes& out, const XmPatternSpec& pattern, int channels) {
  out.u32(9);
  out.u8(0);
  out.u16(pattern.row_count.value_or(static_cast<uint16_t>(pattern.rows)));
  const size_t size_at = out.data.size();
  out.u16(0);
  const size_t cells_at = out.data.size();
  const bool empty = std::all_of(pattern.cells.begin(), pattern.cells.end(), [](const auto& c) {
    return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.effect == 0 &&
           c.effect_param == 0;
  });
  if (!empty || !pattern.packed) {
    const size_t count = static_cast<size_t>(pattern.rows) * channels;
    for (size_t i = 0; i < count; ++i) {
      write_cell(out, i < pattern.cells.size() ? pattern.cells[i] : PatternCell{}, pattern.packed);
    }
  }
  out.put_u16(size_at,
              pattern.packed_size.value_or(static_cast<uint16_t>(out.data.size() - cells_at)));
}

void write_envelope_points(Bytes& out, const XmEnvelopeSpec& envelope) {
  for (int i = 0; i < 12; ++i) {
    const EnvelopePoint p =
        i < static_cast<int>(envelope.points.size()) ? envelope.points[i] : EnvelopePoint{};
    out.u16(p.x);
    out.u16(p.y);
  }
}

uint8_t point_count(const XmEnvelopeSpec& envelope) {
  return envelope.point_count.value_or(
      static_cast<uint8_t>(std::min<size_t>(envelope.points.size(), 12)));
}

// Delta coding, in the sample's own width.
void write_sample_data(Bytes& out, const XmSampleSpec& sample) {
  int16_t previous = 0;
  for (int16_t value : sample.values) {
    if (sample.sixteen_bit) {
      out.u16(static_cast<uint16_t>(value - previous));
      previous = value;
    } else {
      const auto byte = static_cast<int8_t>(value >> 8);
      out.u8(static_cast<uint8_t>(byte - static_cast<int8_t>(previous)));
      previous = byte;
    }
  }
}

void write_instrument(Bytes& out, const XmInstrumentSpec& instrument) {
  const bool has_samples = !instrument.samples.empty();
  const uint32_t header_size = instrument.header_size.value_or(has_samples ? 263 : 29);
  const size_t start = out.data.size();
  out.u32(header_size);
  out.text(instrument.name, 22);
  out.u8(0);
  out.u16(instrument.sample_count.value_or(static_cast<uint16_t>(instrument.samples.size())));
  if (has_samples) {
    out.u32(40);
    for (uint8_t slot : instrument.note_map) out.u8(slot);
    write_envelope_points(out, instrument.volume_envelope);
    write_envelope_points(out, instrument.panning_envelope);
    out.u8(point_count(instrument.volume_envelope));
    out.u8(point_count(instrument.panning_envelope));
    out.u8(instrument.volume_envelope.sustain_point);
    out.u8(instrument.volume_envelope.loop_start);
    out.u8(instrument.volume_envelope.loop_end);
    out.u8(instrument.panning_envelope.sustain_point);
    out.u8(instrument.panning_envelope.loop_start);
    out.u8(instrument.panning_envelope.loop_end);
    out.u8(instrument.volume_envelope.flags);
    out.u8(instrument.panning_envelope.flags);
    out.u8(instrument.vibrato_type);
    out.u8(instrument.vibrato_sweep);
    out.u8(instrument.vibrato_depth);
    out.u8(instrument.vibrato_rate);
    out.u16(instrument.fadeout);
  }
  // Pad (or cut) the header to its declared size.
  out.data.resize(start + header_size, 0);
  if (!has_samples) return;

  for (const XmSampleSpec& s : instrument.samples) {
    const uint32_t width = s.sixteen_bit ? 2 : 1;
    out.u32(s.length_bytes.value_or(static_cast<uint32_t>(s.values.size()) * width));
    out.u32(s.loop_start_bytes.value_or(s.loop_start * width));
    out.u32(s.loop_length_bytes.value_or(s.loop_length * width));
    out.u8(s.volume);
    out.u8(static_cast<uint8_t>(s.finetune));
    out.u8(static_cast<uint8_t>((s.loop_type & 3) | (s.sixteen_bit ? 0x10 : 0)));
    out.u8(s.panning);
    out.u8(static_cast<uint8_t>(s.relative_note));
    out.u8(0);
    out.text(s.name, 22);
  }
  for (const XmSampleSpec& s : instrument.samples) write_sample_data(out, s);
}

}  // namespace

PatternCell& xm_cell(XmPatternSpec& pattern, int channels, int row, int channel) {
  const size_t size = static_cast<size_t>(pattern.rows) * channels;
  if (pattern.cells.size() < size) pattern.cells.resize(size);
  return pattern.cells[static_cast<size_t>(row) * channels + channel];
}

std::vector<uint8_t> xm_write(const XmModuleSpec& module) {
  Bytes out;
  out.text(xm_signature, xm_signature_size);
  out.text(module.name, 20);
  out.u8(0x1A);
  out.text(module.tracker, 20);
  out.u16(0x0104);
  const uint32_t header_size = module.header_size.value_or(276);
  out.u32(header_size);
  out.u16(module.song_length.value_or(static_cast<uint16_t>(module.orders.size())));
  out.u16(module.restart_position);
  out.u16(module.channels);
  out.u16(module.pattern_count.value_or(static_cast<uint16_t>(module.patterns.size())));
  out.u16(module.instrument_count.value_or(static_cast<uint16_t>(module.instruments.size())));
  out.u16(module.flags);
  out.u16(module.speed);
  out.u16(module.bpm);
  for (int i = 0; i < 256; ++i) {
    out.u8(i < static_cast<int>(module.orders.size()) ? module.orders[i] : 0);
  }
  out.data.resize(60 + size_t{header_size}, 0);

  for (const XmPatternSpec& pattern : module.patterns) write_pattern(out, pattern, module.channels);
  for (const XmInstrumentSpec& instrument : module.instruments) write_instrument(out, instrument);
  out.data.insert(out.data.end(), module.trailing.begin(), module.trailing.end());
  return out.data;
}

XmModuleSpec xm_silent_module(int patterns, int rows, uint16_t speed, uint16_t bpm) {
  XmModuleSpec module_spec;
  module_spec.patterns.resize(static_cast<size_t>(patterns));
  for (auto& p : module_spec.patterns) p.rows = rows;
  module_spec.orders.clear();
  for (int p = 0; p < patterns; ++p) module_spec.orders.push_back(static_cast<uint8_t>(p));
  module_spec.speed = speed;
  module_spec.bpm = bpm;
  return module_spec;
}

XmModuleSpec xm_saw_and_bass_module(int patterns, int rows) {
  XmModuleSpec module_spec = xm_silent_module(patterns, rows, 3, 125);
  module_spec.channels = 2;
  for (int p = 0; p < patterns; ++p) {
    XmPatternSpec& pattern = module_spec.patterns[static_cast<size_t>(p)];
    for (int row = 0; row < rows; row += 2) {
      PatternCell& lead = xm_cell(pattern, module_spec.channels, row, 0);
      lead.note = static_cast<uint8_t>(40 + (row + 7 * p) % 24);
      lead.instrument = 1;
    }
    for (int row = 0; row < rows; row += 3) {
      PatternCell& bass = xm_cell(pattern, module_spec.channels, row, 1);
      bass.note = static_cast<uint8_t>(25 + (row * 5 + p) % 12);
      bass.instrument = 1;
    }
  }
  XmSampleSpec saw;
  saw.sixteen_bit = true;
  for (int i = 0; i < 100; ++i) saw.values.push_back(static_cast<int16_t>(i * 600 - 30000));
  saw.loop_type = 1;
  saw.loop_start = 0;
  saw.loop_length = 100;
  XmInstrumentSpec instrument;
  instrument.samples.push_back(saw);
  module_spec.instruments.push_back(instrument);
  return module_spec;
}
