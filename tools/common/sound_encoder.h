// Encodes the tools' 16-bit sound (stereo, or one channel) to FLAC, Ogg Vorbis, Opus or MP3 through
// libsndfile, into an output opened by output_open, so that every rule of the output files holds
// for these formats as for WAV. An output that cannot be rewound (a FIFO, a device, standard
// output) gets the finished file: the encoder, which seeks back to complete its headers, writes
// first into a scratch file of the tool's own under $TMPDIR (or /tmp), removed afterwards and
// on a signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/common/output_file.h"
#include "tools/common/sound_format.h"
#include "tools/common/sound_tags.h"

struct SoundEncoder;

// The quality scale of the lossy formats, smallest to best, and the default: 6 gives about
// 160 kbit/s for Vorbis and 150 kbit/s for Opus on the demo's song (both vary with the
// music), and MP3 at a constant 192 kbit/s.
inline constexpr double sound_quality_max = 10.0;
inline constexpr double sound_quality_default = 6.0;

// Starts encoding frames of 1 or 2 channels at rate into out in the format (any but WAV,
// which the tools write themselves); quality from 0 to sound_quality_max counts for the lossy
// formats. Opus takes 48,000 Hz only: the sound is resampled to it. The tags go into the file's own
// tag block (Vorbis comments for FLAC and Ogg: TITLE, COMMENT, ENCODER; ID3v2 for MP3). Says why as
// "PROGRAM: cannot write 'NAME': WHY" and returns null on failure, out left to the caller.
SoundEncoder* sound_encoder_open(const char* program, SoundFormat format, double quality,
                                 int32_t rate, int channels, SampleBits bits, const SoundTags& tags,
                                 OutputFile& out);

// Encodes interleaved frames of the encoder's channels given as little-endian values, as a WAV
// file holds them: 16-bit, or 3-byte for 24 bits (FLAC only). False with errno set when writing
// failed.
bool sound_encoder_write(SoundEncoder* encoder, const uint8_t* bytes, size_t length);

// Completes the file and hands it to out (copying it there from the scratch file, if any),
// and frees the encoder. False with errno set when that failed; out is then to be discarded.
bool sound_encoder_finish(SoundEncoder* encoder);

// Frees the encoder and removes its scratch file; out is left to the caller.
void sound_encoder_discard(SoundEncoder* encoder);
