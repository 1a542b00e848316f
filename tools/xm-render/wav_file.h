// xm-render's WAV files: 16- or 24-bit PCM or 32-bit floats, stereo or one channel,, a 44-byte
// header that carries the final sizes (a pipe cannot be rewound to fill them in), the data, then
// the tags as an INFO list. Readers that take the data at byte 44 for the data chunk's length still
// find it there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/common/sound_format.h"
#include "tools/common/sound_tags.h"

inline constexpr size_t wav_header_size = 44;

// Writes value at `at` as little-endian.
void wav_put_u16(uint8_t* at, uint32_t value);

// The INFO list of the tags (INAM the title, ICMT the comment, ISFT the software), each a
// NUL-terminated text; empty when every tag is.
std::vector<uint8_t> wav_info_list(const SoundTags& tags);

// The header of a file of data_bytes of sound in `channels` channels followed by trailer_bytes
// (the INFO list), at rate frames a second, in samples of the bits: PCM, or IEEE float (format 3,
// which readers take without a fact chunk).
void wav_header(uint8_t* header, uint32_t data_bytes, uint32_t trailer_bytes, int channels,
                uint32_t rate, SampleBits bits);
