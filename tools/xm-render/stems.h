// xm-render --stems: the folder of one run's stems, one file per channel (or instrument) that
// sounds, named so that they sort in that order, and which stem each voice's sound goes into.
// The stems themselves are rendered beside the mix, in the same pass (main.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/chunk_render.h"

struct Sample;
struct Song;

enum class StemsBy { channel, instrument };

// "channel" or "instrument", as the stems' names and the messages say.
const char* stems_kind(StemsBy by);

// Which stem each voice's sound goes into, through render_chunk_tapped: a channel's voices
// into its stem; or each voice into the stem of the instrument whose sample it plays, voices
// of muted channels into none, so that the stems add up to the mix. For the render thread:
// allocates nothing once set up.
struct StemRouting {
  StemsBy by = StemsBy::channel;
  uint32_t muted = 0;
  std::vector<float*> taps;  // by channel, or by instrument number - 1; null: no stem
  std::unordered_map<const Sample*, int32_t> instrument_of;  // instrument number - 1
  std::vector<char> named;  // by instrument: given to a voice during this chunk
  ChunkTaps chunk_taps{};
};

// Sets the routing up for the song's channels or instruments (taps all null), its taps
// pointing at it.
void stem_routing_set_up(StemRouting& routing, StemsBy by, const Song& song, uint32_t muted);

// Before each chunk: clears what the last chunk left in a stem's tap that may go unnamed in this
// one (voices move between instruments' stems; a channel's stem is named in every run).
void stem_routing_chunk_start(StemRouting& routing, int32_t chunk_frames);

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

// The closing line: how many stems, and how many silent channels (or instruments) got none.
void stems_report(FILE* report, const StemFolder& folder, StemsBy by, int32_t written,
                  int32_t silent);
