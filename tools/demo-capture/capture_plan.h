// The capture's plan: the sound, rendered as the demo's audio stream renders it, and the
// video frames that go with it.
#pragma once

#include <cstdint>
#include <vector>

#include "app/time_line.h"
#include "audio/scope_capture.h"
#include "player/song.h"
#include "tools/demo-capture/options.h"

// One video frame: when it is shown and which song time the frame loop reads then.
struct FramePlan {
  int64_t chunk;  // the overall chunk playing; -1 for a frame asked for by song time
  uint32_t song_time_ms;
};

// Renders the sound as the audio stream does, from the advance fill of the whole buffer on,
// writing it to audio_fd as far as the video reaches, and lists the video frames: from
// frame 0 to the one whose song time reaches the time line's end (or the frame limit). With
// scopes (begun on the song), each frame's scope sound too.
bool plan_capture(Song* song, const TimeLine& line, int32_t fps, int64_t frame_limit, int audio_fd,
                  std::vector<FramePlan>& frames, int64_t& audio_frames,
                  ScopeCapture* scopes = nullptr);

// The scopes of frames asked for by song time (--at-song-time), into scopes (begun on the
// song): each frame's from the chunk whose song time first reaches the frame's, which is the
// chunk a frame loop that reads that song time hears, the sound rendered with its taps from
// the start as far as the latest of them; a song time past the run's end gets the end's.
bool plan_song_time_scopes(Song* song, const TimeLine& line, const std::vector<FramePlan>& frames,
                           ScopeCapture& scopes);

// The frames --seconds asks for; 0 for up to the end of the demo.
int64_t frame_limit_of(const CaptureOptions& options);
