#include "player/voice_update.h"
