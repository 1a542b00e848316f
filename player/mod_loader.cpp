#include "player/mod_loader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "player/channel.h"
#include "player/load_steps.h"
#include "player/module_format.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "player/voice_update.h"

// The file: a 20-byte name, 31 sample headers of 30 bytes, the song length, a restart byte,
// 128 order entries and the tag; then the patterns, 64 rows of 4-byte cells each; then the
// samples' 8-bit values, one after another. Sizes and loop points count 16-bit words.
static constexpr int orders_at = 952;
static constexpr int mod_orders = 128;
static constexpr int mod_rows = 64;
static constexpr int cell_bytes = 4;

// ProTracker's tempo before a speed or tempo effect.
static constexpr int16_t mod_speed = 6;
static constexpr int16_t mod_bpm = 125;

// The Amiga's channels 1 and 4 sound on the left, 2 and 3 on the right; a module of more
// channels repeats the four. Every sample pans hard right; a cell with an instrument on a
// left channel carries the volume column's set-panning to 0, which follows the note reset
// and comes before the effect of the same cell (so an E8y there still wins).
static constexpr uint8_t right_panning = 255;
static constexpr uint8_t volume_column_pan_left = 0xC0;

static bool is_left_channel(int channel) { return channel % 4 == 0 || channel % 4 == 3; }

static uint16_t big_endian(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The note whose finetune-0 Amiga period lies nearest to the MOD period, nearness taken as
// the ratio (a semitone is a ratio): MODs store ProTracker's periods, a quarter of the
// Amiga table's, and the table's notes 36 to 71 are ProTracker's three octaves. 0 for no
// period; notes above and below the table's 96 are its ends.
static uint8_t note_of_period(uint32_t mod_period) {
  if (mod_period == 0) return 0;
  const uint64_t period = uint64_t{mod_period} * 4;
  int note = 0;
  while (note < 95 && uint64_t(amiga_period(0, note)) > period) ++note;
  if (note > 0 && uint64_t(amiga_period(0, note)) <= period) {
    const uint64_t lower = uint64_t(amiga_period(0, note - 1));
    const uint64_t upper = uint64_t(amiga_period(0, note));
    if (period * period > lower * upper) --note;
  }
  return static_cast<uint8_t>(note + 1);
}

// XM effects with a zero parameter take the effect's last one; ProTracker's do nothing
// there (but tone portamento, vibrato and sample offset, whose memories both share), so
// those become no effect. The rest keeps its XM form, which plays the MOD effect but where
// the player's README says MODs are approximated.
static void convert_effect(PatternCell& cell) {
  const uint8_t x = cell.effect_param >> 4;
  const uint8_t y = cell.effect_param & 0x0F;
  const auto none = [&cell]() { cell.effect = cell.effect_param = 0; };
  switch (cell.effect) {
    case 0x1:
    case 0x2:
    case 0xA:
      if (cell.effect_param == 0) none();
      break;
    case 0x5:  // the glide goes on, no volume slide
      if (cell.effect_param == 0) cell.effect = 0x3;
      break;
    case 0x6:  // the vibrato goes on, no volume slide
      if (cell.effect_param == 0) cell.effect = 0x4;
      break;
    case 0x8:  // ProTracker ignores it, and so do the players that follow it
      none();
      break;
    case 0xC:  // ProTracker holds volumes to 64
      cell.effect_param = std::min<uint8_t>(cell.effect_param, 64);
      break;
    case 0xF:  // F00 stops ProTracker; the player's songs never end
      if (cell.effect_param == 0) none();
      break;
    case 0xE:
      switch (x) {
        case 0x1:
        case 0x2:
        case 0xA:
        case 0xB:
          if (y == 0) none();
          break;
        case 0x5:  // the player's E5y tunes by 128ths: ProTracker's eighths have no XM form
          none();
          break;
        case 0xC:  // EC0 cuts at once
          if (y == 0) {
            cell.effect = 0xC;
            cell.effect_param = 0;
          }
          break;
        case 0xD:  // ED0 plays the note at once; a delay without a note delays nothing
          if (y == 0 || cell.note == 0) none();
          break;
        default: break;
      }
      break;
    default: break;
  }
}

static PatternCell convert_cell(const uint8_t* bytes, int channel) {
  PatternCell cell{};
  cell.note = note_of_period((bytes[0] & 0x0F) << 8 | bytes[1]);
  cell.instrument = static_cast<uint8_t>((bytes[0] & 0xF0) | bytes[2] >> 4);
  cell.effect = bytes[2] & 0x0F;
  cell.effect_param = bytes[3];
  if (cell.instrument != 0 && is_left_channel(channel)) cell.volume = volume_column_pan_left;
  convert_effect(cell);
  return cell;
}

static bool allocate_pattern(Pattern& pattern, int16_t channels) {
  pattern.row_count = mod_rows;
  pattern.cells = static_cast<PatternCell*>(
      calloc(static_cast<size_t>(mod_rows) * channels, sizeof(PatternCell)));
  return pattern.cells != nullptr;
}

// Cells for `channels` channels from `first` on; missing bytes at the end read as zero.
static void read_cells(StreamHandle stream, Pattern& pattern, int16_t channel_count, int first,
                       int channels) {
  uint8_t row[max_channels * cell_bytes];
  for (int r = 0; r < mod_rows; ++r) {
    memset(row, 0, sizeof row);
    stream_ops.read(row, channels * cell_bytes, stream);
    for (int c = 0; c < channels; ++c) {
      pattern.cells[r * channel_count + first + c] = convert_cell(row + c * cell_bytes, first + c);
    }
  }
}

static void read_sample_header(Sample& sample, const uint8_t* header) {
  sample.length = uint32_t{big_endian(header + 22)} * 2;
  // A signed nibble of eighths of a semitone; the Sample's finetune counts 128ths.
  const int eighths = ((header[24] & 0x0F) ^ 8) - 8;
  sample.finetune = static_cast<int8_t>(eighths * 16);
  sample.volume = std::min<uint8_t>(header[25], 64);
  sample.loop_start = uint32_t{big_endian(header + 26)} * 2;
  const uint32_t loop_words = big_endian(header + 28);
  // A loop of one word is ProTracker's way of saying none.
  sample.loop_mode = loop_words > 1 ? loop_forward : loop_none;
  sample.loop_length = loop_words * 2;
  sample.panning = right_panning;
  sample.bits = 16;
  sample.relative_note = 0;
  sample_fit_loop(sample);
}

// 8-bit values, not delta-coded. A sample longer than the bytes left is cut to them.
static bool read_sample_data(Sample& sample, StreamHandle stream) {
  const int64_t available = load_bytes_left(stream);
  if (sample.length > available) {
    sample.length = static_cast<uint32_t>(available);
    sample_fit_loop(sample);
  }
  if (sample.length == 0) return true;
  sample.data = static_cast<int16_t*>(calloc(size_t{sample.length} + 8, sizeof(int16_t)));
  if (sample.data == nullptr) return false;
  auto* bytes = reinterpret_cast<uint8_t*>(sample.data);
  stream_ops.read(bytes, static_cast<int32_t>(sample.length), stream);
  // Widen in place from the top down, so no byte is overwritten before it is read.
  for (uint32_t i = sample.length; i-- > 0;) {
    sample.data[i] = static_cast<int16_t>(static_cast<int8_t>(bytes[i]) * 256);
  }
  sample_write_seam(sample);
  return true;
}

static int max_order(const uint8_t* orders, int count) {
  return *std::max_element(orders, orders + count);
}

uint32_t mod_sample_bytes(const uint8_t* header, int sample) {
  return uint32_t{
             big_endian(header + mod_sample_headers_at + sample * mod_sample_header_size + 22)} *
         2;
}

ModLayout mod_layout(const uint8_t* header, int64_t file_bytes) {
  ModLayout layout{};
  layout.channels = mod_tag_channels(header + mod_tag_offset);
  if (layout.channels == 0) return layout;
  layout.pairs = memcmp(header + mod_tag_offset, "FLT8", 4) == 0;
  layout.pattern_bytes = int64_t{mod_rows} * layout.channels * cell_bytes;
  int64_t sample_bytes = 0;
  for (int s = 0; s < mod_sample_count; ++s) sample_bytes += mod_sample_bytes(header, s);

  // The file holds as many patterns as the highest entry of the whole order table names;
  // where that does not fit the file but the entries in use do, the rest are junk. FLT8's
  // entries name the first of a pattern's two 4-channel halves.
  const uint8_t* orders = header + orders_at;
  const int song_length = std::clamp<int>(header[mod_song_length_at], 1, mod_orders);
  const auto patterns_for = [&layout](int highest_entry) {
    return layout.pairs ? highest_entry / 2 + 1 : highest_entry + 1;
  };
  const auto fits = [&](int patterns) {
    return int64_t{module_format_probe_bytes} + patterns * layout.pattern_bytes + sample_bytes <=
           file_bytes;
  };
  layout.file_patterns = patterns_for(max_order(orders, mod_orders));
  const int patterns_in_use = patterns_for(max_order(orders, song_length));
  if (!fits(layout.file_patterns) && fits(patterns_in_use)) layout.file_patterns = patterns_in_use;
  layout.samples_at =
      int64_t{module_format_probe_bytes} + int64_t{layout.file_patterns} * layout.pattern_bytes;
  return layout;
}

bool mod_load(Song* song, StreamHandle stream) {
  uint8_t header[module_format_probe_bytes] = {};
  load_seek_to(stream, 0);
  stream_ops.read(header, sizeof header, stream);
  const ModLayout layout =
      mod_layout(header, load_bytes_left(stream) + int64_t{module_format_probe_bytes});
  if (layout.channels == 0) return false;
  const int file_patterns = layout.file_patterns;

  song->tick_function = tick_driver;
  song->initial_global_volume = 64;
  song->flags = 0;  // the Amiga table
  song->protracker = 1;
  song->channel_count = static_cast<int16_t>(layout.channels);
  song->song_length =
      static_cast<int16_t>(std::clamp<int>(header[mod_song_length_at], 1, mod_orders));
  const uint8_t restart = header[mod_song_length_at + 1];
  song->restart_position = restart < song->song_length ? restart : 0;
  song->default_speed = mod_speed;
  song->default_bpm = mod_bpm;
  const uint8_t* orders = header + orders_at;
  for (int i = 0; i < mod_orders; ++i) {
    song->order_table[i] = layout.pairs ? orders[i] / 2 : orders[i];
  }

  song->used_pattern_count = 1 + max_order(song->order_table, song->song_length);
  song->pattern_count = std::max(file_patterns, song->used_pattern_count);
  song->patterns = static_cast<Pattern*>(calloc(song->pattern_count, sizeof(Pattern)));
  if (song->patterns == nullptr) return false;
  for (int p = 0; p < song->pattern_count; ++p) {
    if (!allocate_pattern(song->patterns[p], song->channel_count)) return false;
    if (p >= file_patterns) continue;
    if (layout.pairs) {
      read_cells(stream, song->patterns[p], song->channel_count, 0, 4);
      read_cells(stream, song->patterns[p], song->channel_count, 4, 4);
    } else {
      read_cells(stream, song->patterns[p], song->channel_count, 0, layout.channels);
    }
  }

  song->instrument_count = mod_sample_count;
  song->instruments = static_cast<Instrument*>(calloc(mod_sample_count, sizeof(Instrument)));
  if (song->instruments == nullptr) return false;
  for (int s = 0; s < mod_sample_count; ++s) {
    Instrument& instrument = song->instruments[s];
    std::fill(std::begin(instrument.samples), std::end(instrument.samples), &empty_sample);
    Sample read{};
    read_sample_header(read, header + mod_sample_headers_at + s * mod_sample_header_size);
    // A sample without values is no sample: its notes play nothing.
    if (read.length == 0) continue;
    auto* sample = static_cast<Sample*>(calloc(1, sizeof(Sample)));
    if (sample == nullptr) return false;
    *sample = read;
    instrument.samples[0] = sample;
    instrument.sample_count = 1;
    if (!read_sample_data(*sample, stream)) return false;
    if (sample->length == 0) {  // nothing of it left in the file
      free(sample);
      instrument.samples[0] = &empty_sample;
      instrument.sample_count = 0;
    }
  }
  return true;
}
