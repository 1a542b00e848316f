// Loading a module file for the command-line tools, with their error messages.
#pragma once

#include "player/song.h"

// Reads the file and loads it as an XM module through the memory stream. On failure says
// why on standard error, as "<program>: ...", and returns null: the file cannot be opened
// or read, is too large, does not begin with the XM signature, or the loader refuses it.
Song* module_file_load(const char* program, const char* path);
