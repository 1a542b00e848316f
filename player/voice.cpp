#include "player/voice.h"

Voice voices[voice_count];
