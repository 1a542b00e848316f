#include "thread/thread.h"

ThreadPlatform thread_platform;
