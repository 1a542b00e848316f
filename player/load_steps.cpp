#include "player/load_steps.h"

#include <algorithm>
#include <climits>

#include "player/song.h"

void load_seek_to(StreamHandle stream, uint64_t offset) {
  stream_ops.seek(stream, static_cast<int32_t>(std::min<uint64_t>(offset, INT32_MAX)), seek_set);
}

void load_skip(StreamHandle stream, int32_t bytes) { stream_ops.seek(stream, bytes, seek_cur); }

int64_t load_bytes_left(StreamHandle stream) {
  const int32_t here = stream_ops.tell(stream);
  load_seek_to(stream, INT32_MAX);
  const int32_t end = stream_ops.tell(stream);
  load_seek_to(stream, static_cast<uint64_t>(here));
  return int64_t{end} - here;
}

void sample_fit_loop(Sample& sample) {
  if (sample.loop_mode != loop_none &&
      uint64_t{sample.loop_start} + sample.loop_length > sample.length) {
    if (sample.loop_start < sample.length) {
      sample.loop_length = sample.length - sample.loop_start;
    } else {
      sample.loop_mode = loop_none;
    }
  }
  if (sample.loop_mode == loop_none || sample.loop_length == 0) {
    sample.loop_mode = loop_none;
    sample.loop_start = 0;
    sample.loop_length = sample.length;
  }
}

void sample_write_seam(Sample& sample) {
  const uint32_t seam = sample.loop_start + sample.loop_length;
  if (sample.loop_mode == loop_forward) sample.data[seam] = sample.data[sample.loop_start];
  if (sample.loop_mode == loop_pingpong) sample.data[seam] = sample.data[seam - 1];
}
