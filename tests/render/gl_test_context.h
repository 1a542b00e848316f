// A real OpenGL context for the renderer's tests: Mesa through EGL without a window
// system (surfaceless platform, a 1280 × 720 pbuffer of 8 bits per channel), so the tests
// need no X server. One desktop OpenGL context and one OpenGL ES context, for the two paths
// of the renderer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/gl_entry_points.h"

inline constexpr int test_frame_width = 1280;
inline constexpr int test_frame_height = 720;

// Makes the process's context for the path current, creating it on first use; an empty
// result means ready, anything else says why there is none.
std::string gl_test_context_acquire(GlPath path = gl_path_desktop);

// The lookup the renderer is initialised with: eglGetProcAddress.
void* gl_test_proc_lookup(const char* name);

// Runs work with the process's standard output sent to /dev/null: the shader logs that a
// renderer's setup prints, kept from a benchmark's report.
void gl_test_without_stdout(const std::function<void()>& work);

// The whole frame as RGBA bytes, bottom row first (as glReadPixels gives it).
std::vector<uint8_t> gl_test_read_frame();

// The texel of a 512-texel axis a pixel centre at this coordinate (0..1) samples, or -1 when
// the centre lies so close to a texel edge that either neighbour may be taken.
int sampled_texel(double coordinate);

// Checks a frame (as gl_test_read_frame gives it) drawn as the demo draws a 512 × 512 RGB
// image: every pixel whose centre is on no texel edge shows its texel blended from the
// inverse to the plain colour by level (0..1), each component within tolerance of the
// rounded value, alpha 255. Reports the first few that are not (with `what` in front) and
// returns how many pixels were checked.
int check_flash_frame(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& image,
                      double level, int tolerance, const char* what = "");

// Base of every test that draws or talks to GL: a current context, renderer_init done,
// and no GL error left over. Without a context the test is skipped with the reason, or
// fails when CI is set (there the packages are installed, so a missing context is a fault).
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The same on the context of the path the test is instantiated with: the tests that must
// give the same pixels on both paths. The path's name is the test's suffix.
class GlPathTest : public ::testing::TestWithParam<GlPath> {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// "desktop" or "es", for the parameterised tests' names.
std::string gl_path_name(const ::testing::TestParamInfo<GlPath>& info);

#define INSTANTIATE_ON_BOTH_GL_PATHS(suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(BothPaths, suite, ::testing::Values(gl_path_desktop, gl_path_es), \
                           gl_path_name)

// Asserts that GL has recorded no error since the last check.
#define EXPECT_NO_GL_ERROR() EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR))
