// The Win32 window layer, run under Wine on a 1280 x 720 virtual display (the windows_*
// tests of the native build start one). The window class can be registered once per
// process, so one test walks the whole life of the window.
#include "app/window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "app/show.h"
#include "platform/win32/win32_window.h"

namespace {

// Takes whatever an earlier test left in the thread's queue, quit requests included.
void drain_queue() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(Win32WindowProcedure, EscapePostsAQuitRequestThatTheSamePumpReports) {
  drain_queue();
  key_down[VK_ESCAPE] = 0;
  window_procedure(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(key_down[VK_ESCAPE], 1);
  EXPECT_TRUE(window_pump_messages());
  // The request is taken once.
  EXPECT_FALSE(window_pump_messages());
  window_procedure(nullptr, WM_KEYUP, VK_ESCAPE, 0);
  EXPECT_EQ(key_down[VK_ESCAPE], 0);
}

TEST(Win32WindowProcedure, OtherKeysAreTrackedWithoutEndingTheDemo) {
  drain_queue();
  key_down['A'] = 0;
  window_procedure(nullptr, WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(key_down['A'], 1);
  EXPECT_FALSE(window_pump_messages());
  window_procedure(nullptr, WM_KEYUP, 'A', 0);
  EXPECT_EQ(key_down['A'], 0);
}

TEST(Win32WindowProcedure, DestructionPostsAQuitRequestAndAnswersZero) {
  drain_queue();
  EXPECT_EQ(window_procedure(nullptr, WM_DESTROY, 0, 0), 0);
  EXPECT_TRUE(window_pump_messages());
}

TEST(Win32WindowProcedure, ThePumpDispatchesEveryWaitingMessage) {
  drain_queue();
  // Posted messages come out of the queue before the quit request does.
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 1, 0));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 2, 0));
  PostQuitMessage(0);
  EXPECT_TRUE(window_pump_messages());
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(Win32Window, OpensAtTheScreenSizeShowsDrawsAndIsReleased) {
  drain_queue();
  DemoWindow* window = new DemoWindow{};
  window_construct(*window);
  EXPECT_EQ(window->constructed, 1);
  EXPECT_STREQ(window->title, "");
  strcpy(window->title, "window test");

  // 0 x 0 takes the screen's size and reports it back.
  int32_t width = 0;
  int32_t height = 0;
  window_open(*window, width, height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  EXPECT_EQ(window->requested_width, 1280);
  EXPECT_EQ(window->requested_height, 720);
  EXPECT_TRUE(window->fullscreen);
  ASSERT_NE(window->window_handle, nullptr);
  ASSERT_NE(window->device_context, nullptr);
  EXPECT_EQ(window->client_width, 1280);
  EXPECT_EQ(window->client_height, 720);
  EXPECT_FALSE(window->shown);
  const HWND handle = static_cast<HWND>(window->window_handle);
  EXPECT_FALSE(IsWindowVisible(handle));
  char title[64] = {};
  GetWindowTextA(handle, title, sizeof title);
  EXPECT_STREQ(title, "window test");
  EXPECT_EQ(GetWindowLongA(handle, GWL_STYLE) & WS_POPUP, WS_POPUP);

  window_show(*window);
  EXPECT_TRUE(window->shown);
  EXPECT_TRUE(IsWindowVisible(handle));

  window_create_gl_context(*window);
  ASSERT_NE(window->gl_context, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), static_cast<HGLRC>(window->gl_context));
  // The format chosen from the request: RGBA, double-buffered, with depth.
  PIXELFORMATDESCRIPTOR format{};
  const int index = GetPixelFormat(static_cast<HDC>(window->device_context));
  ASSERT_GT(index, 0);
  DescribePixelFormat(static_cast<HDC>(window->device_context), index, sizeof format, &format);
  EXPECT_EQ(format.iPixelType, PFD_TYPE_RGBA);
  EXPECT_NE(format.dwFlags & PFD_DOUBLEBUFFER, 0u);
  EXPECT_GT(format.cDepthBits, 0);
  // The renderer's entry points resolve in this context; a made-up name does not.
  EXPECT_NE(window_gl_proc_address("glCreateProgram"), nullptr);
  EXPECT_NE(window_gl_proc_address("glGetInfoLogARB"), nullptr);
  EXPECT_EQ(window_gl_proc_address("glNoSuchFunctionAnywhere"), nullptr);
  window_swap_buffers(*window);

  // Escape sent to the window ends the demo through the pump.
  drain_queue();
  ASSERT_TRUE(PostMessageA(handle, WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_TRUE(window_pump_messages());

  window_destroy(*window);
  EXPECT_EQ(window->window_handle, nullptr);
  EXPECT_EQ(window->device_context, nullptr);
  EXPECT_EQ(window->gl_context, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_FALSE(IsWindow(handle));
  // The quit request that the destruction posted was taken by window_destroy itself.
  EXPECT_FALSE(window_pump_messages());

  // A plain window of the class, its client area the size asked for, its UTF-8 title the
  // system's text.
  window->display = display_window;
  strcpy(window->title,
         "\xc3\x9c"
         "bersee \xe2\x80\x93 \xe5\xa4\x9c");  // Übersee – 夜
  int32_t plain_width = 640;
  int32_t plain_height = 360;
  window_open(*window, plain_width, plain_height);
  EXPECT_EQ(plain_width, 640);
  EXPECT_EQ(plain_height, 360);
  EXPECT_FALSE(window->fullscreen);
  ASSERT_NE(window->window_handle, nullptr);
  EXPECT_EQ(window->client_width, 640);
  EXPECT_EQ(window->client_height, 360);
  const HWND plain = static_cast<HWND>(window->window_handle);
  EXPECT_EQ(GetWindowLongW(plain, GWL_STYLE) & WS_POPUP, 0);
  EXPECT_NE(GetWindowLongW(plain, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_TRUE(IsWindowUnicode(plain));
  wchar_t wide_title[64] = {};
  GetWindowTextW(plain, wide_title, 64);
  EXPECT_EQ(std::wstring(wide_title), std::wstring(L"\u00dcbersee \u2013 \u591c"));
  window_destroy(*window);
  EXPECT_FALSE(IsWindow(plain));
  EXPECT_FALSE(window_pump_messages());
  delete window;
}

}  // namespace
