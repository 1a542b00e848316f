// The SDL window layer without an X server: the dummy driver has one display mode of
// 1024 x 768 and no OpenGL, the offscreen driver takes any size and gives an EGL context.
#include "app/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/show.h"

namespace {

void use_driver(const char* driver) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  if (driver == nullptr) {
    unsetenv("SDL_VIDEODRIVER");
  } else {
    setenv("SDL_VIDEODRIVER", driver, 1);
  }
  // No message box: nobody would answer it.
  setenv("DEMO_UNATTENDED", "1", 1);
}

void push_key(Uint32 type, SDL_Keycode key, SDL_Scancode scancode) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = scancode;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void push_window_event(Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = what;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

TEST(WindowDeathTest, WithoutADisplayTheDemoStopsInsteadOfRunningUnseen) {
  // The process exits with 1001; a POSIX parent sees its low eight bits.
  EXPECT_EXIT(
      {
        use_driver(nullptr);
        DemoWindow window{};
        window_construct(window);
      },
      testing::ExitedWithCode(1001 % 256), "Error: RegisterClassEx Failed!\n\\(no display");
}

TEST(WindowDeathTest, AMissingFullScreenModeEndsTheProcessWithCode1) {
  EXPECT_EXIT(
      {
        use_driver("dummy");
        DemoWindow window{};
        window.display = display_mode;
        window_construct(window);
        int32_t width = 1280;
        int32_t height = 720;
        window_open(window, width, height);
      },
      testing::ExitedWithCode(1),
      "^Could not initialize fullscreen window.\n\\(the display has no 1280 x 720 mode");
}

TEST(WindowDeathTest, ASizeOfZeroTakesTheScreensModeAndAWindowThatCannotBeMadeEndsWithCode1) {
  // The dummy driver's only mode passes the mode check; the window fails for lack of OpenGL.
  EXPECT_EXIT(
      {
        use_driver("dummy");
        DemoWindow window{};
        window.display = display_mode;
        window_construct(window);
        int32_t width = 0;
        int32_t height = 0;
        window_open(window, width, height);
      },
      testing::ExitedWithCode(1), "^Error: cannot create window\n");
}

TEST(WindowDeathTest, TheDesktopFormTakesTheDesktopsSizeWithoutLookingForAMode) {
  // 1280 x 720 asked for, which the dummy driver has no mode of: the desktop's 1024 x 768
  // is taken instead, and only the window's lack of OpenGL ends the process.
  EXPECT_EXIT(
      {
        use_driver("dummy");
        DemoWindow window{};
        window.display = display_desktop;
        window_construct(window);
        int32_t width = 1280;
        int32_t height = 720;
        window_open(window, width, height);
      },
      testing::ExitedWithCode(1), "^Error: cannot create window\n");
}

TEST(PlainWindow, AWindowOfTheSizeAskedForWithTheCursorShown) {
  use_driver("offscreen");
  DemoWindow window{};
  window.display = display_window;
  window_construct(window);
  strcpy(window.title,
         "\xc3\x9c"
         "bersee \xe2\x80\x93 \xe5\xa4\x9c");  // Übersee – 夜
  int32_t width = 640;
  int32_t height = 360;
  window_open(window, width, height);
  window_show(window);
  EXPECT_FALSE(window.fullscreen);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(window.client_width, 640);
  EXPECT_EQ(window.client_height, 360);
  SDL_Window* handle = static_cast<SDL_Window*>(window.window_handle);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(SDL_GetWindowFlags(handle) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS), 0u);
  EXPECT_STREQ(SDL_GetWindowTitle(handle), window.title);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  window_destroy(window);
}

class OffscreenWindow : public testing::Test {
 protected:
  void SetUp() override {
    use_driver("offscreen");
    window.display = display_mode;
    window_construct(window);
    strcpy(window.title, "window test");
    int32_t width = 1280;
    int32_t height = 720;
    window_open(window, width, height);
    window_show(window);
    window_create_gl_context(window);
    // Whatever the driver queued while the window came up.
    window_pump_messages();
  }
  void TearDown() override {
    if (window.window_handle != nullptr) window_destroy(window);
  }

  DemoWindow window{};
};

TEST_F(OffscreenWindow, OpensFullScreenAtTheRequestedSizeWithACurrentContextAndNoCursor) {
  EXPECT_EQ(window.constructed, 1);
  EXPECT_TRUE(window.fullscreen);
  EXPECT_TRUE(window.shown);
  EXPECT_EQ(window.requested_width, 1280);
  EXPECT_EQ(window.requested_height, 720);
  EXPECT_EQ(window.client_width, 1280);
  EXPECT_EQ(window.client_height, 720);
  ASSERT_NE(window.window_handle, nullptr);
  ASSERT_NE(window.gl_context, nullptr);
  SDL_Window* handle = static_cast<SDL_Window*>(window.window_handle);
  EXPECT_STREQ(SDL_GetWindowTitle(handle), "window test");
  EXPECT_NE(SDL_GetWindowFlags(handle) & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_NE(SDL_GetWindowFlags(handle) & SDL_WINDOW_BORDERLESS, 0u);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), window.gl_context);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST_F(OffscreenWindow, WithoutMessagesThePumpReportsNoQuit) {
  EXPECT_FALSE(window_pump_messages());
  push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
  push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
  EXPECT_FALSE(window_pump_messages());
}

TEST_F(OffscreenWindow, EscapeEndsTheRunAfterEveryWaitingMessageIsHandled) {
  push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
  push_key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  push_key(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B);
  push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
  // The same pass that takes the key reports the quit...
  EXPECT_TRUE(window_pump_messages());
  // ...and handled what waited behind it.
  EXPECT_EQ(key_down[SDL_SCANCODE_A], 0);
  EXPECT_EQ(key_down[SDL_SCANCODE_B], 1);
  EXPECT_EQ(key_down[SDL_SCANCODE_ESCAPE], 1);
  // One quit request is reported once.
  EXPECT_FALSE(window_pump_messages());
  push_key(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(window_pump_messages());
  EXPECT_EQ(key_down[SDL_SCANCODE_ESCAPE], 0);
}

TEST_F(OffscreenWindow, ClosingTheWindowEndsTheRun) {
  push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_FALSE(window_pump_messages());
  push_window_event(SDL_WINDOWEVENT_CLOSE);
  EXPECT_TRUE(window_pump_messages());
}

TEST_F(OffscreenWindow, AQuitFromTheSystemEndsTheRun) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  EXPECT_TRUE(window_pump_messages());
}

TEST_F(OffscreenWindow, DestroyReleasesTheContextAndTheWindowAndShowsTheCursor) {
  window_destroy(window);
  EXPECT_EQ(window.window_handle, nullptr);
  EXPECT_EQ(window.device_context, nullptr);
  EXPECT_EQ(window.gl_context, nullptr);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

}  // namespace
