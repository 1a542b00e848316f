// Reading through a table of stream operations, and the stream over bytes in memory.
#pragma once

#include <cstdint>

struct MemoryStream {
  int32_t size;         // bytes in the stream
  int32_t position;     // next byte to read, 0..size
  const uint8_t* base;  // not owned
};

using StreamHandle = void*;

struct StreamOps {
  StreamHandle (*open)(const void* stream_template);
  void (*close)(StreamHandle stream);
  int32_t (*read)(void* destination, int32_t count, StreamHandle stream);
  StreamHandle (*seek)(StreamHandle stream, int32_t offset, uint8_t whence);
  int32_t (*tell)(StreamHandle stream);
};

inline constexpr uint8_t seek_set = 0;
inline constexpr uint8_t seek_cur = 1;
inline constexpr uint8_t seek_end = 2;

// All reading goes through this table; empty until memory_stream_install fills it.
extern StreamOps stream_ops;

void memory_stream_install();

// Opens a stream over the template's size and base (its position is ignored).
StreamHandle memory_stream_open(const void* stream_template);
void memory_stream_close(StreamHandle stream);
// Copies up to count bytes; returns how many were copied (0 at the end).
int32_t memory_stream_read(void* destination, int32_t count, StreamHandle stream);
// The position ends within 0..size whatever the offset; an unknown whence changes nothing.
StreamHandle memory_stream_seek(StreamHandle stream, int32_t offset, uint8_t whence);
int32_t memory_stream_tell(StreamHandle stream);
