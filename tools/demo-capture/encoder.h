// ffmpeg, which encodes the captured frames and sound: where it is and how it is driven.
#pragma once

#include <sys/types.h>

#include <string>

#include "tools/demo-capture/options.h"

// ffmpeg's path through PATH; empty after saying on standard error that it is missing.
std::string encoder_find();

// ffmpeg reading the frames from its standard input and the sound from a file. Returns its
// process, with frames_fd the pipe to write the frames into; -1 after saying why it failed.
pid_t encoder_start(const std::string& ffmpeg, const CaptureOptions& options,
                    const char* audio_path, const char* video_path, int& frames_fd);

// ffmpeg's exit: 0 when it succeeded.
int encoder_wait(pid_t pid);
