// The encoded files demo-capture writes, as ffprobe and ffmpeg see them: the size, the frame
// rate and count, the bit rates, an AAC track as long as the video that sounds like
// xm-render's rendering of the module, and pictures that look like the raw frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/capture/capture_test_util.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;
constexpr size_t frame_bytes = static_cast<size_t>(width) * height * 3;

std::string tools_problem() {
  if (!offscreen_gl_problem().empty()) return offscreen_gl_problem();
  if (find_on_path("ffmpeg").empty() || find_on_path("ffprobe").empty()) {
    return "ffmpeg or ffprobe is not installed";
  }
  return "";
}

std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes, size_t skip = 0) {
  std::vector<int16_t> samples;
  for (size_t i = skip; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return samples;
}

double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (size_t i = 0; i < n; ++i) {
    sa += a[i];
    sb += b[i];
    saa += static_cast<double>(a[i]) * a[i];
    sbb += static_cast<double>(b[i]) * b[i];
    sab += static_cast<double>(a[i]) * b[i];
  }
  const double count = static_cast<double>(n);
  const double cov = sab - sa * sb / count;
  const double va = saa - sa * sa / count;
  const double vb = sbb - sb * sb / count;
  return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

class DemoCaptureVideo : public ToolTest {
 protected:
  // One stream's fields as ffprobe gives them.
  std::map<std::string, std::string> probe(const std::string& file, const char* stream) {
    const ToolRun r = run(find_on_path("ffprobe"),
                          {"-v", "error", "-select_streams", stream, "-show_entries",
                           "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_frames,"
                           "bit_rate,sample_rate,channels,duration",
                           "-of", "default=noprint_wrappers=1", file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
  }

  // Decodes with ffmpeg; output options go before the output file.
  void decode(const std::string& file, const std::vector<std::string>& options,
              const std::string& out) {
    std::vector<std::string> args{"-v", "error", "-nostdin", "-y", "-i", file};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(out);
    const ToolRun r = run(find_on_path("ffmpeg"), args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // The video and sound stream fields every capture has.
  void expect_streams(const std::string& file, const char* frame_rate, int64_t frames,
                      double seconds) {
    std::map<std::string, std::string> video = probe(file, "v:0");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], "1280");
    EXPECT_EQ(video["height"], "720");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["r_frame_rate"], frame_rate);
    EXPECT_EQ(video["nb_frames"], std::to_string(frames));
    EXPECT_NEAR(std::atof(video["duration"].c_str()), seconds, 0.001);
    // Constant quality, no constant-rate filler: still images and flashes take well under
    // the 6 Mbit/s that a fixed rate padded them to, and more than nothing.
    const double video_rate = std::atof(video["bit_rate"].c_str());
    EXPECT_LT(video_rate, 3e6);
    EXPECT_GT(video_rate, 2e5);
    std::map<std::string, std::string> audio = probe(file, "a:0");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "2");
    // AAC codes whole blocks of 1024 frames.
    EXPECT_NEAR(std::atof(audio["duration"].c_str()), seconds, 1024.0 / 44100);
    EXPECT_GE(std::atof(audio["bit_rate"].c_str()), 128e3);
  }
};

TEST_F(DemoCaptureVideo, WholeCaptureAtThirtyFramesASecond) {
  SKIP_UNLESS(tools_problem());
  const std::string out = dir_ + "/demo.mp4";
  // A draft: what is checked here is the same at every encoder preset, and the final one
  // took four fifths of the test's time (the short capture below checks its pictures).
  const ToolRun r = capture({"-o", out, "--draft", "--fps", "30"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("wrote " + out), std::string::npos) << r.out;
  // Up to the frame whose song time reaches 58,000 ms: 1868 frames, 62.2667 s.
  EXPECT_NE(r.out.find("length 1:02.266: 1868 frames at 30 fps"), std::string::npos) << r.out;
  EXPECT_EQ(names(), (std::set<std::string>{"demo.mp4"}));
  expect_streams(out, "30/1", 1868, 1868.0 / 30);

  // The sound against xm-render's rendering of the module for as long: only the codec's
  // loss between them, and no offset (ffmpeg drops the encoder's priming itself).
  const std::string decoded = root_ + "/decoded.s16le";
  decode(out, {"-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le"}, decoded);
  const std::string wav = root_ + "/song.wav";
  const ToolRun render =
      run(XM_RENDER_PATH, {DEMO_MODULE_PATH, "-o", wav, "--seconds", "62.266666666"});
  ASSERT_EQ(render.exit_code, 0) << render.err;
  const std::vector<int16_t> expected = samples_of(wav_sound(read_bytes(wav)));
  const std::vector<int16_t> got = samples_of(read_bytes(decoded));
  ASSERT_EQ(expected.size(), 1868u * 1470 * 2);
  EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(expected.size()), 2 * 1024.0);
  EXPECT_GT(correlation(got, expected), 0.99);
}

TEST_F(DemoCaptureVideo, ShortCaptureAtTheDefaultRateShowsTheRawFrames) {
  SKIP_UNLESS(tools_problem());
  const std::string out = dir_ + "/short.mp4";
  const ToolRun r = capture({"-o", out, "--seconds", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("length 0:02.000: 120 frames at 60 fps"), std::string::npos) << r.out;
  expect_streams(out, "60/1", 120, 2.0);

  // Every tenth frame, decoded as BT.709 (the file says so), against the raw capture.
  const std::string raw = root_ + "/raw";
  const ToolRun raw_run = capture({"--raw", raw, "--seconds", "2"});
  ASSERT_EQ(raw_run.exit_code, 0) << raw_run.err;
  const std::vector<uint8_t> frames = read_bytes(raw + "/video.rgb");
  ASSERT_EQ(frames.size(), 120 * frame_bytes);
  const std::string decoded = root_ + "/decoded.rgb";
  decode(out,
         {"-vf", "select=not(mod(n\\,10)),scale=in_color_matrix=bt709:in_range=tv,format=rgb24",
          "-fps_mode", "passthrough", "-f", "rawvideo"},
         decoded);
  const std::vector<uint8_t> pictures = read_bytes(decoded);
  ASSERT_EQ(pictures.size(), 12 * frame_bytes);
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(::testing::Message() << "frame " << i * 10);
    const uint8_t* picture = pictures.data() + i * frame_bytes;
    const uint8_t* frame = frames.data() + i * 10 * frame_bytes;
    double difference = 0.0, flipped = 0.0;
    for (int row = 0; row < height; ++row) {
      const size_t at = static_cast<size_t>(row) * width * 3;
      const size_t mirror = static_cast<size_t>(height - 1 - row) * width * 3;
      for (size_t x = 0; x < static_cast<size_t>(width) * 3; ++x) {
        difference += std::abs(picture[at + x] - frame[at + x]);
        flipped += std::abs(picture[at + x] - frame[mirror + x]);
      }
    }
    difference /= static_cast<double>(frame_bytes);
    flipped /= static_cast<double>(frame_bytes);
    // Chroma subsampling and the codec blur edges a little; rows upside down, or red and
    // blue swapped, would be far off.
    EXPECT_LT(difference, 2.5);
    EXPECT_GT(flipped, difference + 5.0);
  }
}

}  // namespace
