#include "tools/common/sound_format.h"

#include <strings.h>

#include <cstring>

namespace {

struct Named {
  const char* name;
  SoundFormat format;
};
constexpr Named formats[] = {{"wav", SoundFormat::wav},    {"flac", SoundFormat::flac},
                             {"ogg", SoundFormat::vorbis}, {"oga", SoundFormat::vorbis},
                             {"opus", SoundFormat::opus},  {"mp3", SoundFormat::mp3}};

}  // namespace

const char sound_format_names[] = "wav, flac, ogg, opus, mp3";

bool sound_format_named(const char* text, SoundFormat& format) {
  for (const Named& f : formats) {
    if (strcasecmp(text, f.name) == 0) {
      format = f.format;
      return true;
    }
  }
  return false;
}

bool sound_format_of_output(const char* name, SoundFormat& format) {
  const char* slash = strrchr(name, '/');
  const char* base = slash != nullptr ? slash + 1 : name;
  const char* dot = strrchr(base, '.');
  // A leading dot makes a hidden name, not an extension.
  if (dot == nullptr || dot == base) {
    format = SoundFormat::wav;
    return true;
  }
  return sound_format_named(dot + 1, format);
}

const char* sound_format_name(SoundFormat format) {
  for (const Named& f : formats) {
    if (f.format == format) return f.name;
  }
  return "?";
}

bool sound_format_lossy(SoundFormat format) {
  return format == SoundFormat::vorbis || format == SoundFormat::opus || format == SoundFormat::mp3;
}

bool sample_bits_named(const char* text, SampleBits& bits) {
  if (strcmp(text, "16") == 0) {
    bits = SampleBits::int16;
  } else if (strcmp(text, "24") == 0) {
    bits = SampleBits::int24;
  } else if (strcmp(text, "float") == 0) {
    bits = SampleBits::float32;
  } else {
    return false;
  }
  return true;
}

int sample_bytes(SampleBits bits) {
  switch (bits) {
    case SampleBits::int24: return 3;
    case SampleBits::float32: return 4;
    case SampleBits::int16: break;
  }
  return 2;
}

bool sample_bits_allowed(SoundFormat format, SampleBits bits) {
  return bits == SampleBits::int16 || format == SoundFormat::wav ||
         (bits == SampleBits::int24 && format == SoundFormat::flac);
}
