#include "audio/mixer.h"

void mix_voices(int32_t, float*) {}
