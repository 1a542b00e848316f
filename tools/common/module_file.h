// Reading a module file for the command-line tools, with their error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/song.h"
#include "tools/common/sound_tags.h"

// The most a tool reads of one file. An XM module holds at most 256 patterns of 256 rows of
// 32 channels (12 MiB packed at worst) and 128 instruments of 16 samples; the samples of
// real modules, even the sample-heavy ones, come to a few tens of megabytes. The loader
// doubles 8-bit data into 16 bits, so a file at this limit still loads in well under a
// gigabyte, while a stream or a mistaken file argument is refused before it fills memory.
inline constexpr size_t module_file_max_bytes = size_t{256} << 20;

// How the tools name a file in messages: "standard input" for "-".
std::string module_file_display_name(const char* path);

// Reads the file ("-": standard input) whole, after checking that it begins with the XM
// signature or carries a MOD tag at byte 1080 (S3M and IT are refused, saying so), and refuses to
// read more than module_file_max_bytes of it: a regular file by its size before reading, a stream
// once it has given that much. On failure says why on standard error, as "PROGRAM: ..." with the
// file's name, and returns false.
bool module_file_read(const char* program, const char* path, std::vector<uint8_t>& bytes);

// Why the loader refused these bytes, which module_file_read accepted, worded to follow the
// file's name: "is refused by the player: instrument 3 has 17 samples (at most 16)".
std::string module_file_refusal(const std::vector<uint8_t>& bytes);

// Reads the file as above and loads it as an XM or MOD module through the memory stream. On
// failure says why on standard error and returns null. A file that ends early loads, with a
// warning "PROGRAM: warning: 'NAME': the file ends early; ...". With tags given, fills them in
// from the module's names: its own, its instruments' (the empty ones at the end left out) and its
// tracker's, each as xm-info shows them. The second form keeps the file's bytes in `bytes`, for
// a tool that shows more of the file than the Song holds.
Song* module_file_load(const char* program, const char* path, SoundTags* tags = nullptr);
Song* module_file_load(const char* program, const char* path, std::vector<uint8_t>& bytes,
                       SoundTags* tags = nullptr);
