// A capture encoded by ffmpeg into an MP4 file.
#pragma once

#include <string>

#include "tools/demo-capture/capture_demo.h"
#include "tools/demo-capture/options.h"

// Writes options.output with the ffmpeg at the given path; returns the exit code.
int capture_video(const CaptureOptions& options, CaptureDemo& demo, const std::string& ffmpeg);
