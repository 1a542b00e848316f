#include "player/module_format.h"

#include <cstring>

#include "player/channel.h"

static bool has(const uint8_t* bytes, size_t size, size_t offset, const char* text) {
  const size_t length = strlen(text);
  return size >= offset + length && memcmp(bytes + offset, text, length) == 0;
}

static bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

int mod_tag_channels(const uint8_t* tag) {
  static const struct {
    char tag[5];
    int channels;
  } known[] = {{"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"FLT4", 4}, {"N.T.", 4},
               {"FLT8", 8}, {"OCTA", 8}, {"CD81", 8}, {"CD61", 6}};
  for (const auto& k : known) {
    if (memcmp(tag, k.tag, 4) == 0) return k.channels;
  }
  // "1CHN" to "9CHN", and "10CH" to "32CH": the channel count spelled out.
  if (is_digit(tag[0]) && memcmp(tag + 1, "CHN", 3) == 0 && tag[0] != '0') return tag[0] - '0';
  if (is_digit(tag[0]) && is_digit(tag[1]) && memcmp(tag + 2, "CH", 2) == 0) {
    const int channels = (tag[0] - '0') * 10 + (tag[1] - '0');
    if (channels >= 10 && channels <= max_channels) return channels;
  }
  return 0;
}

ModuleFormat module_format_of(const uint8_t* bytes, size_t size) {
  if (has(bytes, size, 0, xm_signature)) return ModuleFormat::xm;
  // The tag first: a MOD's name may begin with anything, a tag at 1080 is rarely chance.
  if (size >= mod_tag_offset + 4 && mod_tag_channels(bytes + mod_tag_offset) > 0) {
    return ModuleFormat::mod;
  }
  if (has(bytes, size, 44, "SCRM")) return ModuleFormat::s3m;
  if (has(bytes, size, 0, "IMPM")) return ModuleFormat::it;
  return ModuleFormat::unknown;
}

const char* module_format_refusal(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::s3m:
      return "is a Scream Tracker 3 module (S3M), which the player does not play: it plays XM "
             "and MOD modules only";
    case ModuleFormat::it:
      return "is an Impulse Tracker module (IT), which the player does not play: it plays XM "
             "and MOD modules only";
    default: return nullptr;
  }
}
