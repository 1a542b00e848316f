#include "tools/kit/kit_description.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/layers.h"
#include "app/time_line.h"
#include "tools/common/channel_list.h"
#include "tools/common/cli.h"
#include "tools/common/printable.h"

namespace {

// The largest beat number and millisecond count a line may give: a run of about 12 days.
constexpr int64_t max_beat = 1000000;
constexpr double max_ms = 1.0e9;
// The shortest beat: the song time the frames follow counts whole milliseconds.
constexpr double min_beat_ms = 1.0;
constexpr int32_t max_rows = 256;
// A tempo is read to a millionth of a beat a minute, as whole millionths.
constexpr int64_t bpm_scale = 1000000;
constexpr int32_t bpm_decimals = 6;
constexpr int64_t max_bpm = 60000;  // a beat of 1 ms

bool blank(char c) { return c == ' ' || c == '\t'; }

// The line without its comment: a # that starts the line or follows a blank starts one, and
// \# stands for a # that stays text anywhere. Other backslashes are text.
std::string without_comment(const std::string& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '#') {
      text += '#';
      ++i;
    } else if (line[i] == '#' && (i == 0 || blank(line[i - 1]))) {
      break;
    } else {
      text += line[i];
    }
  }
  return text;
}
// A screen's aspect, and a window's or a display mode's side in pixels.
constexpr int64_t max_aspect = 1000;
constexpr int64_t min_side = 16;
constexpr int64_t max_side = 16384;

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (true) {
    while (at < line.size() && blank(line[at])) ++at;
    if (at == line.size()) return words;
    const size_t start = at;
    while (at < line.size() && !blank(line[at])) ++at;
    words.push_back(line.substr(start, at - start));
  }
}

// A word of the input as a message quotes it.
std::string quoted(const std::string& word) {
  // Appended, not '+' on a literal: g++ 12 at -O3 warns falsely of an overlapping copy there.
  std::string text(1, '\'');
  text += printable(word);
  text += '\'';
  return text;
}

// What follows the key, blanks around it trimmed.
std::string rest_after_key(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  at = line.find_first_of(" \t", at);
  if (at == std::string::npos) return "";
  at = line.find_first_not_of(" \t", at);
  if (at == std::string::npos) return "";
  const size_t end = line.find_last_not_of(" \t\r");
  return line.substr(at, end + 1 - at);
}

bool parse_whole(const std::string& text, int64_t high, int64_t& value) {
  return cli_parse_whole(text.c_str(), 0, high, value);
}

// A plain decimal ("500", "333.5") or a ratio of whole numbers ("1000/3"), in milliseconds
// or, with unit "s", seconds; ms is in milliseconds, at most max_ms. A number too small or too
// large for a double is refused like any other out of range.
bool parse_time(const std::string& text, const std::string& unit, double& ms) {
  const double scale = unit == "ms" ? 1.0 : unit == "s" ? 1000.0 : 0.0;
  if (scale == 0.0) return false;
  const size_t slash = text.find('/');
  double value = 0.0;
  if (slash == std::string::npos) {
    if (!cli_is_plain_decimal(text.c_str())) return false;
    // The form is checked: strtod reads it as the decimal it is, the nearest double. Past the
    // doubles' range it gives infinity, which is past max_ms; below it a tiny value or 0,
    // which the callers' lower bounds refuse.
    value = std::strtod(text.c_str(), nullptr);
  } else {
    int64_t a = 0;
    int64_t b = 0;
    if (!parse_whole(text.substr(0, slash), static_cast<int64_t>(max_ms), a) ||
        !parse_whole(text.substr(slash + 1), static_cast<int64_t>(max_ms), b) || b == 0) {
      return false;
    }
    value = static_cast<double>(a) / static_cast<double>(b);
  }
  ms = value * scale;
  return ms <= max_ms;
}

// A tempo as a plain decimal with at most 6 decimals, in millionths of a beat a minute.
bool parse_bpm(const std::string& text, int64_t& millionths) {
  const size_t point = text.find('.');
  const std::string whole_text = text.substr(0, point);
  const std::string fraction_text = point == std::string::npos ? "" : text.substr(point + 1);
  if (!cli_is_plain_decimal(text.c_str()) || fraction_text.size() > bpm_decimals) return false;
  int64_t whole = 0;
  int64_t fraction = 0;
  if ((!whole_text.empty() && !parse_whole(whole_text, max_bpm, whole)) ||
      (!fraction_text.empty() && !parse_whole(fraction_text, bpm_scale, fraction))) {
    return false;
  }
  for (size_t i = fraction_text.size(); i < bpm_decimals; ++i) fraction *= 10;
  millionths = whole * bpm_scale + fraction;
  return millionths > 0 && millionths <= max_bpm * bpm_scale;
}

bool valid_name(const std::string& name) {
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return !name.empty();
}

struct Parser {
  const std::string& file;
  KitDescription& kit;
  std::string& error;
  int32_t line = 0;
  std::map<std::string, int32_t> seen;  // key: the line it was first on
  std::vector<std::vector<std::string>> range_names;

  bool fail(const std::string& message, int32_t at = -1) {
    const int32_t where = at < 0 ? line : at;
    error = where > 0 ? file + ":" + std::to_string(where) + ": " + message : file + ": " + message;
    return false;
  }

  bool once(const std::string& key) {
    const auto it = seen.find(key);
    if (it != seen.end()) {
      return fail("a second '" + key + "' line (the first is line " + std::to_string(it->second) +
                  ")");
    }
    seen[key] = line;
    return true;
  }

  bool title(const std::string& text) {
    if (!once("title")) return false;
    if (text.empty()) return fail("the title is empty");
    if (text.size() > kit_title_max_bytes) return fail("the title is longer than 200 bytes");
    // The line is UTF-8 already: what printable would escape is a control.
    if (printable(text) != text) {
      return fail("the title holds a control character: " + quoted(text));
    }
    kit.title = text;
    return true;
  }

  bool module(const std::string& text) {
    if (!once("module")) return false;
    if (text.empty()) return fail("'module' needs a file name");
    kit.module = text;
    kit.module_line = line;
    return true;
  }

  bool picture(const std::vector<std::string>& words, const std::string& rest) {
    if (words.size() < 3) return fail("'picture' needs a name and a file: picture NAME FILE");
    if (!valid_name(words[1])) {
      return fail("the picture name " + quoted(words[1]) +
                  " may hold only letters, digits, _ - and .");
    }
    for (const KitPicture& p : kit.pictures) {
      if (p.name == words[1]) {
        return fail("a second picture named " + quoted(words[1]) + " (the first is line " +
                    std::to_string(p.line) + ")");
      }
    }
    if (kit.pictures.size() == kit_max_pictures) {
      return fail("more than " + std::to_string(kit_max_pictures) + " pictures");
    }
    const std::string file_name = rest_after_key(rest);
    kit.pictures.push_back({words[1], file_name, line});
    return true;
  }

  bool beat(const std::vector<std::string>& words) {
    if (!once("beat")) return false;
    kit.beat_line = line;
    if (words.size() == 3 && (words[2] == "ms" || words[2] == "s")) {
      if (!parse_time(words[1], words[2], kit.beat_ms)) {
        return fail("'beat' takes a time as 500 ms, 333.5 ms, 1000/3 ms or 0.5 s, up to " +
                    std::string("1000000000 ms, not ") + quoted(words[1] + " " + words[2]));
      }
      return ms_beat(words[1] + " " + words[2]);
    }
    if (words.size() == 3 && words[2] == "bpm") {
      int64_t millionths = 0;
      if (!parse_bpm(words[1], millionths)) {
        return fail("'beat' takes beats a minute as 120 or 127.5, above 0 and up to 60000, not " +
                    quoted(words[1]));
      }
      // One division of two exact integers: the double nearest to 60,000 / N ms.
      kit.beat_ms = static_cast<double>(60000 * bpm_scale) / static_cast<double>(millionths);
      if (kit.beat_ms > max_ms) {
        return fail("a beat of " + quoted(words[1] + " bpm") + " is longer than 1000000000 ms");
      }
      return ms_beat(words[1] + " bpm");
    }
    if (words.size() == 3 && (words[2] == "rows" || words[2] == "row")) {
      int64_t rows = 0;
      if (!parse_whole(words[1], max_rows, rows)) {
        return fail("'beat' takes rows as a whole number up to 256, not " + quoted(words[1]));
      }
      if (rows == 0) return fail("a beat of 0 rows");
      kit.beat_unit = KitBeat::rows;
      kit.beat_rows = static_cast<int32_t>(rows);
      return true;
    }
    return fail(
        "'beat' takes a length: beat 500 ms, beat 0.5 s, beat 1000/3 ms, beat 120 bpm, beat 1 row "
        "or beat 8 "
        "rows");
  }

  // A beat given in milliseconds or beats a minute; text is how the line gives it.
  bool ms_beat(const std::string& text) {
    if (kit.beat_ms < min_beat_ms) {
      return fail("a beat of " + quoted(text) + " is shorter than 1 ms");
    }
    kit.beat_unit = KitBeat::milliseconds;
    return true;
  }

  bool beats(std::vector<std::string> words) {
    double crossfade_ms = 0.0;
    const auto word = std::find(words.begin(), words.end(), "crossfade");
    if (word != words.end()) {
      if (words.end() - word != 3 || !parse_time(word[1], word[2], crossfade_ms) ||
          !(crossfade_ms > 0.0)) {
        return fail(
            "'crossfade' ends a range with its length: beats 8-15 NAME... crossfade "
            "400 ms (or 0.4 s)");
      }
      if (kit.ranges.empty()) {
        return fail("the first range has no picture before it to cross-fade from");
      }
      words.erase(word, words.end());
    }
    if (words.size() < 3) return fail("'beats' needs a range and pictures: beats 0-15 NAME...");
    const std::string& range = words[1];
    const size_t dash = range.find('-');
    int64_t first = 0;
    int64_t last = 0;
    const std::string first_text = range.substr(0, dash);
    const std::string last_text = dash == std::string::npos ? first_text : range.substr(dash + 1);
    if (!parse_whole(first_text, max_beat, first) ||
        (last_text != "end" && !parse_whole(last_text, max_beat, last))) {
      return fail("'beats' takes a range as 0-15, 16-end or 20, not " + quoted(range));
    }
    if (last_text == "end") last = time_line_open_end;
    if (last < first) return fail("the range " + range + " ends before it starts");
    if (!kit.ranges.empty()) {
      const KitRange& before = kit.ranges.back();
      const std::string before_line = std::to_string(before.line);
      if (before.last_beat == time_line_open_end) {
        return fail("beats " + range + " come after a range that runs to the end (line " +
                    before_line + ")");
      }
      if (first <= before.last_beat) {
        return fail("beats " + range + " overlap or come before the range on line " + before_line +
                    ", which ends at beat " + std::to_string(before.last_beat));
      }
      if (first > before.last_beat + 1) {
        return fail("beats " + range + " leave beats " + std::to_string(before.last_beat + 1) +
                    "-" + std::to_string(first - 1) + " out: ranges follow one another");
      }
    } else if (first != 0) {
      return fail("the first range starts at beat " + std::to_string(first) +
                  ": the time line starts at beat 0");
    }
    kit.ranges.push_back(
        {static_cast<int32_t>(first), static_cast<int32_t>(last), {}, line, crossfade_ms});
    range_names.emplace_back(words.begin() + 2, words.end());
    return true;
  }

  bool flash(const std::vector<std::string>& words) {
    if (!once("flash")) return false;
    kit.flash_line = line;
    if (words.size() == 2 && words[1] == "none") {
      kit.flash = KitFlash::none;
      return true;
    }
    if (words.size() >= 3 && words[1] == "every" && words[2] == "beat") {
      kit.flash = KitFlash::every_beat;
      kit.last_flash_beat = INT32_MAX;
      if (words.size() == 3) return true;
      int64_t beat = 0;
      if (words.size() == 5 && words[3] == "to" && parse_whole(words[4], max_beat, beat)) {
        kit.last_flash_beat = static_cast<int32_t>(beat);
        return true;
      }
    }
    if (words.size() >= 3 && words[1] == "channels") {
      kit.flash = KitFlash::channels;
      // Lists as xm-render's --mute and --solo take them, one or more: "1,3-5", "1 3".
      uint32_t named = 0;
      for (size_t i = 2; i < words.size(); ++i) {
        ChannelList list;
        std::string why;
        if (!channel_list_parse(words[i].c_str(), list, why)) {
          return fail(
              "'flash channels' takes channel numbers from 1 to 32 and ranges such as "
              "1,3-5; " +
              printable(why) + ", in " + quoted(words[i]));
        }
        named |= list.channels;
      }
      for (int32_t c = 0; c < 32; ++c) {
        if ((named & (uint32_t{1} << c)) != 0) kit.flash_channels.push_back(c);
      }
      return true;
    }
    return fail("'flash' takes: flash none, flash every beat [to BEAT], flash channels C...");
  }

  bool end(const std::vector<std::string>& words) {
    if (!once("end")) return false;
    kit.end_line = line;
    if (words.size() == 2 && words[1] == "song") {
      kit.end_at_song_end = true;
      return true;
    }
    if (words.size() == 3 && parse_time(words[1], words[2], kit.end_ms)) return true;
    return fail(
        "'end' takes: end 58000 ms, end 58 s, or end song (the end of the song's first "
        "pass)");
  }

  bool fade(const std::vector<std::string>& words) {
    if (!once("fade")) return false;
    kit.fade_line = line;
    if (words.size() == 3 && parse_time(words[1], words[2], kit.fade_ms)) return true;
    return fail("'fade' takes the fade's length before the end: fade 2000 ms or fade 2 s");
  }

  bool times(const std::vector<std::string>& words) {
    if (!once("times")) return false;
    if (words.size() == 2 && (words[1] == "clock" || words[1] == "song")) {
      kit.song_times = words[1] == "song";
      return true;
    }
    return fail("'times' takes: times clock (the default) or times song");
  }

  bool pictures(const std::vector<std::string>& words) {
    if (!once("pictures")) return false;
    const std::string how = words.size() == 2 ? words[1] : "";
    if (how == "fit" || how == "fill" || how == "stretch") {
      kit.screen.fit = how == "fit" ? picture_fit : how == "fill" ? picture_fill : picture_stretch;
      return true;
    }
    return fail("'pictures' takes how they meet the screen: pictures fit, fill or stretch");
  }

  bool aspect(const std::vector<std::string>& words) {
    if (!once("aspect")) return false;
    const std::string text = words.size() == 2 ? words[1] : "";
    if (text == "any") {
      kit.screen.aspect_width = 0;
      kit.screen.aspect_height = 0;
      return true;
    }
    const size_t colon = text.find(':');
    int64_t w = 0;
    int64_t h = 0;
    if (colon == std::string::npos || !parse_whole(text.substr(0, colon), max_aspect, w) ||
        !parse_whole(text.substr(colon + 1), max_aspect, h) || w == 0 || h == 0) {
      return fail("'aspect' takes the screen's shape as 16:9 or 4:3 (whole numbers from 1 to " +
                  std::to_string(max_aspect) + "), or aspect any");
    }
    kit.screen.aspect_width = static_cast<int32_t>(w);
    kit.screen.aspect_height = static_cast<int32_t>(h);
    return true;
  }

  // window WxH or mode WxH; one of them at most.
  bool display(const std::vector<std::string>& words, int32_t form) {
    if (!once("window or mode")) return false;
    const std::string text = words.size() == 2 ? words[1] : "";
    const size_t x = text.find('x');
    int64_t w = 0;
    int64_t h = 0;
    if (x == std::string::npos || !parse_whole(text.substr(0, x), max_side, w) ||
        !parse_whole(text.substr(x + 1), max_side, h) || w < min_side || h < min_side) {
      return fail("'" + words[0] + "' takes a size as 1280x720 (" + std::to_string(min_side) +
                  " to " + std::to_string(max_side) + " pixels a side)");
    }
    kit.screen.display = form;
    kit.screen.width = static_cast<int32_t>(w);
    kit.screen.height = static_cast<int32_t>(h);
    return true;
  }

  // text FROM-TO UNIT "TEXT" [at PLACE] [size N] [fade N UNIT], from the rest after the key.
  bool text_layer(const std::string& rest) {
    static const char* const form =
        "'text' takes a span, a quoted text and options: text 0-8 s \"Title\" at top size 64 "
        "fade 500 ms";
    if (kit.texts.size() == kit_max_texts) {
      return fail("more than " + std::to_string(kit_max_texts) + " texts");
    }
    KitText t{0.0, 0.0, false, "", text_center, 48.0f, 300.0, line};
    const size_t quote = rest.find('"');
    if (quote == std::string::npos) return fail(std::string(form) + ": no opening quote");
    const std::vector<std::string> span = words_of(rest.substr(0, quote));
    if (span.size() != 2) return fail(form);
    const size_t dash = span[0].find('-');
    const std::string to = dash == std::string::npos ? "" : span[0].substr(dash + 1);
    t.to_end = to == "end";
    if (dash == std::string::npos || !parse_time(span[0].substr(0, dash), span[1], t.start_ms) ||
        (!t.to_end && !parse_time(to, span[1], t.end_ms))) {
      return fail(std::string(form) + ", not a span of " + quoted(span[0] + " " + span[1]));
    }
    if (!t.to_end && !(t.end_ms > t.start_ms)) {
      return fail("the text's span " + quoted(span[0] + " " + span[1]) + " ends before it starts");
    }
    size_t at = quote + 1;
    for (;; ++at) {
      if (at == rest.size()) return fail(std::string(form) + ": no closing quote");
      const char c = rest[at];
      if (c == '"') break;
      if (c != '\\') {
        t.text += c;
        continue;
      }
      const char next = at + 1 < rest.size() ? rest[at + 1] : '\0';
      if (next != '"' && next != '\\' && next != 'n') {
        return fail("in a text, \\ comes before \", \\ or n, not " + quoted(rest.substr(at, 2)));
      }
      t.text += next == 'n' ? '\n' : next;
      ++at;
    }
    if (t.text.empty()) return fail("the text is empty");
    if (t.text.size() > kit_text_max_bytes) {
      return fail("a text of more than " + std::to_string(kit_text_max_bytes) + " bytes");
    }
    for (unsigned char c : t.text) {
      if (c < 0x20 && c != '\n') return fail("a control character in a text");
    }
    const std::vector<std::string> options = words_of(rest.substr(at + 1));
    static const char* const places[] = {"center",    "top",         "bottom",
                                         "left",      "right",       "top-left",
                                         "top-right", "bottom-left", "bottom-right"};
    for (size_t o = 0; o < options.size(); ++o) {
      const std::string& key = options[o];
      const bool has_value = o + 1 < options.size();
      if (key == "at" && has_value) {
        const auto place = std::find(std::begin(places), std::end(places), options[++o]);
        if (place == std::end(places)) {
          return fail(
              "a text stands at center, top, bottom, left, right, top-left, top-right, "
              "bottom-left or bottom-right, not " +
              quoted(options[o]));
        }
        t.place = static_cast<int32_t>(place - std::begin(places));
      } else if (key == "size" && has_value) {
        int64_t size = 0;
        if (!parse_whole(options[++o], 360, size) || size < 8) {
          return fail("a text's size is its line's height, 8 to 360 pixels, not " +
                      quoted(options[o]));
        }
        t.size = static_cast<float>(size);
      } else if (key == "fade" && o + 2 < options.size()) {
        if (!parse_time(options[o + 1], options[o + 2], t.fade_ms)) {
          return fail("a text's fade takes a time: fade 500 ms or fade 0.5 s, not " +
                      quoted(options[o + 1] + " " + options[o + 2]));
        }
        o += 2;
      } else {
        return fail(std::string(form) + ", not " + quoted(key) + (has_value ? "" : " alone"));
      }
    }
    kit.texts.push_back(t);
    return true;
  }

  // below top N% | above bottom N%, at words[w]: the share of the screen the scopes leave.
  bool scope_room(const std::vector<std::string>& words, size_t w, bool& given) {
    const bool top = words[w] == "below";
    const std::string phrase = words[w] + (top ? " top" : " bottom");
    if (w + 2 >= words.size() || words[w] + " " + words[w + 1] != phrase) {
      return fail("'scopes' leaves room for texts as below top 20% or above bottom 10%, not " +
                  quoted(words[w] + (w + 1 < words.size() ? " " + words[w + 1] : "")));
    }
    const std::string& value = words[w + 2];
    int64_t share = 0;
    if (value.size() < 2 || value.back() != '%' ||
        !parse_whole(value.substr(0, value.size() - 1), 90, share)) {
      return fail("'" + phrase +
                  "' takes a share of the screen's height in whole per cent, 0% to 90% (" + phrase +
                  " 20%), not " + quoted(value));
    }
    if (given) return fail("a second '" + phrase + "' in the 'scopes' line");
    given = true;
    (top ? kit.scope_top_clear : kit.scope_bottom_clear) = static_cast<int32_t>(share);
    return true;
  }

  bool scopes(const std::vector<std::string>& words) {
    if (!once("scopes")) return false;
    kit.scopes_line = line;
    kit.scopes = scopes_grid;
    bool below = false;
    bool above = false;
    for (size_t w = 1; w < words.size(); ++w) {
      if (words[w] == "row" || words[w] == "grid") {
        kit.scopes = words[w] == "row" ? scopes_row : scopes_grid;
        continue;
      }
      if (words[w] == "below" || words[w] == "above") {
        if (!scope_room(words, w, words[w] == "below" ? below : above)) return false;
        w += 2;
        continue;
      }
      ChannelList list;
      std::string why;
      if (words[w] != "all" && !channel_list_parse(words[w].c_str(), list, why)) {
        return fail(
            "'scopes' takes the channels (all, the default, or as 1,3-5), grid or row, and "
            "below top N% or above bottom N%; " +
            printable(why) + ", in " + quoted(words[w]));
      }
      kit.scope_channels |= list.channels;
    }
    if (kit.scope_top_clear + kit.scope_bottom_clear > 90) {
      return fail("below top " + std::to_string(kit.scope_top_clear) + "% and above bottom " +
                  std::to_string(kit.scope_bottom_clear) +
                  "% leave the scopes less than 10% of the screen's height");
    }
    return true;
  }

  bool statement(const std::string& line_text) {
    const std::string text = without_comment(line_text);
    const std::vector<std::string> words = words_of(text);
    if (words.empty()) return true;
    const std::string& key = words[0];
    if (key == "title") return title(rest_after_key(text));
    if (key == "module") return module(rest_after_key(text));
    if (key == "picture") return picture(words, rest_after_key(text));
    if (key == "beat") return beat(words);
    if (key == "beats") return beats(words);
    if (key == "flash") return flash(words);
    if (key == "end") return end(words);
    if (key == "fade") return fade(words);
    if (key == "times") return times(words);
    if (key == "pictures") return pictures(words);
    if (key == "aspect") return aspect(words);
    if (key == "window") return display(words, display_window);
    if (key == "mode") return display(words, display_mode);
    if (key == "text") return text_layer(rest_after_key(text));
    if (key == "scopes") return scopes(words);
    if (key == "progress") {
      if (words.size() != 1) return fail("'progress' takes nothing after it");
      kit.progress = true;
      return once("progress");
    }
    return fail("unknown key " + quoted(key) + " (the keys: title, module, picture, beat, beats, " +
                "flash, end, fade, times, pictures, aspect, window, mode, text, scopes, progress)");
  }

  // What needs every line: the names the ranges give, the keys that must be there, and an
  // end after the first beat.
  bool finish() {
    for (size_t r = 0; r < kit.ranges.size(); ++r) {
      for (const std::string& name : range_names[r]) {
        int32_t index = -1;
        for (size_t p = 0; p < kit.pictures.size(); ++p) {
          if (kit.pictures[p].name == name) index = static_cast<int32_t>(p);
        }
        if (index < 0) {
          return fail(
              "the range names the picture " + quoted(name) + ", which no 'picture' line gives",
              kit.ranges[r].line);
        }
        kit.ranges[r].pictures.push_back(index);
      }
    }
    for (const char* key : {"title", "module", "beat", "end"}) {
      if (seen.count(key) == 0) return fail(std::string("no '") + key + "' line", 0);
    }
    if (kit.pictures.empty()) return fail("no 'picture' line", 0);
    if (kit.ranges.empty()) return fail("no 'beats' line: the time line is empty", 0);
    if (!kit.end_at_song_end && kit.beat_unit == KitBeat::milliseconds &&
        kit.end_ms < kit.beat_ms) {
      char text[160];
      snprintf(text, sizeof text,
               "the end at %.3f ms comes before the first beat is over (%.3f ms)", kit.end_ms,
               kit.beat_ms);
      return fail(text, kit.end_line);
    }
    return true;
  }
};

}  // namespace

bool kit_parse(const std::string& text, const std::string& file, KitDescription& description,
               std::string& error) {
  description = KitDescription{};
  Parser parser{file, description, error, 0, {}, {}};
  if (text.size() > kit_description_max_bytes) return parser.fail("larger than 1 MiB", 0);
  // A byte order mark is how some editors start a UTF-8 file: it is not part of the text.
  constexpr std::string_view byte_order_mark = "\xef\xbb\xbf";
  std::istringstream in(text.compare(0, byte_order_mark.size(), byte_order_mark) == 0
                            ? text.substr(byte_order_mark.size())
                            : text);
  std::string line;
  while (std::getline(in, line)) {
    ++parser.line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) return parser.fail("a NUL byte: not a text file");
    const size_t valid = utf8_valid_prefix(line);
    if (valid < line.size()) {
      return parser.fail("not UTF-8 text: byte " + std::to_string(valid + 1) + " of the line is " +
                         printable(line.substr(valid, 1)) + " (save the file as UTF-8)");
    }
    if (!parser.statement(line)) return false;
  }
  return parser.finish();
}
