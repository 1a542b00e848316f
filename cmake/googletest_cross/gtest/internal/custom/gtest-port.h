// GoogleTest's hook for the platform, taken in place of its own empty one by the cross
// build: mingw-w64's win32 thread model has no std::mutex or std::condition_variable, the
// one thing GoogleTest's Windows port takes from the standard library for threads. Its
// Notification is given here over a Win32 event instead.
#ifndef DEMO_GTEST_CUSTOM_GTEST_PORT_H_
#define DEMO_GTEST_CUSTOM_GTEST_PORT_H_

#ifdef _WIN32
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

// Lets threads wait until the thread that made it says so; made and destroyed there.
class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace internal
}  // namespace testing
#endif  // _WIN32

#endif  // DEMO_GTEST_CUSTOM_GTEST_PORT_H_
