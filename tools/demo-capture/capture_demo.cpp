#include "tools/demo-capture/capture_demo.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/common/duration.h"
#include "tools/common/output_file.h"
#include "tools/common/progress.h"
#include "tools/demo-capture/frame_pipeline.h"

namespace {

constexpr const char* program = capture_program;

}  // namespace

bool capture_start(CaptureDemo& demo, int32_t width, int32_t height, const Show* show) {
  demo = CaptureDemo{};
  demo.app.show = show;
  if (const char* problem = offscreen_gl_create(demo.gl, width, height)) {
    fprintf(stderr, "%s: OpenGL cannot start: %s\n", program, problem);
    return false;
  }
  if (const char* problem = demo_load(demo.app, width, height, offscreen_gl_proc_address)) {
    fprintf(stderr, "%s: OpenGL cannot start: %s\n", program, problem);
    return false;
  }
  if (demo.app.song == nullptr) {
    fprintf(stderr, "%s: the demo's module does not load\n", program);
    return false;
  }
  return true;
}

void capture_release(CaptureDemo& demo) {
  demo_unload(demo.app);
  offscreen_gl_destroy(demo.gl);
  demo = CaptureDemo{};
}

ScopeCapture* capture_scopes(CaptureDemo& demo) {
  const ShowLayers* layers = demo.app.show->layers;
  if (layers == nullptr || layers->scopes == scopes_none || demo.app.song == nullptr)
    return nullptr;
  if (demo.scopes.song == nullptr) scope_capture_begin(demo.scopes, demo.app.song);
  return &demo.scopes;
}

bool write_frames(const CaptureDemo& demo, const std::vector<FramePlan>& frames, int fd,
                  const char* destination, const ScopeCapture* scopes) {
  const bool progress = progress_wanted();
  const int64_t total = static_cast<int64_t>(frames.size());
  FramePipelineJob job{};
  job.width = demo.gl.width;
  job.height = demo.gl.height;
  job.frame_count = total;
  job.draw = [&](int64_t i) {
    if (scopes == nullptr) {
      demo_draw(demo.app, frames[i].song_time_ms);
      return;
    }
    const ScopeFrame frame{scope_capture_values(*scopes, i), scope_capture_instruments(*scopes, i),
                           scopes->channel_count};
    demo_draw(demo.app, frames[i].song_time_ms, &frame);
  };
  job.write = [fd](const uint8_t* bytes, size_t length) {
    return output_write_fd(fd, bytes, length);
  };
  if (progress) {
    job.drawn = [&](int64_t i) {
      if (i % 30 != 0 && i + 1 != total) return;
      char detail[96];
      snprintf(detail, sizeof detail, "frame %lld/%lld, song time %s",
               static_cast<long long>(i + 1), static_cast<long long>(total),
               duration_text_ms(frames[i].song_time_ms).c_str());
      progress_show(static_cast<double>(i + 1) / static_cast<double>(total), detail);
    };
  }
  const bool ok = frame_pipeline_run(job);
  if (progress) progress_clear();
  if (!ok) {
    fprintf(stderr, "%s: cannot write the frames to %s: %s\n", program, destination,
            strerror(errno));
  }
  return ok;
}
