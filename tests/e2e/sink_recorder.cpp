// Records what a sound server's pipe sink plays, and when.
//
//   sink_recorder PIPE SOUND.raw TIMES.txt [steady|realtime]
//
// Reads the pipe until its writer closes it, appending every byte to SOUND.raw, and after
// each read writes a line "NS BYTES" to TIMES.txt: the clock in nanoseconds and the bytes
// recorded so far. The clock is the one the demo's frame log uses: the steady clock natively
// (the default); the real-time clock for the Windows program under Wine, whose C++ library
// reads the system time for its steady clock. The sink writes at the
// pace of the clock, so the times say when each stretch of the sound was played, or a little
// later when the recorder was held up.
//
// The sink drops what a full pipe does not take. When two reads were further apart than the
// pipe's free room lasts at the sink's pace, the recorder says so on stderr and exits with 3
// once the pipe is closed: the recording may lack sound that was played.
#include <fcntl.h>
#include <sys/ioctl.h>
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
  // The default pipe holds 64 KiB, 0.37 s of sound: a busy 2-core machine held the recorder
  // up for 0.88 s (its writes to the disk waiting), and the sink dropped 0.56 s. 1 MiB, the
  // most an unprivileged process may ask for, holds 5.9 s.
  int capacity = fcntl(pipe, F_SETPIPE_SZ, 1 << 20);
  if (capacity < 0) capacity = fcntl(pipe, F_GETPIPE_SZ);
  constexpr double bytes_per_ns = 176400e-9;
  // The sink writes 40 ms at a time; a write may not fit whole in the last of the room.
  constexpr int sink_write_bytes = 7056;
  static char block[1 << 16];
  long long total = 0;
  long long last_read_ns = -1;
  int left_in_pipe = 0;
  bool held_up = false;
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
    if (last_read_ns >= 0 && capacity > 0) {
      const double waited_ns = static_cast<double>(now.count() - last_read_ns);
      const double room_ns =
          static_cast<double>(capacity - left_in_pipe - sink_write_bytes) / bytes_per_ns;
      if (waited_ns > room_ns) {
        fprintf(stderr,
                "sink_recorder: %.1f ms between reads before byte %lld, longer than the pipe's "
                "room lasts (%.1f ms): the sink may have dropped sound there\n",
                waited_ns / 1e6, total, room_ns / 1e6);
        held_up = true;
      }
    }
    last_read_ns = now.count();
    if (ioctl(pipe, FIONREAD, &left_in_pipe) < 0) left_in_pipe = 0;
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
  return held_up ? 3 : 0;
}
