// Pitch, volume and panning of a channel into its mixer voice.
#pragma once

#include <cstdint>

struct Channel;
struct Sample;
struct Song;

// The Amiga-table period of any note number, moved toward a neighbour by finetune.
int32_t amiga_period(int8_t finetune, int32_t note);

// The period of real note n with finetune f in the song's frequency table.
int32_t note_period(const Song* song, int32_t real_note, int8_t finetune);

// Carries what the channel's update_flags say changed into its voice; starts notes,
// handing a still sounding one to the voice's twin.
void update_voice(Channel* channel, const Sample* sample, const Song* song);
