#include "tools/asset-gen/music_notation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tools/asset-gen/music_instruments.h"

namespace music {
namespace {

// Effect numbers as the file stores them.
constexpr uint8_t effect_arpeggio = 0x0;
constexpr uint8_t effect_porta_down = 0x2;
constexpr uint8_t effect_glide = 0x3;
constexpr uint8_t effect_vibrato = 0x4;
constexpr uint8_t effect_panning = 0x8;
constexpr uint8_t effect_volume_slide = 0xA;
constexpr uint8_t effect_extended = 0xE;
constexpr uint8_t effect_multi_retrig = 27;

constexpr uint8_t extended_retrigger = 0x90;
constexpr uint8_t fine_up = 0xA0;
constexpr uint8_t fine_down = 0xB0;
constexpr uint8_t extended_delay = 0xD0;

constexpr uint8_t key_off = 255;
constexpr uint8_t note_c4 = 49;  // cell note values count from 1 (c0)

uint8_t volume_column(int volume) { return static_cast<uint8_t>(0x10 + volume); }

struct Effect {
  uint8_t type = 0;
  uint8_t param = 0;

  bool present() const { return type != 0 || param != 0; }
};

[[noreturn]] void score_error(const char* where, int row, std::string_view what,
                              std::string_view near) {
  std::fprintf(stderr, "asset-gen: score error in %s at row %d: %.*s (at '%.*s')\n", where, row,
               static_cast<int>(what.size()), what.data(), static_cast<int>(near.size()),
               near.data());
  std::abort();
}

PatternCell& cell(XmPatternSpec& pattern, int row, int channel) {
  return xm_cell(pattern, channel_count, row, channel);
}

// ---- Drum grids ----------------------------------------------------------------------

struct DrumHit {
  char symbol;
  uint8_t instrument;
  uint8_t note;
  uint8_t volume;  // 0: the sample's own
  Effect effect;
};

constexpr DrumHit drum_kit[] = {
    {'K', kick, note_c4, 0, {}},
    {'k', kick, note_c4, 36, {}},
    {'S', snare, note_c4, 0, {}},
    {'s', snare, note_c4, 16, {}},
    {'R', snare, note_c4, 0, {effect_extended, extended_retrigger | 3}},
    {'Z', snare, note_c4, 0, {effect_extended, extended_retrigger | 2}},
    {'L', kick, note_c4 + 9, 0, {}},
    {'M', kick, note_c4 + 14, 0, {}},
    {'T', kick, note_c4 + 19, 0, {}},
    {'H', closed_hat, note_c4, 0, {}},
    {'h', closed_hat, note_c4, 24, {}},
    {'j', closed_hat, note_c4, 24, {effect_extended, extended_delay | 3}},
    {'o', open_hat, note_c4, 0, {}},
    {'C', crash, note_c4, 0, {}},
    {'c', clap, note_c4, 0, {}},
    {'x', silence, note_c4, 0, {}},
};

// ---- Note lines ------------------------------------------------------------------------

struct NamedInstrument {
  std::string_view name;
  uint8_t number;
};

constexpr NamedInstrument instrument_names[] = {
    {"kick", kick},         {"snare", snare}, {"closed_hat", closed_hat},
    {"open_hat", open_hat}, {"crash", crash}, {"bass", bass},
    {"lead", lead},         {"pad", pad},     {"pluck", pluck},
    {"arp", arp},           {"bell", bell},   {"clap", clap},
    {"silence", silence},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a token from its start, one piece at a time; `at` is the next character.
struct Reader {
  std::string_view token;
  size_t at = 0;

  bool done() const { return at >= token.size(); }
  char peek() const { return done() ? '\0' : token[at]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at;
    return true;
  }
  // A decimal number of up to `digits` digits; -1 when there is none.
  int number(int digits) {
    int value = -1;
    for (int i = 0; i < digits && is_digit(peek()); ++i) {
      value = (value < 0 ? 0 : value * 10) + token[at++] - '0';
    }
    return value;
  }
  // Exactly two lowercase hex digits; -1 when they are not there.
  int hex_byte() {
    if (at + 2 > token.size()) return -1;
    const int high = hex_value(token[at]);
    const int low = hex_value(token[at + 1]);
    if (high < 0 || low < 0) return -1;
    at += 2;
    return high * 16 + low;
  }
};

// The note's cell value 1..96, or 0 when the token does not start with a note name.
uint8_t read_note(Reader& in) {
  constexpr int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  const char letter = in.peek();
  if (letter < 'a' || letter > 'g') return 0;
  ++in.at;
  int semitone = semitones[letter - 'a'];
  if (in.take('#')) {
    ++semitone;
  } else if (in.peek() == 'b' && in.at + 1 < in.token.size() && is_digit(in.token[in.at + 1])) {
    ++in.at;
    --semitone;
  }
  const int octave = in.number(1);
  if (octave < 0) return 0;
  const int index = octave * 12 + semitone;
  return index >= 0 && index < 96 ? static_cast<uint8_t>(index + 1) : 0;
}

// What a token asks of its first row and of the rows it holds after that.
struct Token {
  enum Kind { note, rest, release } kind = rest;
  uint8_t note_value = 0;
  int rows = 0;  // 0: as the previous token
  int volume = -1;
  bool glide = false;
  Effect first;  // on the first row only
  Effect held;   // on the following rows; an arpeggio or multi retrig also on the first
  bool held_on_first = false;
};

void set_once(Effect& slot, Effect effect, const char* where, int row, std::string_view token) {
  if (slot.present()) score_error(where, row, "two effects for the same rows", token);
  slot = effect;
}

Token read_token(std::string_view text, const char* where, int row) {
  Reader in{text};
  Token token;
  if (in.take('-')) {
    token.kind = Token::rest;
  } else if (in.take('^')) {
    token.kind = Token::release;
  } else {
    token.kind = Token::note;
    token.note_value = read_note(in);
    if (token.note_value == 0) score_error(where, row, "not a note", text);
    if (in.take('m')) {
      token.held = {effect_arpeggio, 0x37};
      token.held_on_first = true;
    } else if (in.take('M')) {
      token.held = {effect_arpeggio, 0x47};
      token.held_on_first = true;
    }
  }
  if (in.take(':')) {
    token.rows = in.number(2);
    if (token.rows <= 0) score_error(where, row, "a length needs rows", text);
  }
  while (!in.done()) {
    const char mod = in.token[in.at++];
    const bool twice = in.peek() == mod && in.take(mod);
    switch (mod) {
      case '~':
        set_once(token.held, {effect_vibrato, static_cast<uint8_t>(twice ? 0x44 : 0x42)}, where,
                 row, text);
        break;
      case '/':
        set_once(token.first, {effect_glide, static_cast<uint8_t>(twice ? 0x03 : 0x08)}, where, row,
                 text);
        token.glide = true;
        break;
      case '>':
        set_once(token.held,
                 twice ? Effect{effect_volume_slide, 0x01} : Effect{effect_extended, fine_down | 1},
                 where, row, text);
        break;
      case '<':
        set_once(token.held,
                 twice ? Effect{effect_volume_slide, 0x10} : Effect{effect_extended, fine_up | 1},
                 where, row, text);
        break;
      case 'v':
        token.volume = in.number(2);
        if (token.volume < 0 || token.volume > 64) score_error(where, row, "volume 0..64", text);
        break;
      case 'd': {
        const int ticks = in.number(1);
        if (ticks <= 0) score_error(where, row, "a delay of 1..9 ticks", text);
        set_once(token.first, {effect_extended, static_cast<uint8_t>(extended_delay | ticks)},
                 where, row, text);
        break;
      }
      case 'w':
      case 'A':
      case 'R': {
        const int param = in.hex_byte();
        if (param < 0) score_error(where, row, "two hex digits expected", text);
        const auto value = static_cast<uint8_t>(param);
        if (mod == 'w') {
          set_once(token.held, {effect_porta_down, value}, where, row, text);
        } else {
          set_once(token.held, {mod == 'A' ? effect_arpeggio : effect_multi_retrig, value}, where,
                   row, text);
          token.held_on_first = true;
        }
        break;
      }
      default: score_error(where, row, "unknown sign", text);
    }
    if (twice && mod != '~' && mod != '/' && mod != '<' && mod != '>') {
      score_error(where, row, "a sign that cannot be doubled", text);
    }
  }
  if (token.kind != Token::note && (token.first.present() || token.volume >= 0)) {
    score_error(where, row, "only a note can have a first-row effect or a volume", text);
  }
  return token;
}

}  // namespace

void write_drums(XmPatternSpec& pattern, int channel, std::string_view grid, const char* where) {
  int row = 0;
  for (size_t i = 0; i < grid.size(); ++i) {
    const char symbol = grid[i];
    if (symbol == ' ' || symbol == '|') continue;
    if (row >= rows_per_pattern) {
      score_error(where, row, "more rows than a pattern has", grid.substr(i));
    }
    PatternCell& out = cell(pattern, row, channel);
    ++row;
    if (symbol == '.') continue;
    if (symbol >= '1' && symbol <= '9') {
      // A snare roll at a volume that the digit gives: three hits in the row.
      out = {note_c4, snare, volume_column((symbol - '0') * 7 + 1), effect_extended,
             static_cast<uint8_t>(extended_retrigger | 2)};
      continue;
    }
    const DrumHit* hit = nullptr;
    for (const DrumHit& h : drum_kit) {
      if (h.symbol == symbol) hit = &h;
    }
    if (hit == nullptr) score_error(where, row - 1, "not a drum", grid.substr(i, 1));
    out = {hit->note, hit->instrument, hit->volume == 0 ? uint8_t{0} : volume_column(hit->volume),
           hit->effect.type, hit->effect.param};
  }
  if (row != rows_per_pattern) score_error(where, row, "the grid does not fill the pattern", grid);
}

void write_notes(XmPatternSpec& pattern, int channel, std::string_view line, const char* where) {
  int row = 0;
  int rows = rows_per_beat;
  uint8_t instrument = 0;
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string_view text = line.substr(at, end - at);
    at = end;
    if (text == "|") {
      if (row % rows_per_beat != 0) score_error(where, row, "a bar line between beats", text);
      continue;
    }
    if (text[0] == '@') {
      instrument = 0;
      for (const NamedInstrument& named : instrument_names) {
        if (named.name == text.substr(1)) instrument = named.number;
      }
      if (instrument == 0) score_error(where, row, "no such instrument", text);
      continue;
    }
    const Token token = read_token(text, where, row);
    if (token.rows > 0) rows = token.rows;
    if (row + rows > rows_per_pattern) score_error(where, row, "past the end of the pattern", text);

    PatternCell& first = cell(pattern, row, channel);
    if (token.kind == Token::note) {
      if (instrument == 0) score_error(where, row, "a note before any @instrument", text);
      first.note = token.note_value;
      // A glide keeps the sounding note's instrument settings: no instrument, no reset.
      first.instrument = token.glide ? uint8_t{0} : instrument;
      if (token.volume >= 0) first.volume = volume_column(token.volume);
    } else if (token.kind == Token::release) {
      first.note = key_off;
    }
    Effect first_effect = token.first;
    if (!first_effect.present() && token.held_on_first) first_effect = token.held;
    first.effect = first_effect.type;
    first.effect_param = first_effect.param;
    for (int r = 1; r < rows; ++r) {
      PatternCell& held = cell(pattern, row + r, channel);
      held.effect = token.held.type;
      held.effect_param = token.held.param;
    }
    if (token.kind == Token::rest && token.held.present()) {
      first.effect = token.held.type;
      first.effect_param = token.held.param;
    }
    row += rows;
  }
  if (row != rows_per_pattern) {
    score_error(where, row, "the line does not fill the pattern's 64 rows", line.substr(0, 24));
  }
}

void write_echo(XmPatternSpec& pattern, int from, int to, int first_row, int delay,
                uint8_t volume) {
  bool left = true;
  for (int row = first_row; row + delay < rows_per_pattern; ++row) {
    const PatternCell source = cell(pattern, row, from);
    PatternCell& echo = cell(pattern, row + delay, to);
    if (echo.note != 0 || echo.instrument != 0 || echo.effect != 0 || echo.effect_param != 0) {
      score_error("an echo", row + delay, "the echo's channel is not free here", "");
    }
    echo = source;
    echo.volume = 0;
    if (source.instrument != 0) {
      echo.volume = volume_column(volume);
      if (source.effect == 0 && source.effect_param == 0) {
        echo.effect = effect_panning;
        echo.effect_param = left ? 0x50 : 0xB0;
        left = !left;
      }
    }
  }
}

}  // namespace music
