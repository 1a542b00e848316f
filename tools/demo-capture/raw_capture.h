// A capture into a directory of raw files: the frames as RGB, the sound as 16-bit stereo
// and a table of what each frame shows.
#pragma once

#include "tools/demo-capture/capture_demo.h"
#include "tools/demo-capture/options.h"

// Writes video.rgb, audio.s16le and frames.tsv into options.raw_dir; returns the exit code.
int capture_raw(const CaptureOptions& options, CaptureDemo& demo);
