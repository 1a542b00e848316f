// Builds Extended Module files in memory: for tests and for the asset generator.
// Every count and size field can be overridden, so malformed modules can be made too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/song.h"

struct XmSampleSpec {
  std::vector<int16_t> values;  // plain values; 8-bit samples keep the upper byte
  bool sixteen_bit = false;
  uint8_t loop_type = 0;     // 0 none, 1 forward, 2 ping-pong (the file's type bits 0-1)
  uint32_t loop_start = 0;   // in values
  uint32_t loop_length = 0;  // in values
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relative_note = 0;
  std::string name;
  // Raw overrides of the header's byte counts; the data written stays `values`.
  std::optional<uint32_t> length_bytes;
  std::optional<uint32_t> loop_start_bytes;
  std::optional<uint32_t> loop_length_bytes;
};

struct XmEnvelopeSpec {
  std::vector<EnvelopePoint> points;  // at most 12 are written
  uint8_t sustain_point = 0;
  uint8_t loop_start = 0;
  uint8_t loop_end = 0;
  uint8_t flags = 0;                   // bit 0 on, bit 1 sustain, bit 2 loop
  std::optional<uint8_t> point_count;  // raw override
};

struct XmInstrumentSpec {
  std::string name;
  std::vector<XmSampleSpec> samples;
  uint8_t note_map[96] = {};
  XmEnvelopeSpec volume_envelope;
  XmEnvelopeSpec panning_envelope;
  uint8_t vibrato_type = 0;
  uint8_t vibrato_sweep = 0;
  uint8_t vibrato_depth = 0;
  uint8_t vibrato_rate = 0;
  uint16_t fadeout = 0;                  // the file's value
  std::optional<uint32_t> header_size;   // default 263, or 29 without samples
  std::optional<uint16_t> sample_count;  // raw override; the samples written stay `samples`
};

struct XmPatternSpec {
  int32_t rows = 64;
  std::vector<PatternCell> cells;       // rows x channels; missing cells are empty
  bool packed = true;                   // false: every cell as five plain bytes
  std::optional<uint16_t> row_count;    // raw override
  std::optional<uint16_t> packed_size;  // raw override
};

struct XmModuleSpec {
  std::string name;
  std::string tracker = "demo xm writer";
  uint16_t channels = 4;
  std::vector<uint8_t> orders = {0};
  uint16_t restart_position = 0;
  uint16_t flags = 1;  // linear frequency table
  uint16_t speed = 6;
  uint16_t bpm = 125;
  std::vector<XmPatternSpec> patterns;
  std::vector<XmInstrumentSpec> instruments;
  std::vector<uint8_t> trailing;        // bytes after the last sample's data
  std::optional<uint32_t> header_size;  // default 276
  std::optional<uint16_t> song_length;  // raw overrides
  std::optional<uint16_t> pattern_count;
  std::optional<uint16_t> instrument_count;
};

// The cell of row r and channel c of a pattern for a module with `channels` channels.
PatternCell& xm_cell(XmPatternSpec& pattern, int channels, int row, int channel);

std::vector<uint8_t> xm_write(const XmModuleSpec& module);

// `patterns` empty patterns of `rows` rows each, played in order: silence, so that only the
// timing shows (speed, BPM and the length of the song).
XmModuleSpec xm_silent_module(int patterns, int rows, uint16_t speed, uint16_t bpm = 125);

// A lead on every second row and a bass on every third of two channels, both playing one
// looping 16-bit sawtooth from the first row on, so that every stretch of the song sounds
// different and the first one already sounds: `patterns` patterns of `rows` rows played in
// order, at speed 3 and BPM 125 (882 frames a tick at 44,100 Hz).
XmModuleSpec xm_saw_and_bass_module(int patterns, int rows);
