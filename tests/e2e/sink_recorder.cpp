// Records what a sound server's pipe sink plays, and when.
//
//   sink_recorder PIPE SOUND.raw TIMES.txt [steady|realtime]
//
// Reads the pipe until its writer closes it, appending every byte to SOUND.raw, and after
// each read writes a line "NS BYTES" to TIMES.txt: the clock in nanoseconds and the bytes
// recorded so far. The clock is the one the demo's frame log uses: the steady clock natively
// (the default); the real-time clock for the Windows program under Wine, whose C++ library
// reads the system time for its steady clock. The sink writes at the
// pace of the clock, so the times say when each stretch of the sound was played.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool realtime = argc == 5 && strcmp(argv[4], "realtime") == 0;
  if ((argc != 4 && argc != 5) || (argc == 5 && !realtime && strcmp(argv[4], "steady") != 0)) {
    fprintf(stderr, "usage: sink_recorder PIPE SOUND.raw TIMES.txt [steady|realtime]\n");
    return 2;
  }
  const int pipe = open(argv[1], O_RDONLY);
  FILE* sound = fopen(argv[2], "wb");
  FILE* times = fopen(argv[3], "w");
  if (pipe < 0 || sound == nullptr || times == nullptr) {
    fprintf(stderr, "sink_recorder: cannot open the files: %s\n", strerror(errno));
    return 2;
  }
  // Unbuffered sound, line-buffered times: a watcher sees the capture grow as it happens.
  setvbuf(sound, nullptr, _IONBF, 0);
  setvbuf(times, nullptr, _IOLBF, 256);
  static char block[1 << 16];
  long long total = 0;
  for (;;) {
    const ssize_t got = read(pipe, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "sink_recorder: %s: %s\n", argv[1], strerror(errno));
      return 1;
    }
    using std::chrono::nanoseconds;
    const nanoseconds now = realtime ? std::chrono::duration_cast<nanoseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                     : std::chrono::duration_cast<nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch());
    if (fwrite(block, 1, static_cast<size_t>(got), sound) != static_cast<size_t>(got)) {
      fprintf(stderr, "sink_recorder: %s: %s\n", argv[2], strerror(errno));
      return 1;
    }
    total += got;
    fprintf(times, "%lld %lld\n", static_cast<long long>(now.count()), total);
  }
  fclose(sound);
  fclose(times);
  close(pipe);
  return 0;
}
