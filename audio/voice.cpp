#include "audio/voice.h"

Voice voices[voice_count];
