#include "tools/demo-capture/capture_plan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/time_line.h"
#include "audio/chunk_render.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "player/sample_rate.h"
#include "tools/common/output_file.h"
#include "tools/demo-capture/frame_clock.h"

namespace {

constexpr const char* program = capture_program;
// The song time reaches the end after about a minute; this only guards against a song
// time that never gets there.
constexpr int64_t max_sound_seconds = int64_t{30} * 60;

}  // namespace

bool plan_capture(Song* song, const TimeLine& line, int32_t fps, int64_t frame_limit, int audio_fd,
                  std::vector<FramePlan>& frames, int64_t& audio_frames, ScopeCapture* scopes) {
  // With scopes every chunk is rendered here, with its taps, from the first: the same sound
  // as the advance fill renders.
  if (!(scopes != nullptr ? audio_prepare_offline(song) : audio_start_offline(song))) {
    fprintf(stderr, "%s: cannot set up the sound rendering\n", program);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(chunk_frames) * pcm_frame_bytes);
  const int64_t max_chunks = max_sound_seconds * sample_rate / chunk_frames;
  int64_t audio_needed = -1;  // known once the last video frame is
  audio_frames = 0;
  int64_t frame = 0;
  for (int64_t chunk = 0; chunk < max_chunks; ++chunk) {
    // The first chunk_count chunks are in the buffer already; each later one goes into the
    // slot the device has just left, as the render thread renders it.
    if (scopes != nullptr) {
      scope_capture_before_chunk(*scopes);
      render_chunk_tapped(&scopes->chunk_taps);
    } else if (chunk >= chunk_count) {
      render_chunk();
    }
    const int32_t slot = static_cast<int32_t>(chunk % chunk_count);
    const uint32_t song_time = static_cast<uint32_t>(position_entry_load(position_table[slot]));
    while (audio_needed < 0 && frame_chunk(frame, fps, chunk_frames) == chunk) {
      frames.push_back({chunk, song_time});
      if (scopes != nullptr) scope_capture_add_frame(*scopes);
      ++frame;
      if (time_line_finished(line, song_time) || frame == frame_limit) {
        audio_needed = frames_audio_length(frame, fps);
      }
    }
    int64_t count = chunk_frames;
    if (audio_needed >= 0) count = std::min(count, audio_needed - audio_frames);
    const int16_t* pcm = pcm_buffer + static_cast<size_t>(slot) * chunk_frames * 2;
    for (int64_t i = 0; i < count * 2; ++i) {
      const uint16_t value = static_cast<uint16_t>(pcm[i]);
      bytes[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(value);
      bytes[static_cast<size_t>(i) * 2 + 1] = static_cast<uint8_t>(value >> 8);
    }
    if (!output_write_fd(audio_fd, bytes.data(), static_cast<size_t>(count) * pcm_frame_bytes)) {
      fprintf(stderr, "%s: cannot write the sound: %s\n", program, strerror(errno));
      audio_stop();
      return false;
    }
    audio_frames += count;
    if (audio_needed >= 0 && audio_frames >= audio_needed) {
      audio_stop();
      return true;
    }
  }
  audio_stop();
  fprintf(stderr, "%s: the song time never reached the end of the demo\n", program);
  return false;
}

bool plan_song_time_scopes(Song* song, const TimeLine& line, const std::vector<FramePlan>& frames,
                           ScopeCapture& scopes) {
  if (!audio_prepare_offline(song)) {
    fprintf(stderr, "%s: cannot set up the sound rendering\n", program);
    return false;
  }
  const size_t channels = static_cast<size_t>(scopes.channel_count);
  scopes.values.assign(frames.size() * channels * scope_points, 0);
  scopes.instruments.assign(frames.size() * channels, -1);
  // The frames from the earliest song time on: each chunk serves those it reaches.
  std::vector<size_t> order(frames.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&frames](size_t a, size_t b) {
    return frames[a].song_time_ms < frames[b].song_time_ms;
  });
  const int64_t max_chunks = max_sound_seconds * sample_rate / chunk_frames;
  size_t next = 0;
  for (int64_t chunk = 0; chunk < max_chunks && next < order.size(); ++chunk) {
    scope_capture_before_chunk(scopes);
    render_chunk_tapped(&scopes.chunk_taps);
    const int32_t slot = static_cast<int32_t>(chunk % chunk_count);
    const uint32_t song_time = static_cast<uint32_t>(position_entry_load(position_table[slot]));
    const bool end = time_line_finished(line, song_time);
    for (; next < order.size() && (end || frames[order[next]].song_time_ms <= song_time); ++next) {
      const size_t i = order[next];
      scope_capture_windows(scopes, scopes.values.data() + i * channels * scope_points,
                            scopes.instruments.data() + i * channels);
    }
  }
  audio_stop();
  if (next < order.size()) {
    fprintf(stderr, "%s: the song time never reached the end of the demo\n", program);
    return false;
  }
  return true;
}

int64_t frame_limit_of(const CaptureOptions& options) {
  if (options.seconds <= 0.0) return 0;
  // Frames shown before S seconds; a whole number of frames is not rounded up by the
  // product's last bit.
  const double frames = options.seconds * options.fps;
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(frames - 1e-9)));
}
