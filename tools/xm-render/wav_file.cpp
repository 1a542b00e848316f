/*
 * Builds the parts of a WAV file that surround the samples: a fixed header in the caller's buffer
 * and an optional list of text tags. Both write numbers low byte first through the same two
 * helpers. The list's size has to be known when the header is written, as it counts towards the
 * RIFF size.
 */
#include "tools/xm-render/wav_file.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

void put_u32(uint8_t* at, uint32_t value) {
  wav_put_u16(at, value & 0xFFFF);
  wav_put_u16(at + 2, value >> 16);
}

// The position is kept as an index because resize may move the bytes.
void append_chunk_head(std::vector<uint8_t>& bytes, const char* id, size_t size) {
  const size_t at = bytes.size();
  bytes.resize(at + 8);
  memcpy(bytes.data() + at, id, 4);
  put_u32(bytes.data() + at + 4, static_cast<uint32_t>(size));
}

}  // namespace

void wav_put_u16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

std::vector<uint8_t> wav_info_list(const SoundTags& tags) {
  std::vector<uint8_t> list;
  // The size is a placeholder, filled in once the tags are in.
  append_chunk_head(list, "LIST", 0);
  list.insert(list.end(), {'I', 'N', 'F', 'O'});
  for (const auto& [id, text] : {std::pair{"INAM", &tags.title}, std::pair{"ICMT", &tags.comment},
                                 std::pair{"ISFT", &tags.software}}) {
    if (text->empty()) continue;
    // The chunk's size counts the text's NUL; a pad byte keeps the next chunk at an even offset.
    append_chunk_head(list, id, text->size() + 1);
    list.insert(list.end(), text->begin(), text->end());
    list.push_back(0);
    // The pad isn't in the chunk's size: "ab" gives size 3 and takes 4 bytes.
    if (list.size() % 2 != 0) list.push_back(0);
  }
  // 12 bytes are just the list's head and "INFO", so no tag had text.
  if (list.size() == 12) return {};
  put_u32(list.data() + 4, static_cast<uint32_t>(list.size() - 8));
  return list;
}

// The buffer must have room for 44 bytes.
void wav_header(uint8_t* header, uint32_t data_bytes, uint32_t trailer_bytes, int channels,
                uint32_t rate, SampleBits bits) {
  const auto bytes = static_cast<uint32_t>(sample_bytes(bits));
  const uint32_t frame_bytes = bytes * static_cast<uint32_t>(channels);
  memcpy(header, "RIFF", 4);
  // 36 is the 44-byte header less the 8 bytes of "RIFF" and this size.
  put_u32(header + 4, 36 + data_bytes + trailer_bytes);
  memcpy(header + 8, "WAVE", 4);
  memcpy(header + 12, "fmt ", 4);
  put_u32(header + 16, 16);                                       // size of the format block
  wav_put_u16(header + 20, bits == SampleBits::float32 ? 3 : 1);  // IEEE float, or PCM
  wav_put_u16(header + 22, static_cast<uint32_t>(channels));
  put_u32(header + 24, rate);
  // Bytes per second: 44100 frames of 4 bytes give 176400.
  put_u32(header + 28, rate * frame_bytes);
  wav_put_u16(header + 32, frame_bytes);
  wav_put_u16(header + 34, bytes * 8);  // bits per sample
  memcpy(header + 36, "data", 4);
  put_u32(header + 40, data_bytes);
}
