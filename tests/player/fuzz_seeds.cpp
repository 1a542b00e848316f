// Writes small modules made with the XM writer into a directory, as seeds for the fuzz
// targets: each reaches a different part of the loader with a few hundred bytes, so that
// the fuzzer mutates structure rather than megabytes of sample data.
//   fuzz_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "player/effect.h"
#include "tools/xm_writer/mod_writer.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

XmSampleSpec ramp(size_t length, bool sixteen_bit, uint8_t loop_type) {
  XmSampleSpec sample;
  for (size_t i = 0; i < length; ++i) sample.values.push_back(static_cast<int16_t>(i * 997));
  sample.sixteen_bit = sixteen_bit;
  sample.loop_type = loop_type;
  sample.loop_start = static_cast<uint32_t>(length / 4);
  sample.loop_length = static_cast<uint32_t>(length / 2);
  return sample;
}

XmInstrumentSpec instrument_of(std::vector<XmSampleSpec> samples) {
  XmInstrumentSpec instrument;
  instrument.samples = std::move(samples);
  for (int n = 0; n < 96; ++n)
    instrument.note_map[n] = static_cast<uint8_t>(n % instrument.samples.size());
  instrument.volume_envelope.points = {{0, 64}, {8, 32}, {16, 48}, {32, 0}};
  instrument.volume_envelope.flags = 1 | 2 | 4;
  instrument.volume_envelope.sustain_point = 1;
  instrument.volume_envelope.loop_start = 1;
  instrument.volume_envelope.loop_end = 2;
  instrument.panning_envelope.points = {{0, 0}, {10, 64}};
  instrument.panning_envelope.flags = 1;
  instrument.fadeout = 512;
  instrument.vibrato_depth = 4;
  instrument.vibrato_rate = 8;
  return instrument;
}

// One row per effect on channel 0, notes on channel 1.
XmModuleSpec effects_module() {
  XmModuleSpec module_spec;
  module_spec.channels = 2;
  module_spec.patterns.resize(1);
  module_spec.patterns[0].rows = 32;
  const uint8_t effects[][2] = {
      {effect_arpeggio, 0x37},
      {effect_porta_up, 0x10},
      {effect_porta_down, 0x10},
      {effect_tone_porta, 0x20},
      {effect_vibrato, 0x48},
      {effect_tremolo, 0x48},
      {effect_set_panning, 0x40},
      {effect_sample_offset, 0x01},
      {effect_volume_slide, 0x0F},
      {effect_set_volume, 0x20},
      {effect_extended, 0x62},
      {effect_extended, 0x93},
      {effect_extended, 0xC2},
      {effect_extended, 0xD1},
      {effect_extended, 0xE1},
      {effect_set_global_volume, 0x30},
      {effect_global_volume_slide, 0x10},
      {effect_key_off, 0x02},
      {effect_set_envelope_position, 0x04},
      {effect_panning_slide, 0x0F},
      {effect_multi_retrig, 0x13},
      {effect_tremor, 0x21},
      {effect_extra_fine_porta, 0x12},
      {effect_speed, 0x03},
      {effect_speed, 0x90},
      {effect_pattern_break, 0x00},
  };
  int row = 0;
  for (const auto& [effect, param] : effects) {
    PatternCell& cell = xm_cell(module_spec.patterns[0], 2, row, 0);
    cell.effect = effect;
    cell.effect_param = param;
    PatternCell& note = xm_cell(module_spec.patterns[0], 2, row, 1);
    note.note = static_cast<uint8_t>(25 + row);
    note.instrument = 1;
    note.volume = static_cast<uint8_t>(0x10 + row * 7);
    ++row;
  }
  module_spec.instruments = {instrument_of({ramp(64, false, 1), ramp(48, true, 2)})};
  return module_spec;
}

// A MOD of every ProTracker effect on channel 0 and notes on channel 1, with a looping and a
// plain sample; FLT8 for its pattern halves.
ModModuleSpec mod_effects_module(const char* tag, int channels) {
  ModModuleSpec module_spec;
  module_spec.tag = tag;
  module_spec.channels = channels;
  module_spec.patterns.resize(1);
  const uint8_t effects[][2] = {{0x0, 0x37}, {0x1, 0x10}, {0x2, 0x00}, {0x3, 0x20}, {0x4, 0x48},
                                {0x5, 0x00}, {0x6, 0x01}, {0x7, 0x48}, {0x8, 0x40}, {0x9, 0x01},
                                {0xA, 0x00}, {0xC, 0x50}, {0xE, 0x10}, {0xE, 0x5F}, {0xE, 0x62},
                                {0xE, 0x93}, {0xE, 0xC0}, {0xE, 0xD0}, {0xE, 0xD2}, {0xE, 0xE1},
                                {0xF, 0x00}, {0xF, 0x03}, {0xF, 0x90}, {0xB, 0x00}};
  int row = 0;
  for (const auto& [effect, param] : effects) {
    mod_cell(module_spec.patterns[0], channels, row, 0) = {0, 0, effect, param};
    mod_cell(module_spec.patterns[0], channels, row, 1) = {static_cast<uint16_t>(856 - row * 20),
                                                           static_cast<uint8_t>(1 + row % 2), 0, 0};
    ++row;
  }
  ModSampleSpec looped;
  for (int i = 0; i < 64; ++i) looped.values.push_back(static_cast<int8_t>(i * 37));
  looped.loop_start = 8;
  looped.loop_length = 16;
  ModSampleSpec plain = looped;
  plain.finetune = 9;
  plain.loop_length = 1;
  module_spec.samples = {looped, plain};
  return module_spec;
}

bool write_seed(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  const bool written =
      file != nullptr && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr) fclose(file);
  if (!written) fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  std::vector<std::pair<std::string, XmModuleSpec>> seeds;
  seeds.push_back({"empty", XmModuleSpec{}});
  {
    XmModuleSpec module_spec;
    module_spec.patterns.resize(2);
    module_spec.orders = {0, 1, 0, 5};  // pattern 5 is not in the file
    module_spec.restart_position = 1;
    module_spec.flags = 0;  // Amiga frequencies
    seeds.push_back({"orders", module_spec});
  }
  seeds.push_back({"effects", effects_module()});
  {
    XmModuleSpec module_spec = effects_module();
    module_spec.patterns[0].packed = false;
    module_spec.instruments.push_back(XmInstrumentSpec{});  // no samples
    module_spec.instruments.push_back(instrument_of({ramp(0, false, 0), ramp(33, true, 3)}));
    module_spec.trailing = {'E', 'X', 'T', 0};
    seeds.push_back({"unpacked", module_spec});
  }
  {
    XmModuleSpec module_spec = effects_module();
    module_spec.instruments[0].sample_count = 17;  // refused
    seeds.push_back({"crowded", module_spec});
  }
  {
    XmModuleSpec module_spec = effects_module();
    module_spec.channels = 40;  // more than play
    module_spec.patterns[0].rows = 300;
    seeds.push_back({"wide", module_spec});
  }
  for (const auto& [name, module_spec] : seeds) {
    std::vector<uint8_t> bytes = xm_write(module_spec);
    for (int cut = 0; cut < 2; ++cut) {
      // The second copy ends early, halfway through.
      if (cut == 1) bytes.resize(bytes.size() / 2);
      const std::string path = std::string(argv[1]) + "/" + name + (cut == 1 ? "-cut" : "") + ".xm";
      if (!write_seed(path, bytes)) return 1;
    }
  }
  const std::string dir = argv[1];
  if (!write_seed(dir + "/effects.mod", mod_write(mod_effects_module("M.K.", 4))) ||
      !write_seed(dir + "/effects-flt8.mod", mod_write(mod_effects_module("FLT8", 8)))) {
    return 1;
  }
  return 0;
}
