// xm-render --stems: the folder of one run's stems, one file per channel that sounds, named so
// that they sort in channel order. The stems themselves are rendered beside the mix, in the
// same pass (main.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct StemFolder {
  std::string path;  // as given, less trailing slashes
  bool made = false;
};

// Makes the folder when it is missing. False after saying why.
bool stem_folder_open(const char* program, const char* dir, StemFolder& folder);

// FOLDER/KIND-NN.EXT, such as stems/channel-01.wav, numbers counted from 1.
std::string stem_name(const StemFolder& folder, const char* kind, int32_t number,
                      const char* extension);

// Once this run's stems are in place (the names in kept): removes the stems an earlier run left
// that this one did not write (files named as stem_name names them, in any of the formats),
// leaving everything else, and keeps the folder.
void stem_folder_finish(const StemFolder& folder, const std::vector<std::string>& kept);

// After a failure, once this run's temporaries are gone: removes the folder if this run made it.
void stem_folder_abandon(const StemFolder& folder);

// The closing line: how many stems, and how many silent channels got none.
void stems_report(FILE* report, const StemFolder& folder, int32_t written, int32_t silent);
