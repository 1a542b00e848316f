// Builds ProTracker modules (.mod) in memory, for tests: 31 sample headers, a tag, 64-row
// patterns of 4-byte cells and 8-bit sample values. Counts can be overridden, so that junk
// order entries and files cut short can be made too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ModSampleSpec {
  std::vector<int8_t> values;  // an odd count gets a zero value to fill its last word
  uint8_t volume = 64;
  uint8_t finetune = 0;      // the file's nibble: 0..7 up, 8..15 down (-8..-1)
  uint16_t loop_start = 0;   // in words
  uint16_t loop_length = 1;  // in words; 1 is no loop
  std::string name;
  std::optional<uint16_t> length;  // raw override of the length in words
};

struct ModCell {
  uint16_t period = 0;  // 0 none; 12 bits
  uint8_t instrument = 0;
  uint8_t effect = 0;  // 0..15
  uint8_t param = 0;
};

struct ModPatternSpec {
  std::vector<ModCell> cells;  // 64 x channels, row-major; missing cells are empty
};

struct ModModuleSpec {
  std::string name;
  std::string tag = "M.K.";  // FLT8 writes each pattern as two 4-channel halves
  int channels = 4;          // cells a row; FLT8 takes 8
  std::vector<uint8_t> orders = {0};
  uint8_t restart = 127;
  std::vector<ModPatternSpec> patterns;
  std::vector<ModSampleSpec> samples;  // at most 31
  std::optional<uint8_t> song_length;  // raw override
  std::vector<uint8_t> order_tail;     // entries after the orders in use, as stored
};

ModCell& mod_cell(ModPatternSpec& pattern, int channels, int row, int channel);

std::vector<uint8_t> mod_write(const ModModuleSpec& module);
