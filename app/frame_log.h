// An opt-in record of the frames the demo presents, for measuring how the picture lines up
// with the sound: with DEMO_FRAME_LOG naming a file, one line per presented frame,
// "NS MS BYTES": the steady clock in nanoseconds just after the buffer swap, the song time the
// frame shows, and the sound device's play position as last read when the frame read its song
// time (bytes since playback began, as the device counts them: device_position_bytes). Each
// line is written as it happens, so a watcher can follow the run.
#pragma once

#include <cstdint>
#include <cstdio>

struct FrameLog {
  FILE* file;  // null when no log was asked for or it could not be opened
};

// Opens the file DEMO_FRAME_LOG names, if any; says on stderr when it cannot.
FrameLog frame_log_open();
void frame_log_presented(FrameLog& log, uint32_t song_time_ms, uint32_t position_bytes);
void frame_log_close(FrameLog& log);
