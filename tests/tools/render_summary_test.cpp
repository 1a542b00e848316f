// xm-render's summary: the peak and the clamped samples, checked value by value against the
// render loop run here.
#include <cmath>
#include <cstdio>

#include "audio/settings.h"
#include "audio/stream.h"
#include "player/effect.h"
#include "player/memory_stream.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tests/tools/tool_files_test.h"

namespace {

// Both values are taken over the single channel values, left and right alike, not over frames. A
// peak of 0 with nothing clipped is what silence gives.
struct Levels {
  int32_t peak;
  int64_t clipped;
};

// Every value of the first `frames` frames: the largest magnitude written, and how many
// the conversion clamped (those that round to beyond the 16-bit range).
Levels levels_of(const std::vector<uint8_t>& module, int64_t frames) {
  // The song is played in this process through the shared pcm_buffer and mix_buffer, so only one
  // song can be measured at a time.
  memory_stream_install();
  const MemoryStream source{static_cast<int32_t>(module.size()), 0, module.data()};
  Song* song = song_create(&source);
  Levels levels{0, 0};
  if (song == nullptr || !audio_start_offline(song)) {
    // ADD_FAILURE marks the test as failed but does not leave the function, so zero levels go back
    // to the caller.
    ADD_FAILURE() << "the module does not play";
    song_free(song);
    return levels;
  }
  for (int64_t chunk = 0, done = 0; done < frames; ++chunk) {
    // The first chunk_count chunks are already in the buffer after the offline start. From then on
    // each call renders one more chunk, which is read from slot chunk % chunk_count, where the
    // oldest one stood.
    if (chunk >= chunk_count) render_chunk();
    const size_t first = static_cast<size_t>(chunk % chunk_count) * chunk_frames * 2;
    // Counted in values, two to a frame. The last chunk is cut to the frames still wanted, so
    // rendered sound past the requested length does not affect the levels.
    const int64_t count = std::min<int64_t>(chunk_frames, frames - done) * 2;
    for (int64_t i = 0; i < count; ++i) {
      const int32_t value = pcm_buffer[first + i];
      levels.peak = std::max(levels.peak, value < 0 ? -value : value);
      const float mixed = mix_buffer[first + i];
      // Judged on the mix before conversion, because a clamped 32767 in pcm_buffer looks the same
      // as a genuine one. The bounds differ at the half, as rounding ties to even does: 32767.5
      // goes to 32768 and is clamped, while -32768.5 goes to -32768 and still fits.
      if (mixed >= 32767.5f || mixed < -32768.5f) ++levels.clipped;
    }
    done += count / 2;
  }
  // The engine was started on this song, so it stops before the song is freed.
  audio_stop();
  song_free(song);
  return levels;
}

// Channels playing a square wave at full volume together: loud enough to clamp.
XmModuleSpec loud_module(int channels) {
  XmModuleSpec module_spec = xm_silent_module(1, 16, 6);
  module_spec.channels = static_cast<uint16_t>(channels);
  // The silent module's cells were laid out before the channel count changed, so the pattern
  // starts again from none.
  module_spec.patterns[0].cells.clear();
  XmInstrumentSpec instrument;
  XmSampleSpec sample;
  // 25 values up and 25 down, twice over: the loop holds two whole periods and joins without a
  // break, so the note goes on sounding after its 100 values.
  for (int i = 0; i < 100; ++i) sample.values.push_back(i % 50 < 25 ? 32000 : -32000);
  sample.loop_type = 1;
  sample.loop_start = 0;
  sample.loop_length = 100;
  instrument.samples = {sample};
  module_spec.instruments = {instrument};
  for (int c = 0; c < channels; ++c) {
    PatternCell& cell = xm_cell(module_spec.patterns[0], channels, 0, c);
    // Each channel plays a semitone above the one before, 49 to 56 for eight channels.
    cell.note = static_cast<uint8_t>(49 + c);
    cell.instrument = 1;
  }
  return module_spec;
}

class RenderSummary : public ToolFiles {};

TEST_F(RenderSummary, PeakAndClampedSamplesAreThoseOfEveryValue) {
  struct Case {
    const char* name;
    XmModuleSpec module_spec;
    bool clamps;
  };
  const Case cases[] = {
      {"silent", xm_silent_module(1, 8, 6), false},
      {"quiet", sounding_module(), false},
      {"two loud channels", loud_module(2), false},
      {"eight loud channels", loud_module(8), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> module = xm_write(c.module_spec);
    const std::string path = write_file("song.xm", module);
    // Past the buffer filled in advance, and not a whole number of chunks.
    const ToolRun r = run(XM_RENDER_PATH, {path, "-o", dir_ + "/out.wav", "--seconds", "2.5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 2.5 s at 44100 frames a second, which must stay equal to the --seconds above. The loud
    // module lasts 16 x 6 x 882 = 84672 frames, so its measured part runs on past the end of the
    // song.
    const Levels expected = levels_of(module, 110250);
    // Guards the cases themselves: without it, the loud module could stop clamping and the count
    // would only ever be compared at zero.
    EXPECT_EQ(expected.clipped > 0, c.clamps) << expected.clipped;
    char peak[64];
    // The logarithm of 0 has no finite value, so silence has its own text. Otherwise a peak of
    // 16384, for example, reads "-6.02 dBFS (16384)".
    if (expected.peak == 0) {
      snprintf(peak, sizeof peak, "-inf dBFS (0)");
    } else {
      snprintf(peak, sizeof peak, "%.2f dBFS (%d)", 20.0 * std::log10(expected.peak / 32768.0),
               expected.peak);
    }
    EXPECT_NE(r.out.find("peak " + std::string(peak) + ", " + std::to_string(expected.clipped) +
                         " clipped samples\n"),
              std::string::npos)
        << r.out;
  }
}

// xm-info's "Plays for" is the length xm-render gives the song once through, to the
// millisecond, on songs that end in the ways the pass tells apart.
TEST_F(ToolFiles, XmInfoGivesTheLengthXmRenderRenders) {
  std::vector<std::pair<const char*, XmModuleSpec>> cases;
  cases.emplace_back("to the end", sounding_module());
  {
    XmModuleSpec module_spec = xm_silent_module(3, 4, 1);
    PatternCell& jump = xm_cell(module_spec.patterns[2], module_spec.channels, 0, 0);
    jump.effect = effect_position_jump;
    // Pattern 2 jumps back to position 1 on its first row, so the song ends after 4 + 4 + 1 rows.
    jump.effect_param = 1;
    cases.emplace_back("a position jump back", module_spec);
  }
  {
    XmModuleSpec module_spec = xm_silent_module(1, 4, 1);
    PatternCell& loop_start = xm_cell(module_spec.patterns[0], module_spec.channels, 0, 0);
    loop_start.effect = effect_extended;
    loop_start.effect_param = extended_pattern_loop << 4;
    PatternCell& loop_end = xm_cell(module_spec.patterns[0], module_spec.channels, 1, 0);
    loop_end.effect = effect_extended;
    loop_end.effect_param = extended_pattern_loop << 4 | 2;
    PatternCell& tempo = xm_cell(module_spec.patterns[0], module_spec.channels, 2, 0);
    tempo.effect = effect_speed;
    // From 0x20 up the parameter is a BPM, here 64. Rows 0 and 1 play three times at 882 frames a
    // row, then rows 2 and 3 take about 1722 each, so a length counted from rows alone would be
    // wrong.
    tempo.effect_param = 0x40;
    cases.emplace_back("a pattern loop and a BPM change", module_spec);
  }
  for (const auto& [name, module_spec] : cases) {
    SCOPED_TRACE(name);
    const std::string module = write_file("song.xm", xm_write(module_spec));
    const ToolRun info = run(XM_INFO_PATH, {module});
    const ToolRun render = run(XM_RENDER_PATH, {module, "-o", root_ + "/song.wav"});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    ASSERT_EQ(render.exit_code, 0) << render.err;
    const size_t plays = info.out.find("Plays for    ");
    const size_t length = render.out.find("length ");
    ASSERT_NE(plays, std::string::npos) << info.out;
    ASSERT_NE(length, std::string::npos) << render.out;
    // The 13 characters of the label, padding included, are skipped and the text up to the next
    // space is taken. The 7 below are those of "length ". The two numbers are compared as text, so
    // their formatting must agree too.
    const std::string info_length =
        info.out.substr(plays + 13, info.out.find(' ', plays + 13) - plays - 13);
    const std::string render_length =
        render.out.substr(length + 7, render.out.find(' ', length + 7) - length - 7);
    EXPECT_EQ(info_length, render_length);
  }
}

}  // namespace
