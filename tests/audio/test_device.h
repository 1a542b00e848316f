// A wave-out device and threads for the tests: the device plays nothing, and its play
// position is whatever the test sets. The render thread runs on a real thread, so that its
// catch-up, the wrap and the stop hand-over can be watched without sound hardware.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/device.h"
#include "thread/thread.h"

struct TestDevice {
  // Set by the test; the render thread reads it.
  std::atomic<uint32_t> position_bytes{0};
  // Position queries answered so far: a query counted after the test has moved the
  // position and read this count may still have seen the old position, the next one not.
  std::atomic<int64_t> position_queries{0};
  // Sleeps of the stream; a sleep only yields here.
  std::atomic<int64_t> sleeps{0};
  // Set by the test: the next open fails as when there is no device.
  bool open_fails = false;
  // Set by the test: threads made from now on wait, before running their procedure, until
  // test_device_release_threads or their join. The tests that render on their own thread
  // need this, so that no render thread runs beside them.
  bool hold_threads = true;

  // What the stream did, in order: open, prepare, write, thread_create,
  // thread_set_time_critical, thread_join, reset, unprepare, close.
  std::vector<std::string> calls;
  WaveFormat format{};
  WaveHeader prepared{};
  // The buffer's bytes when it was written: what the device starts playing.
  std::vector<uint8_t> written;
  bool playing = false;
  bool open = false;
  // Threads whose procedure has run to its end.
  std::atomic<int32_t> threads_finished{0};
};

extern TestDevice test_device;

// Puts the test device in audio_platform, its threads in thread_platform, and resets its
// record (position 0, held threads).
void test_device_install();

// The same device on a platform without threads: thread_platform stays empty, so the
// stream leaves its polling to the test (audio_poll).
void test_device_install_threadless();

// Lets every held thread run its procedure.
void test_device_release_threads();

// Waits, yielding, until at least `count` more position queries have been answered after
// the call began. False when that has not happened after a generous number of tries.
bool test_device_wait_queries(int64_t count);

// The calls as one string, "open prepare write ...".
std::string test_device_calls();
