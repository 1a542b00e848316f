#include "tests/audio/test_device.h"

#include <condition_variable>
#include <thread>

TestDevice test_device;

// The test device is one device.
struct WaveOut {
  int unused;
};

struct Thread {
  std::thread thread;
  ThreadProc proc;
  void* argument;
  std::mutex mutex;
  std::condition_variable released_changed;
  bool released = false;
};

namespace {

WaveOut the_device;

// The calls log is written by the main thread only, but the mutex keeps it safe to read
// from anywhere.
std::mutex calls_mutex;
// Every thread made, so that a release reaches the held ones.
std::mutex threads_mutex;
std::vector<Thread*> threads;

void log_call(const char* name) {
  std::lock_guard<std::mutex> lock(calls_mutex);
  test_device.calls.emplace_back(name);
}

void release(Thread* thread) {
  {
    std::lock_guard<std::mutex> lock(thread->mutex);
    thread->released = true;
  }
  thread->released_changed.notify_all();
}

WaveOut* test_open(const WaveFormat* format) {
  log_call("open");
  if (test_device.open_fails) return nullptr;
  test_device.format = *format;
  test_device.open = true;
  test_device.position_bytes.store(0);
  return &the_device;
}

bool test_prepare(WaveOut*, WaveHeader* header) {
  log_call("prepare");
  test_device.prepared = *header;
  return true;
}

bool test_write(WaveOut*, WaveHeader* header) {
  log_call("write");
  const uint8_t* data = static_cast<const uint8_t*>(header->data);
  test_device.written.assign(data, data + header->length_bytes);
  test_device.playing = true;
  return true;
}

uint32_t test_position_bytes(WaveOut*) {
  const uint32_t bytes = test_device.position_bytes.load();
  test_device.position_queries.fetch_add(1);
  return bytes;
}

void test_reset(WaveOut*) {
  log_call("reset");
  test_device.playing = false;
}

void test_unprepare(WaveOut*, WaveHeader*) { log_call("unprepare"); }

void test_close(WaveOut*) {
  log_call("close");
  test_device.open = false;
}

Thread* test_thread_create(ThreadProc proc, void* argument) {
  log_call("thread_create");
  Thread* thread = new Thread;
  thread->proc = proc;
  thread->argument = argument;
  thread->released = !test_device.hold_threads;
  {
    std::lock_guard<std::mutex> lock(threads_mutex);
    threads.push_back(thread);
  }
  thread->thread = std::thread([thread] {
    {
      std::unique_lock<std::mutex> lock(thread->mutex);
      thread->released_changed.wait(lock, [thread] { return thread->released; });
    }
    thread->proc(thread->argument);
    test_device.threads_finished.fetch_add(1);
  });
  return thread;
}

void test_thread_set_time_critical(Thread*) { log_call("thread_set_time_critical"); }

void test_thread_join(Thread* thread) {
  log_call("thread_join");
  release(thread);
  thread->thread.join();
  {
    std::lock_guard<std::mutex> lock(threads_mutex);
    std::erase(threads, thread);
  }
  delete thread;
}

void test_sleep_ms(uint32_t) {
  test_device.sleeps.fetch_add(1);
  std::this_thread::yield();
}

}  // namespace

void test_device_install() {
  audio_platform = AudioPlatform{test_open,  test_prepare,   test_write, test_position_bytes,
                                 test_reset, test_unprepare, test_close};
  thread_platform = ThreadPlatform{test_thread_create, test_thread_set_time_critical,
                                   test_thread_join, test_sleep_ms};
  test_device.position_bytes.store(0);
  test_device.position_queries.store(0);
  test_device.sleeps.store(0);
  test_device.threads_finished.store(0);
  test_device.open_fails = false;
  test_device.hold_threads = true;
  {
    std::lock_guard<std::mutex> lock(calls_mutex);
    test_device.calls.clear();
  }
  test_device.format = WaveFormat{};
  test_device.prepared = WaveHeader{};
  test_device.written.clear();
  test_device.playing = false;
  test_device.open = false;
}

void test_device_install_threadless() {
  test_device_install();
  thread_platform = ThreadPlatform{};
}

void test_device_release_threads() {
  std::lock_guard<std::mutex> lock(threads_mutex);
  for (Thread* thread : threads) release(thread);
}

bool test_device_wait_queries(int64_t count) {
  const int64_t target = test_device.position_queries.load() + count;
  for (int64_t tries = 0; tries < 100'000'000; ++tries) {
    if (test_device.position_queries.load() >= target) return true;
    std::this_thread::yield();
  }
  return false;
}

std::string test_device_calls() {
  std::lock_guard<std::mutex> lock(calls_mutex);
  std::string text;
  for (const std::string& call : test_device.calls) {
    if (!text.empty()) text += ' ';
    text += call;
  }
  return text;
}
