// Threads over kernel threads, for the render thread and the image workers: each entry of
// thread_platform is one call of the system.
#include "platform/win32/thread.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>

struct Thread {
  HANDLE handle;
  ThreadProc proc;
  void* argument;
};

namespace {

DWORD WINAPI thread_start(LPVOID record) {
  const Thread& thread = *static_cast<const Thread*>(record);
  return thread.proc(thread.argument);
}

}  // namespace

Thread* win32_thread_create(ThreadProc proc, void* argument) {
  if (proc == nullptr) return nullptr;
  Thread* thread = static_cast<Thread*>(calloc(1, sizeof(Thread)));
  if (thread == nullptr) return nullptr;
  thread->proc = proc;
  thread->argument = argument;
  thread->handle = CreateThread(nullptr, 0, thread_start, thread, 0, nullptr);
  if (thread->handle == nullptr) {
    free(thread);
    return nullptr;
  }
  return thread;
}

void win32_thread_set_time_critical(Thread* thread) {
  if (thread != nullptr) SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL);
}

void win32_thread_join(Thread* thread) {
  if (thread == nullptr) return;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  free(thread);
}

void win32_sleep_ms(uint32_t milliseconds) { Sleep(milliseconds); }

void win32_thread_install() {
  thread_platform.thread_create = win32_thread_create;
  thread_platform.thread_set_time_critical = win32_thread_set_time_critical;
  thread_platform.thread_join = win32_thread_join;
  thread_platform.sleep_ms = win32_sleep_ms;
}
