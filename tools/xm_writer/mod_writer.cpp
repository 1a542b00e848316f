#include "tools/xm_writer/mod_writer.h"

#include <algorithm>

namespace {

constexpr int rows = 64;

void put_u16_be(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? text[i] : 0);
}

uint16_t words_of(const ModSampleSpec& sample) {
  return sample.length.value_or(static_cast<uint16_t>((sample.values.size() + 1) / 2));
}

void put_cells(std::vector<uint8_t>& out, const ModPatternSpec& pattern, int channels, int first,
               int count) {
  for (int r = 0; r < rows; ++r) {
    for (int c = first; c < first + count; ++c) {
      const size_t i = static_cast<size_t>(r) * channels + c;
      const ModCell cell = i < pattern.cells.size() ? pattern.cells[i] : ModCell{};
      out.push_back(static_cast<uint8_t>((cell.instrument & 0xF0) | (cell.period >> 8 & 0x0F)));
      out.push_back(static_cast<uint8_t>(cell.period));
      out.push_back(static_cast<uint8_t>((cell.instrument & 0x0F) << 4 | (cell.effect & 0x0F)));
      out.push_back(cell.param);
    }
  }
}

}  // namespace

ModCell& mod_cell(ModPatternSpec& pattern, int channels, int row, int channel) {
  const size_t size = static_cast<size_t>(rows) * channels;
  if (pattern.cells.size() < size) pattern.cells.resize(size);
  return pattern.cells[static_cast<size_t>(row) * channels + channel];
}

std::vector<uint8_t> mod_write(const ModModuleSpec& module) {
  const bool pairs = module.tag == "FLT8";
  std::vector<uint8_t> out;
  put_text(out, module.name, 20);
  for (int s = 0; s < 31; ++s) {
    const ModSampleSpec sample =
        s < static_cast<int>(module.samples.size()) ? module.samples[s] : ModSampleSpec{};
    put_text(out, sample.name, 22);
    put_u16_be(out, words_of(sample));
    out.push_back(sample.finetune & 0x0F);
    out.push_back(sample.volume);
    put_u16_be(out, sample.loop_start);
    put_u16_be(out, sample.loop_length);
  }
  out.push_back(module.song_length.value_or(static_cast<uint8_t>(module.orders.size())));
  out.push_back(module.restart);
  std::vector<uint8_t> orders = module.orders;
  orders.insert(orders.end(), module.order_tail.begin(), module.order_tail.end());
  orders.resize(128);
  for (uint8_t order : orders) out.push_back(pairs ? static_cast<uint8_t>(order * 2) : order);
  put_text(out, module.tag, 4);
  for (const ModPatternSpec& pattern : module.patterns) {
    if (pairs) {
      put_cells(out, pattern, module.channels, 0, 4);
      put_cells(out, pattern, module.channels, 4, 4);
    } else {
      put_cells(out, pattern, module.channels, 0, module.channels);
    }
  }
  for (const ModSampleSpec& sample : module.samples) {
    std::vector<int8_t> values = sample.values;
    values.resize(size_t{words_of(sample)} * 2);
    out.insert(out.end(), values.begin(), values.end());
  }
  return out;
}
