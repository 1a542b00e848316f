// The scene's images made ahead of the GL context on worker threads: whatever the number of
// workers, and when some cannot start, every texture holds what the image's own decode and
// resample give.
#include "app/scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/image_table.h"
#include "platform/sdl/thread.h"
#include "render/gl_entry_points.h"
#include "render/texture.h"
#include "tests/render/gl_test_context.h"
#include "thread/thread.h"

namespace {

std::vector<uint8_t> expected_pixels(const ImageEntry& entry) {
  Texture texture{};
  texture_decode(&texture, entry.png_bytes, entry.png_length);
  EXPECT_EQ(texture_resample(&texture, 512, 512), 0);
  std::vector<uint8_t> pixels(texture.pixels, texture.pixels + 512 * 512 * 3);
  std::free(texture.pixels);
  return pixels;
}

std::vector<uint8_t> texture_pixels(const Texture& texture) {
  std::vector<uint8_t> bytes(512 * 512 * 3);
  glBindTexture(GL_TEXTURE_2D, texture.gl_name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, bytes.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return bytes;
}

// Every other thread fails to start.
Thread* every_other_thread(ThreadProc proc, void* argument) {
  static int calls = 0;
  return calls++ % 2 == 0 ? nullptr : sdl_thread_create(proc, argument);
}

class SceneTest : public GlTest {
 protected:
  void TearDown() override {
    thread_platform = ThreadPlatform{};
    GlTest::TearDown();
  }
};

TEST_F(SceneTest, ImagesMadeAheadMatchTheirOwnDecodeAndResample) {
  std::vector<std::vector<uint8_t>> expected;
  for (const ImageEntry& entry : image_table) expected.push_back(expected_pixels(entry));
  struct Case {
    const char* name;
    Thread* (*thread_create)(ThreadProc, void*);
    int32_t processors;
  };
  const Case cases[] = {
      {"no thread entries", nullptr, 8},
      {"one worker", sdl_thread_create, 1},
      {"four workers", sdl_thread_create, 4},
      {"more processors than images", sdl_thread_create, 64},
      {"some workers do not start", every_other_thread, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thread_platform = ThreadPlatform{};
    thread_platform.thread_create = c.thread_create;
    thread_platform.thread_join = c.thread_create != nullptr ? sdl_thread_join : nullptr;
    ImagePreparation preparation{};
    scene_prepare_images(preparation, c.processors);
    Scene scene = scene_create(&preparation);
    EXPECT_EQ(preparation.worker_count, 0);
    for (int i = 0; i < image_table_size; ++i) {
      SCOPED_TRACE(i);
      const Texture* texture = image_table[i].image_texture;
      ASSERT_NE(texture, nullptr);
      EXPECT_NE(texture->gl_name, 0u);
      EXPECT_EQ(texture->pixels, nullptr);
      EXPECT_EQ(texture->filter_mode, 0);
      EXPECT_TRUE(texture_pixels(*texture) == expected[i]);
    }
    EXPECT_NO_GL_ERROR();
    scene_release(scene);
  }
}

TEST_F(SceneTest, DroppedImagesAreReleased) {
  thread_platform.thread_create = sdl_thread_create;
  thread_platform.thread_join = sdl_thread_join;
  ImagePreparation preparation{};
  scene_prepare_images(preparation, 4);
  EXPECT_EQ(preparation.worker_count, 4);
  scene_drop_images(preparation);
  EXPECT_EQ(preparation.worker_count, 0);
  // The sanitizers' leak check sees the records freed.
  for (const ImageEntry& entry : image_table) EXPECT_EQ(entry.image_texture, nullptr);
}

}  // namespace
