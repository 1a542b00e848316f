#include "player/xm_loader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "player/channel.h"
#include "player/load_steps.h"
#include "player/mod_loader.h"
#include "player/module_format.h"
#include "player/sequencer.h"
#include "player/song.h"

// Limits the rest of the player relies on. Patterns past 255 and instruments past
// 128 cannot be reached from an order table or a cell, so they are not kept.
static constexpr int max_order_entries = 256;
static constexpr int max_patterns = 256;
static constexpr int max_rows = 256;
static constexpr int empty_pattern_rows = 64;
static constexpr int max_instruments = 128;
static constexpr int sample_header_size = 40;

// Missing bytes at the end of the stream read as zero.
static uint32_t read_le(StreamHandle stream, int bytes) {
  uint8_t buffer[4] = {};
  stream_ops.read(buffer, bytes, stream);
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | buffer[i];
  return value;
}

static uint8_t read_u8(StreamHandle stream) { return static_cast<uint8_t>(read_le(stream, 1)); }
static uint16_t read_u16(StreamHandle stream) { return static_cast<uint16_t>(read_le(stream, 2)); }
static uint32_t read_u32(StreamHandle stream) { return read_le(stream, 4); }

static int16_t clamp_to(uint16_t value, int low, int high) {
  return static_cast<int16_t>(std::clamp<int>(value, low, high));
}

static void read_header(Song* song, StreamHandle stream, uint32_t& header_size,
                        uint16_t& file_patterns, uint16_t& file_channels) {
  load_seek_to(stream, 60);
  header_size = read_u32(stream);
  const uint16_t song_length = read_u16(stream);
  const uint16_t restart_position = read_u16(stream);
  file_channels = read_u16(stream);
  file_patterns = read_u16(stream);
  const uint16_t instrument_count = read_u16(stream);
  song->flags = read_u16(stream);
  const uint16_t default_speed = read_u16(stream);
  const uint16_t default_bpm = read_u16(stream);
  stream_ops.read(song->order_table, sizeof song->order_table, stream);

  song->song_length = clamp_to(song_length, 1, max_order_entries);
  song->restart_position =
      restart_position < song->song_length ? static_cast<int16_t>(restart_position) : 0;
  // Only 32 channels can play; the cells of the others are read and dropped.
  song->channel_count = clamp_to(file_channels, 0, max_channels);
  song->instrument_count = clamp_to(instrument_count, 0, max_instruments);
  // Out-of-range defaults fall back to the tracker's own (speed 6, 125 BPM) or its limits.
  song->default_speed = default_speed == 0 ? 6 : clamp_to(default_speed, 1, 31);
  song->default_bpm = default_bpm == 0 ? 125 : clamp_to(default_bpm, 32, 255);
}

// Decodes rows x file_channels packed cells, keeping those inside the pattern's
// rows and channels. Stops at the end of the stream: what is missing stays empty.
static void read_cells(Song* song, StreamHandle stream, Pattern* pattern, int32_t rows,
                       int32_t file_channels) {
  // Without channels a row holds no cells: nothing to read, however many rows there are.
  if (file_channels == 0) return;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < file_channels; ++c) {
      uint8_t bytes[5] = {};
      uint8_t first = 0;
      if (stream_ops.read(&first, 1, stream) == 0) return;
      if (first & 0x80) {
        for (int field = 0; field < 5; ++field) {
          if (first & (1 << field)) stream_ops.read(&bytes[field], 1, stream);
        }
      } else {
        bytes[0] = first;
        stream_ops.read(&bytes[1], 4, stream);
      }
      if (pattern == nullptr || r >= pattern->row_count || c >= song->channel_count) continue;
      PatternCell& cell = pattern->cells[r * song->channel_count + c];
      cell.note = bytes[0] == 97 ? 255 : bytes[0];
      cell.instrument = bytes[1] > 128 ? 0 : bytes[1];
      cell.volume = bytes[2];
      cell.effect = bytes[3];
      cell.effect_param = bytes[4];
    }
  }
}

static bool allocate_cells(Pattern& pattern, int32_t rows, int16_t channels) {
  pattern.row_count = rows;
  if (channels == 0) return true;
  pattern.cells =
      static_cast<PatternCell*>(calloc(static_cast<size_t>(rows) * channels, sizeof(PatternCell)));
  return pattern.cells != nullptr;
}

static bool read_patterns(Song* song, StreamHandle stream, uint16_t file_patterns,
                          uint16_t file_channels) {
  int32_t used = 0;
  for (int i = 0; i < song->song_length; ++i) used = std::max<int32_t>(used, song->order_table[i]);
  song->used_pattern_count = used + 1;
  song->pattern_count =
      std::max<int32_t>(std::min<int32_t>(file_patterns, max_patterns), song->used_pattern_count);
  song->patterns = static_cast<Pattern*>(calloc(song->pattern_count, sizeof(Pattern)));
  if (song->patterns == nullptr) return false;

  for (int p = 0; p < file_patterns; ++p) {
    // Past the end every header reads as zeros: no rows, no data. The patterns left take the
    // default length at once rather than one empty read each, up to 65,535 of them.
    if (load_bytes_left(stream) == 0) {
      for (int q = p; q < std::min<int32_t>(file_patterns, song->pattern_count); ++q) {
        if (!allocate_cells(song->patterns[q], empty_pattern_rows, song->channel_count)) {
          return false;
        }
      }
      break;
    }
    read_u32(stream);  // header length: taken to be 9
    read_u8(stream);   // packing type
    const uint16_t rows = read_u16(stream);
    const uint16_t packed_size = read_u16(stream);
    Pattern* pattern = p < song->pattern_count ? &song->patterns[p] : nullptr;
    // A pattern without rows plays as an empty one of the tracker's default length.
    if (pattern != nullptr &&
        !allocate_cells(*pattern,
                        rows == 0 ? empty_pattern_rows : std::min<int32_t>(rows, max_rows),
                        song->channel_count)) {
      return false;
    }
    if (packed_size != 0) read_cells(song, stream, pattern, rows, file_channels);
  }
  for (int p = file_patterns; p < song->used_pattern_count; ++p) {
    if (!allocate_cells(song->patterns[p], empty_pattern_rows, song->channel_count)) return false;
  }
  return true;
}

static uint8_t clamp_points(uint8_t count) {
  return static_cast<uint8_t>(std::min<int>(count, max_envelope_points));
}

// An envelope loop whose points are not there cannot run. An envelope of one point stays
// on: it holds that point's value, so a key-off only releases the note to its fade-out
// (modules converted from MIDI give every drum such an envelope and fade-out 0, and rely on
// the note ringing on). Only an envelope without points is none.
static uint8_t checked_envelope_flags(uint8_t flags, uint8_t points, uint8_t loop_start,
                                      uint8_t loop_end) {
  if (points == 0) return 0;
  if (loop_start >= points || loop_end >= points) flags &= ~envelope_loop;
  return flags;
}

// Envelope values run from 0 to 64; larger ones would overflow the walker's fixed point.
static void read_envelope(StreamHandle stream, EnvelopePoint* points) {
  for (int i = 0; i < max_envelope_points; ++i) {
    points[i].x = read_u16(stream);
    points[i].y = std::min<uint16_t>(read_u16(stream), 64);
  }
}

static void read_instrument_header(Instrument& instrument, StreamHandle stream) {
  read_u32(stream);  // sample header size: taken to be 40
  stream_ops.read(instrument.note_map, sizeof instrument.note_map, stream);
  read_envelope(stream, instrument.volume_envelope);
  read_envelope(stream, instrument.panning_envelope);
  instrument.volume_point_count = clamp_points(read_u8(stream));
  instrument.panning_point_count = clamp_points(read_u8(stream));
  instrument.volume_sustain_point = read_u8(stream);
  instrument.volume_loop_start = read_u8(stream);
  instrument.volume_loop_end = read_u8(stream);
  instrument.panning_sustain_point = read_u8(stream);
  instrument.panning_loop_start = read_u8(stream);
  instrument.panning_loop_end = read_u8(stream);
  instrument.volume_envelope_flags =
      checked_envelope_flags(read_u8(stream), instrument.volume_point_count,
                             instrument.volume_loop_start, instrument.volume_loop_end);
  instrument.panning_envelope_flags =
      checked_envelope_flags(read_u8(stream), instrument.panning_point_count,
                             instrument.panning_loop_start, instrument.panning_loop_end);
  instrument.vibrato_type = read_u8(stream);
  instrument.vibrato_sweep = read_u8(stream);
  instrument.vibrato_depth = read_u8(stream);
  instrument.vibrato_rate = read_u8(stream);
  instrument.fadeout = static_cast<uint16_t>(read_u16(stream) * 2);
}

// Returns the sample's size in the file, in bytes.
static uint32_t read_sample_header(Sample& sample, StreamHandle stream) {
  const uint32_t file_bytes = read_u32(stream);
  sample.length = file_bytes;
  sample.loop_start = read_u32(stream);
  sample.loop_length = read_u32(stream);
  sample.volume = read_u8(stream);
  sample.finetune = static_cast<int8_t>(read_u8(stream));
  sample.bits = 8;
  sample.loop_mode = loop_none;
  const uint8_t type = read_u8(stream);
  if (type & 1) sample.loop_mode = loop_forward;
  if (type & 2) sample.loop_mode = loop_pingpong;
  if (type & 0x10) sample.bits = 16;
  if (sample.loop_mode == loop_none) {
    sample.loop_start = 0;
    sample.loop_length = sample.length;
  }
  if (sample.bits == 16) {
    sample.length >>= 1;
    sample.loop_start >>= 1;
    sample.loop_length >>= 1;
  }
  sample_fit_loop(sample);
  sample.panning = read_u8(stream);
  sample.relative_note = static_cast<int8_t>(read_u8(stream));
  load_skip(stream, sample_header_size - 17);
  return file_bytes;
}

// Reads and decodes a sample's data. A sample longer than the bytes the stream still
// holds is cut to them: the missing bytes would only repeat its last value.
static bool read_sample_data(Sample& sample, uint32_t file_bytes, StreamHandle stream) {
  const int64_t available = load_bytes_left(stream);
  if (file_bytes > available) {
    file_bytes = static_cast<uint32_t>(available);
    sample.length = sample.bits == 16 ? file_bytes / 2 : file_bytes;
    sample_fit_loop(sample);
  }
  if (sample.length == 0) {
    // A 16-bit sample of one byte holds no value, but the byte is still in the file.
    load_skip(stream, static_cast<int32_t>(file_bytes));
    return true;
  }
  sample.data = static_cast<int16_t*>(calloc(size_t{sample.length} + 8, sizeof(int16_t)));
  if (sample.data == nullptr) return false;

  auto* bytes = reinterpret_cast<uint8_t*>(sample.data);
  if (sample.bits == 8) {
    stream_ops.read(bytes, static_cast<int32_t>(sample.length), stream);
    // Widen in place from the top down, so no byte is overwritten before it is read.
    for (uint32_t i = sample.length; i-- > 0;) {
      const auto value = static_cast<int8_t>(bytes[i]);
      sample.data[i] = static_cast<int16_t>(value * 256);
    }
    sample.bits = 16;
  } else {
    stream_ops.read(bytes, static_cast<int32_t>(sample.length * 2), stream);
    for (uint32_t i = 0; i < sample.length; ++i) {
      const uint16_t value = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
      sample.data[i] = static_cast<int16_t>(value);
    }
    // An odd byte count leaves a byte that belongs to no value.
    load_skip(stream, static_cast<int32_t>(file_bytes - sample.length * 2));
  }

  uint16_t sum = 0;
  for (uint32_t i = 0; i < sample.length; ++i) {
    sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(sample.data[i]));
    sample.data[i] = static_cast<int16_t>(sum);
  }

  sample_write_seam(sample);
  return true;
}

static bool read_instruments(Song* song, StreamHandle stream) {
  song->instruments = static_cast<Instrument*>(
      calloc(std::max<int>(song->instrument_count, 1), sizeof(Instrument)));
  if (song->instruments == nullptr) return false;

  for (int i = 0; i < song->instrument_count; ++i) {
    Instrument& instrument = song->instruments[i];
    const int32_t start = stream_ops.tell(stream);
    const uint32_t header_size = read_u32(stream);
    load_skip(stream, 23);
    const uint16_t sample_count = read_u16(stream);
    if (sample_count > max_samples) return false;
    instrument.sample_count = sample_count;
    std::fill(std::begin(instrument.samples), std::end(instrument.samples), &empty_sample);

    if (sample_count == 0) {
      load_seek_to(stream, uint64_t(start) + header_size);
      continue;
    }
    read_instrument_header(instrument, stream);
    load_seek_to(stream, uint64_t(start) + header_size);

    uint32_t file_bytes[max_samples];
    for (int s = 0; s < sample_count; ++s) {
      auto* sample = static_cast<Sample*>(calloc(1, sizeof(Sample)));
      if (sample == nullptr) {
        instrument.sample_count = s;  // the slots from here on hold empty_sample
        return false;
      }
      instrument.samples[s] = sample;
      file_bytes[s] = read_sample_header(*sample, stream);
    }
    for (int s = 0; s < sample_count; ++s) {
      if (!read_sample_data(*instrument.samples[s], file_bytes[s], stream)) return false;
    }
  }
  return true;
}

bool xm_load(Song* song, StreamHandle stream) {
  char signature[xm_signature_size] = {};
  load_seek_to(stream, 0);
  stream_ops.read(signature, sizeof signature, stream);
  if (memcmp(signature, xm_signature, sizeof signature) != 0) return false;

  song->tick_function = tick_driver;
  song->initial_global_volume = 64;

  uint32_t header_size = 0;
  uint16_t file_patterns = 0;
  uint16_t file_channels = 0;
  read_header(song, stream, header_size, file_patterns, file_channels);
  load_seek_to(stream, 60 + uint64_t{header_size});

  if (!read_patterns(song, stream, file_patterns, file_channels)) return false;
  return read_instruments(song, stream);
}

Song* song_create(const MemoryStream* stream_template) {
  auto* song = static_cast<Song*>(calloc(1, sizeof(Song)));
  if (song == nullptr) return nullptr;
  StreamHandle stream = stream_ops.open(stream_template);
  if (stream == nullptr) {
    free(song);
    return nullptr;
  }
  // The format by its signature: XM's at the start, else a MOD's tag at byte 1080. An XM is
  // read no further than its signature for this.
  uint8_t probe[module_format_probe_bytes] = {};
  const int32_t got = stream_ops.read(probe, xm_signature_size, stream);
  if (module_format_of(probe, got) != ModuleFormat::xm) {
    stream_ops.read(probe + got, static_cast<int32_t>(sizeof probe) - got, stream);
  }
  const bool loaded = module_format_of(probe, sizeof probe) == ModuleFormat::mod
                          ? mod_load(song, stream)
                          : xm_load(song, stream);
  stream_ops.close(stream);
  if (!loaded) {
    song_free(song);
    return nullptr;
  }
  return song;
}
