#include "player/memory_stream.h"

#include <cstdlib>
#include <cstring>

StreamOps stream_ops;

void memory_stream_install() {
  stream_ops.open = memory_stream_open;
  stream_ops.close = memory_stream_close;
  stream_ops.read = memory_stream_read;
  stream_ops.seek = memory_stream_seek;
  stream_ops.tell = memory_stream_tell;
}

StreamHandle memory_stream_open(const void* stream_template) {
  const auto* from = static_cast<const MemoryStream*>(stream_template);
  auto* stream = static_cast<MemoryStream*>(calloc(1, sizeof(MemoryStream)));
  if (stream == nullptr) return nullptr;
  // A negative size would let reads run before base.
  stream->size = from->size > 0 ? from->size : 0;
  stream->base = from->base;
  stream->position = 0;
  return stream;
}

void memory_stream_close(StreamHandle stream) { free(stream); }

int32_t memory_stream_read(void* destination, int32_t count, StreamHandle handle) {
  auto* stream = static_cast<MemoryStream*>(handle);
  const int32_t left = stream->size - stream->position;
  if (count <= 0 || left <= 0) return 0;
  if (count > left) count = left;
  memcpy(destination, stream->base + stream->position, static_cast<size_t>(count));
  stream->position += count;
  return count;
}

StreamHandle memory_stream_seek(StreamHandle handle, int32_t offset, uint8_t whence) {
  auto* stream = static_cast<MemoryStream*>(handle);
  int64_t position;
  switch (whence) {
    case seek_set: position = offset; break;
    case seek_cur: position = int64_t{stream->position} + offset; break;
    case seek_end: position = int64_t{stream->size} + offset; break;
    default: return stream;
  }
  // Clamped at 0 as well as at size, so no later read starts before base.
  if (position < 0) position = 0;
  if (position > stream->size) position = stream->size;
  stream->position = static_cast<int32_t>(position);
  return stream;
}

int32_t memory_stream_tell(StreamHandle stream) {
  return static_cast<MemoryStream*>(stream)->position;
}
