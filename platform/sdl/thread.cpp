// Threads over POSIX threads, for the render thread and the image workers: unlike SDL's threads, a
// POSIX thread's priority can be set by the thread that made it, as the stream does.
#include "platform/sdl/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

struct Thread {
  pthread_t thread;
  ThreadProc proc;
  void* argument;
};

namespace {

// A real-time level far above every ordinary thread and below the kernel's own.
constexpr int time_critical_level = 20;

void* thread_start(void* record) {
  Thread& thread = *static_cast<Thread*>(record);
  thread.proc(thread.argument);
  return nullptr;
}

bool real_time(pthread_t thread, int level) {
  sched_param param{};
  param.sched_priority = level;
  return pthread_setschedparam(thread, SCHED_FIFO, &param) == 0;
}

}  // namespace

Thread* sdl_thread_create(ThreadProc proc, void* argument) {
  if (proc == nullptr) return nullptr;
  Thread* thread = new (std::nothrow) Thread{};
  if (thread == nullptr) return nullptr;
  thread->proc = proc;
  thread->argument = argument;
  if (pthread_create(&thread->thread, nullptr, thread_start, thread) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void sdl_thread_set_time_critical(Thread* thread) {
  if (thread == nullptr) return;
  const int highest = sched_get_priority_max(SCHED_FIFO);
  const int level = std::min(time_critical_level, highest);
  if (level > 0 && real_time(thread->thread, level)) return;
  // Without the privilege, the limit the system grants to anyone may still allow some
  // real-time level; with none, the thread stays where it is.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return;
  const int granted =
      static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(level)));
  if (granted > 0) real_time(thread->thread, granted);
}

void sdl_thread_join(Thread* thread) {
  if (thread == nullptr) return;
  pthread_join(thread->thread, nullptr);
  delete thread;
}

void sdl_sleep_ms(uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void sdl_thread_install() {
  thread_platform.thread_create = sdl_thread_create;
  thread_platform.thread_set_time_critical = sdl_thread_set_time_critical;
  thread_platform.thread_join = sdl_thread_join;
  thread_platform.sleep_ms = sdl_sleep_ms;
}
