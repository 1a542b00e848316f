// The sound file formats the tools write, chosen by the output's extension or by name.
#pragma once

enum class SoundFormat { wav, flac, vorbis, opus, mp3 };

// The formats by the names --format takes, which are also their extensions: "wav, flac,
// ogg, opus, mp3".
extern const char sound_format_names[];

// The format a name (--format's, or an extension) stands for, in any case.
bool sound_format_named(const char* text, SoundFormat& format);

// What an output name's extension says: true with the format for a known one, true with WAV
// for a name without an extension (standard output, /dev/null, a FIFO called "pipe"),
// false for an extension that names no format.
bool sound_format_of_output(const char* name, SoundFormat& format);

// The name of the format, as sound_format_names gives it.
const char* sound_format_name(SoundFormat format);

// Vorbis, Opus and MP3 take a quality; WAV and FLAC are exact.
bool sound_format_lossy(SoundFormat format);

// The samples of a file: 16-bit (every format), 24-bit (WAV and FLAC) or 32-bit float (WAV).
enum class SampleBits { int16, int24, float32 };

// --bits's names: "16", "24", "float".
bool sample_bits_named(const char* text, SampleBits& bits);

// The bytes of one sample in a WAV file: 2, 3 or 4.
int sample_bytes(SampleBits bits);

// Whether the format holds such samples.
bool sample_bits_allowed(SoundFormat format, SampleBits bits);
