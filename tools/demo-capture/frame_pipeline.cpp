#include "tools/demo-capture/frame_pipeline.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct BufferCalls {
  PFNGLGENBUFFERSPROC gen;
  PFNGLBINDBUFFERPROC bind;
  PFNGLBUFFERDATAPROC data;
  PFNGLMAPBUFFERPROC map;
  PFNGLUNMAPBUFFERPROC unmap;
  PFNGLDELETEBUFFERSPROC remove;
};

bool buffer_calls_find(BufferCalls& calls, GlProcLookup lookup) {
  calls.gen = reinterpret_cast<PFNGLGENBUFFERSPROC>(lookup("glGenBuffers"));
  calls.bind = reinterpret_cast<PFNGLBINDBUFFERPROC>(lookup("glBindBuffer"));
  calls.data = reinterpret_cast<PFNGLBUFFERDATAPROC>(lookup("glBufferData"));
  calls.map = reinterpret_cast<PFNGLMAPBUFFERPROC>(lookup("glMapBuffer"));
  calls.unmap = reinterpret_cast<PFNGLUNMAPBUFFERPROC>(lookup("glUnmapBuffer"));
  calls.remove = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(lookup("glDeleteBuffers"));
  return calls.gen != nullptr && calls.bind != nullptr && calls.data != nullptr &&
         calls.map != nullptr && calls.unmap != nullptr && calls.remove != nullptr;
}

// Two frame buffers between the drawing thread and the writer: one filled while the other
// is written.
struct Handoff {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint8_t> frames[2];
  bool full[2] = {false, false};
  bool finished = false;  // no frame comes after the full ones
  bool failed = false;
  int error = 0;
};

void writer_run(Handoff& handoff, const FramePipelineJob& job) {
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
      const std::vector<uint8_t>& frame = handoff.frames[slot];
      failed = !job.write(frame.data(), frame.size());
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

bool frame_pipeline_run(const FramePipelineJob& job, GlProcLookup lookup) {
  BufferCalls gl{};
  if (!buffer_calls_find(gl, lookup)) {
    errno = 0;
    return false;
  }
  const size_t row_bytes = static_cast<size_t>(job.width) * 3;
  const size_t height = static_cast<size_t>(job.height);
  const size_t frame_bytes = row_bytes * height;
  GLuint pixel_buffers[2] = {0, 0};
  gl.gen(2, pixel_buffers);
  for (GLuint buffer : pixel_buffers) {
    gl.bind(GL_PIXEL_PACK_BUFFER, buffer);
    gl.data(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(frame_bytes), nullptr, GL_STREAM_READ);
  }
  gl.bind(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);

  Handoff handoff;
  for (std::vector<uint8_t>& frame : handoff.frames) frame.resize(frame_bytes);
  std::thread writer(writer_run, std::ref(handoff), std::cref(job));

  // Hands frame i, read back into its pixel buffer, to the writer, turned top row first.
  const auto hand_over = [&](int64_t i) {
    const int slot = static_cast<int>(i % 2);
    {
      std::unique_lock<std::mutex> lock(handoff.mutex);
      handoff.changed.wait(lock, [&] { return !handoff.full[slot]; });
      if (handoff.failed) return false;
    }
    gl.bind(GL_PIXEL_PACK_BUFFER, pixel_buffers[slot]);
    const auto* rows = static_cast<const uint8_t*>(gl.map(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    uint8_t* frame = handoff.frames[slot].data();
    if (rows != nullptr) {
      // GL's rows run bottom-up.
      for (size_t row = 0; row < height; ++row) {
        std::memcpy(frame + row * row_bytes, rows + (height - 1 - row) * row_bytes, row_bytes);
      }
      gl.unmap(GL_PIXEL_PACK_BUFFER);
    }
    gl.bind(GL_PIXEL_PACK_BUFFER, 0);
    std::lock_guard<std::mutex> lock(handoff.mutex);
    if (rows == nullptr) {
      // A frame that cannot be read is a failed capture, not a black frame.
      handoff.failed = true;
      handoff.error = EIO;
      return false;
    }
    handoff.full[slot] = true;
    handoff.changed.notify_all();
    return true;
  };

  bool going = true;
  for (int64_t i = 0; going && i < job.frame_count; ++i) {
    job.draw(i);
    // Into the frame's pixel buffer: the call returns before the copy is done.
    gl.bind(GL_PIXEL_PACK_BUFFER, pixel_buffers[i % 2]);
    glReadPixels(0, 0, job.width, job.height, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    gl.bind(GL_PIXEL_PACK_BUFFER, 0);
    if (job.drawn) job.drawn(i);
    if (i > 0) going = hand_over(i - 1);
  }
  if (going && job.frame_count > 0) hand_over(job.frame_count - 1);

  {
    std::lock_guard<std::mutex> lock(handoff.mutex);
    handoff.finished = true;
    handoff.changed.notify_all();
  }
  writer.join();
  gl.remove(2, pixel_buffers);
  if (handoff.failed) {
    errno = handoff.error;
    return false;
  }
  return true;
}
