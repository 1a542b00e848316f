#include "player/memory_stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t stream_size = 130;

// Byte i holds i, so a byte read tells where it came from.
std::vector<uint8_t> numbered_bytes() {
  std::vector<uint8_t> bytes(stream_size);
  for (int32_t i = 0; i < stream_size; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

TEST(MemoryStream, ReadCopiesWhatIsLeftThenNothing) {
  const std::vector<uint8_t> bytes = numbered_bytes();
  const MemoryStream from{stream_size, 0, bytes.data()};
  StreamHandle stream = memory_stream_open(&from);
  ASSERT_NE(stream, nullptr);
  memory_stream_seek(stream, 100, seek_set);

  uint8_t destination[100];
  memset(destination, 0xEE, sizeof destination);
  EXPECT_EQ(memory_stream_read(destination, 100, stream), 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(destination[i], 100 + i) << i;
  for (int i = 30; i < 100; ++i) EXPECT_EQ(destination[i], 0xEE) << i;
  EXPECT_EQ(memory_stream_tell(stream), stream_size);

  memset(destination, 0xEE, sizeof destination);
  EXPECT_EQ(memory_stream_read(destination, 100, stream), 0);
  EXPECT_EQ(destination[0], 0xEE);
  EXPECT_EQ(memory_stream_tell(stream), stream_size);
  memory_stream_close(stream);
}

TEST(MemoryStream, ReadCount) {
  struct Case {
    int32_t position;
    int32_t count;
    int32_t copied;
  };
  const Case cases[] = {
      {0, 10, 10}, {120, 10, 10}, {125, 6, 5}, {129, 1, 1},
      {130, 1, 0}, {0, 0, 0},     {5, -4, 0},  {0, INT32_MAX, stream_size},
  };
  const std::vector<uint8_t> bytes = numbered_bytes();
  const MemoryStream from{stream_size, 0, bytes.data()};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " count " << c.count);
    StreamHandle stream = memory_stream_open(&from);
    memory_stream_seek(stream, c.position, seek_set);
    std::vector<uint8_t> destination(stream_size + 1, 0xEE);
    EXPECT_EQ(memory_stream_read(destination.data(), c.count, stream), c.copied);
    EXPECT_EQ(memory_stream_tell(stream), c.position + c.copied);
    for (int32_t i = 0; i < c.copied; ++i) EXPECT_EQ(destination[i], c.position + i);
    EXPECT_EQ(destination[c.copied], 0xEE);
    memory_stream_close(stream);
  }
}

TEST(MemoryStream, SeekKeepsThePositionWithinTheStream) {
  struct Case {
    int32_t offset;
    uint8_t whence;
    int32_t position;  // from a position of 40
  };
  const Case cases[] = {
      {5, seek_set, 5},
      {5, seek_cur, 45},
      {-5, seek_cur, 35},
      {-10, seek_end, 120},
      {0, seek_end, 130},
      {10, seek_end, 130},  // above the size
      {131, seek_set, 130},
      {91, seek_cur, 130},
      {INT32_MAX, seek_cur, 130},  // no overflow of position + offset
      {-1, seek_set, 0},           // below 0 clamps to the first byte
      {-41, seek_cur, 0},
      {-131, seek_end, 0},
      {INT32_MIN, seek_cur, 0},
      {INT32_MIN, seek_end, 0},
      {3, 7, 40},  // unknown whence: no move
      {-100, 3, 40},
      {100, 255, 40},
  };
  const std::vector<uint8_t> bytes = numbered_bytes();
  const MemoryStream from{stream_size, 0, bytes.data()};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " whence " << int{c.whence});
    StreamHandle stream = memory_stream_open(&from);
    memory_stream_seek(stream, 40, seek_set);
    EXPECT_EQ(memory_stream_seek(stream, c.offset, c.whence), stream);
    EXPECT_EQ(memory_stream_tell(stream), c.position);
    // The next read starts where tell says.
    uint8_t byte = 0xEE;
    EXPECT_EQ(memory_stream_read(&byte, 1, stream), c.position < stream_size ? 1 : 0);
    EXPECT_EQ(byte, c.position < stream_size ? c.position : 0xEE);
    memory_stream_close(stream);
  }
}

TEST(MemoryStream, OpenTakesSizeAndBaseButNotThePosition) {
  auto bytes = std::make_unique<std::vector<uint8_t>>(numbered_bytes());
  MemoryStream from{stream_size, 77, bytes->data()};
  auto* stream = static_cast<MemoryStream*>(memory_stream_open(&from));
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(stream, &from);
  EXPECT_EQ(stream->size, stream_size);
  EXPECT_EQ(stream->position, 0);
  EXPECT_EQ(stream->base, bytes->data());
  EXPECT_EQ(from.position, 77);

  // Streams opened from one template move independently.
  StreamHandle second = memory_stream_open(&from);
  memory_stream_seek(second, 50, seek_set);
  uint8_t byte = 0;
  memory_stream_read(&byte, 1, stream);
  EXPECT_EQ(byte, 0);
  memory_stream_read(&byte, 1, second);
  EXPECT_EQ(byte, 50);
  memory_stream_close(second);

  // Closing leaves the bytes to their owner.
  memory_stream_close(stream);
  EXPECT_EQ((*bytes)[129], 129);
}

TEST(MemoryStream, NegativeTemplateSizeOpensAnEmptyStream) {
  const std::vector<uint8_t> bytes = numbered_bytes();
  const MemoryStream from{-5, 0, bytes.data() + 10};
  StreamHandle stream = memory_stream_open(&from);
  uint8_t destination[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(memory_stream_read(destination, 4, stream), 0);
  EXPECT_EQ(destination[0], 0xEE);
  memory_stream_seek(stream, -3, seek_end);
  EXPECT_EQ(memory_stream_tell(stream), 0);
  memory_stream_close(stream);
}

TEST(MemoryStream, InstallFillsEveryOperation) {
  const StreamOps saved = stream_ops;
  stream_ops = StreamOps{};
  memory_stream_install();
  EXPECT_EQ(stream_ops.open, &memory_stream_open);
  EXPECT_EQ(stream_ops.close, &memory_stream_close);
  EXPECT_EQ(stream_ops.read, &memory_stream_read);
  EXPECT_EQ(stream_ops.seek, &memory_stream_seek);
  EXPECT_EQ(stream_ops.tell, &memory_stream_tell);
  stream_ops = saved;
}

}  // namespace
