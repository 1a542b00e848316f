// The form of the kit fuzz target's inputs, which its seeds are written in: the description
// (kit.txt), then each file it may name, the parts split at kit_fuzz_separator. The files
// are written as 1, 2, ... beside the target's own small module, song.xm.
#pragma once

#include <cstddef>

inline constexpr char kit_fuzz_separator[] = "\n--file--\n";
inline constexpr size_t kit_fuzz_separator_size = sizeof kit_fuzz_separator - 1;
inline constexpr int kit_fuzz_max_files = 8;
