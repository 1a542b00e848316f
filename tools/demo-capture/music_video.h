// A music video of a module with no kit: a description made here and read by the kit loader,
// so that it is a kit like any other. A band along the top holds the module's title, then its
// instruments' names as credits, a page at a time; below it an oscilloscope of each channel
// that sounds, labelled with the instrument it plays; a progress line; the song once through,
// as xm-render plays it, with a 3-second fade; and the pictures of a folder behind, 8 s each,
// cross-fading over a second, or black.
#pragma once

#include <memory>
#include <string>

#include "tools/kit/kit_load.h"

// Null with the error (the song, or the folder, and what is wrong) when it cannot be made.
std::unique_ptr<LoadedKit> music_video_load(const std::string& song, const char* pictures_dir,
                                            std::string& error);
