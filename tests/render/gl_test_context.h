// A real OpenGL context for the renderer's tests: Mesa through EGL without a window
// system (surfaceless platform, a 1280 × 720 pbuffer of 8 bits per channel), so the tests
// need no X server.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/gl_entry_points.h"

inline constexpr int test_frame_width = 1280;
inline constexpr int test_frame_height = 720;

// Makes the process's one context current, creating it on first use; an empty result
// means ready, anything else says why there is none.
std::string gl_test_context_acquire();

// The lookup the renderer is initialised with: eglGetProcAddress.
void* gl_test_proc_lookup(const char* name);

// The whole frame as RGBA bytes, bottom row first (as glReadPixels gives it).
std::vector<uint8_t> gl_test_read_frame();

// Base of every test that draws or talks to GL: a current context, renderer_init done,
// and no GL error left over. Without a context the test is skipped with the reason, or
// fails when CI is set (there the packages are installed, so a missing context is a fault).
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Asserts that GL has recorded no error since the last check.
#define EXPECT_NO_GL_ERROR() EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR))
