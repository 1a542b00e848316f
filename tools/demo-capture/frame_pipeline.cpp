#include "tools/demo-capture/frame_pipeline.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Two frames between the drawing thread and the writer: one read back while the other is
// turned and written.
struct Handoff {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint8_t> frames[2];  // as GL gives them, bottom row first
  bool full[2] = {false, false};
  bool finished = false;  // no frame comes after the full ones
  bool failed = false;
  int error = 0;
};

void writer_run(Handoff& handoff, const FramePipelineJob& job) {
  const size_t row_bytes = static_cast<size_t>(job.width) * 3;
  const size_t height = static_cast<size_t>(job.height);
  std::vector<uint8_t> turned(row_bytes * height);
  for (int slot = 0;; slot ^= 1) {
    {
      std::unique_lock<std::mutex> lock(handoff.mutex);
      handoff.changed.wait(lock, [&] { return handoff.full[slot] || handoff.finished; });
      if (!handoff.full[slot]) return;
    }
    // After a failure the frames still in flight are let go unwritten.
    bool failed = false;
    int error = 0;
    if (!handoff.failed) {
      const uint8_t* rows = handoff.frames[slot].data();
      for (size_t row = 0; row < height; ++row) {
        std::memcpy(&turned[row * row_bytes], rows + (height - 1 - row) * row_bytes, row_bytes);
      }
      failed = !job.write(turned.data(), turned.size());
      error = errno;
    }
    std::lock_guard<std::mutex> lock(handoff.mutex);
    if (failed) {
      handoff.failed = true;
      handoff.error = error;
    }
    handoff.full[slot] = false;
    handoff.changed.notify_all();
  }
}

}  // namespace

bool frame_pipeline_run(const FramePipelineJob& job) {
  const size_t frame_bytes = static_cast<size_t>(job.width) * 3 * static_cast<size_t>(job.height);
  Handoff handoff;
  for (std::vector<uint8_t>& frame : handoff.frames) frame.resize(frame_bytes);
  std::thread writer(writer_run, std::ref(handoff), std::cref(job));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int64_t i = 0; i < job.frame_count; ++i) {
    const int slot = static_cast<int>(i % 2);
    job.draw(i);
    {
      std::unique_lock<std::mutex> lock(handoff.mutex);
      handoff.changed.wait(lock, [&] { return !handoff.full[slot]; });
      if (handoff.failed) break;
    }
    glReadPixels(0, 0, job.width, job.height, GL_RGB, GL_UNSIGNED_BYTE,
                 handoff.frames[slot].data());
    if (job.drawn) job.drawn(i);
    std::lock_guard<std::mutex> lock(handoff.mutex);
    handoff.full[slot] = true;
    handoff.changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(handoff.mutex);
    handoff.finished = true;
    handoff.changed.notify_all();
  }
  writer.join();
  if (handoff.failed) {
    errno = handoff.error;
    return false;
  }
  return true;
}
