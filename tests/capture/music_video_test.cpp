// demo-capture --music-video on a module of the corpus (scripts/fetch-corpus), run as a
// process: the song once through as xm-render plays it (its sound exactly, up to the
// fade), a scope of every channel that sounds lit in its box, and the MP4's streams and
// length as ffprobe sees them.
#include "tools/demo-capture/music_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/layers.h"
#include "app/scope_layout.h"
#include "tests/capture/capture_test_util.h"
#include "tests/corpus_modules.h"

namespace {

constexpr int width = 320;
constexpr int height = 180;
constexpr int fps = 30;
constexpr size_t frame_bytes = static_cast<size_t>(width) * height * 3;

class MusicVideo : public ToolTest {
 protected:
  void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::string probe(const std::string& file, const char* stream, const char* entry) {
    const ToolRun r =
        run(find_on_path("ffprobe"),
            {"-v", "error", "-select_streams", stream, "-show_entries",
             std::string("stream=") + entry, "-of", "default=noprint_wrappers=1:nokey=1", file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
};

TEST_F(MusicVideo, ACorpusModuleBecomesAVideoOfItsScopesAndItsSound) {
  SKIP_UNLESS(offscreen_gl_problem());
  std::vector<CorpusModule> modules = corpus_modules(CORPUS_DIR);
  SKIP_UNLESS(modules.empty() ? "no corpus in " CORPUS_DIR " (scripts/fetch-corpus)" : "");
  // The smallest module: a short song.
  const CorpusModule& module = *std::min_element(
      modules.begin(), modules.end(),
      [](const CorpusModule& a, const CorpusModule& b) { return a.bytes.size() < b.bytes.size(); });
  SCOPED_TRACE(module.name);
  const std::string song = dir_ + "/song.xm";
  write(song, module.bytes);

  std::string error;
  const auto kit = music_video_load(song, nullptr, error);
  ASSERT_NE(kit, nullptr) << error;
  const ShowLayers& layers = *kit->show.layers;
  ASSERT_EQ(layers.scopes, scopes_grid);
  const int32_t shown = std::popcount(layers.scope_channels);
  ASSERT_GT(shown, 0);

  const std::string raw = dir_ + "/raw";
  const std::string fps_text = std::to_string(fps);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const ToolRun r =
      capture({"--music-video", song, "--raw", raw, "--size", size, "--fps", fps_text});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> video = read_bytes(raw + "/video.rgb");
  const std::vector<uint8_t> sound = read_bytes(raw + "/audio.s16le");
  const size_t frames = video.size() / frame_bytes;

  // The song once through: xm-render's sound, up to the video's last frame; exactly so up to
  // the 3-second fade, and the length within a frame of xm-render's.
  const std::string wav = dir_ + "/song.wav";
  const ToolRun render = run(XM_RENDER_PATH, {song, "-o", wav});
  ASSERT_EQ(render.exit_code, 0) << render.err;
  const std::vector<uint8_t> rendered = read_bytes(wav);
  const int64_t rendered_frames = static_cast<int64_t>(rendered.size() - 44) / 4;
  const int64_t captured_frames = static_cast<int64_t>(sound.size()) / 4;
  EXPECT_LE(std::abs(captured_frames - rendered_frames), 44100 / fps + 884);
  const size_t unfaded = static_cast<size_t>(std::max<int64_t>(
                             0, std::min(captured_frames, rendered_frames) - 4 * 44100)) *
                         4;
  ASSERT_GT(unfaded, 0u);
  EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(unfaded),
                         rendered.begin() + 44));
  EXPECT_EQ(frames, static_cast<size_t>((captured_frames * fps + 44099) / 44100));

  // Halfway through, every scope's box has its line lit, white on the black picture.
  const uint8_t* middle = video.data() + (frames / 2) * frame_bytes;
  const PixelBox area = scope_area(PixelBox{0, 0, width, height}, layers);
  for (int32_t s = 0; s < shown; ++s) {
    SCOPED_TRACE(testing::Message() << "scope " << s);
    const PixelBox box = scope_box(area, scopes_grid, shown, s);
    int lit = 0;
    for (int y = box.y; y < box.y + box.height; ++y) {
      for (int x = box.x; x < box.x + box.width; ++x) {
        const uint8_t* p = middle + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
        lit += p[0] > 200 && p[1] > 200 && p[2] > 200 ? 1 : 0;
      }
    }
    EXPECT_GT(lit, box.width / 2);
  }

  // The MP4: H.264 and AAC, as long as the raw capture.
  SKIP_UNLESS(find_on_path("ffprobe").empty() ? "ffprobe is not installed" : "");
  const std::string mp4 = dir_ + "/video.mp4";
  const ToolRun encoded =
      capture({"--music-video", song, "-o", mp4, "--size", size, "--fps", fps_text, "--draft"});
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  EXPECT_EQ(probe(mp4, "v:0", "codec_name"), "h264");
  EXPECT_EQ(probe(mp4, "v:0", "nb_frames"), std::to_string(frames));
  EXPECT_EQ(probe(mp4, "a:0", "codec_name"), "aac");
  EXPECT_NEAR(std::atof(probe(mp4, "v:0", "duration").c_str()), static_cast<double>(frames) / fps,
              0.001);
}

}  // namespace
