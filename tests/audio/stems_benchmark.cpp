// Time of a whole render of 60 s of a 32-channel module, every channel sounding: the mix alone,
// as a plain render makes it, against the mix with every channel's tap beside it, with the
// stream's scopes (the taps and each channel's window kept for the frame loop), and with
// every channel's stem (the taps and their 16-bit conversion, as xm-render --stems makes them,
// without writing files), and the mix with half the channels muted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/chunk_render.h"
#include "audio/mixer.h"
#include "audio/settings.h"
#include "audio/stream.h"
#include "audio/stream_scopes.h"
#include "player/memory_stream.h"
#include "player/sample_rate.h"
#include "player/song.h"
#include "player/xm_loader.h"
#include "tools/xm_writer/xm_writer.h"

namespace {

constexpr int channels = 32;
constexpr int seconds_rendered = 60;

XmInstrumentSpec looping_wave(int length, double harmonics, uint8_t panning) {
  XmSampleSpec wave;
  wave.sixteen_bit = true;
  for (int k = 0; k < length; ++k) {
    const double phase = 2.0 * M_PI * k / length;
    wave.values.push_back(
        static_cast<int16_t>(6000.0 * (std::sin(phase) + std::sin(harmonics * phase) / 3.0)));
  }
  wave.loop_type = 1;
  wave.loop_length = static_cast<uint32_t>(length);
  wave.panning = panning;
  XmInstrumentSpec instrument;
  instrument.samples.push_back(wave);
  // A decaying volume envelope, so that the gains move.
  instrument.volume_envelope.points = {{0, 64}, {20, 40}, {60, 24}};
  instrument.volume_envelope.flags = 1;
  return instrument;
}

// Four patterns of 64 rows; each channel strikes a note every eight rows, the channels
// staggered, from one of four looping instruments: all 32 sound all the time.
std::vector<uint8_t> band_of_32() {
  XmModuleSpec module_spec;
  module_spec.channels = channels;
  module_spec.orders = {0, 1, 2, 3};
  module_spec.patterns.resize(4);
  for (int p = 0; p < 4; ++p) {
    module_spec.patterns[p].rows = 64;
    for (int c = 0; c < channels; ++c) {
      for (int row = c % 8; row < 64; row += 8) {
        PatternCell& cell = xm_cell(module_spec.patterns[p], channels, row, c);
        cell.note = static_cast<uint8_t>(25 + (c * 5 + row + p * 7) % 48);
        cell.instrument = static_cast<uint8_t>(1 + c % 4);
      }
    }
  }
  module_spec.instruments = {looping_wave(64, 3, 40), looping_wave(200, 5, 100),
                             looping_wave(333, 2, 160), looping_wave(1000, 7, 220)};
  return xm_write(module_spec);
}

const std::vector<uint8_t>& module_bytes() {
  static const std::vector<uint8_t> bytes = band_of_32();
  return bytes;
}

// Renders the whole length, each chunk through render_one; with scopes, the stream's scopes
// on (audio/stream_scopes.h) as a live program has them.
template <class RenderOne>
void render(benchmark::State& state, uint32_t muted, RenderOne render_one, bool scopes = false) {
  memory_stream_install();
  const std::vector<uint8_t>& module = module_bytes();
  const MemoryStream source{static_cast<int32_t>(module.size()), 0, module.data()};
  mixer_muted_channels.store(muted);
  for (auto _ : state) {
    Song* song = song_create(&source);
    if (song == nullptr || !audio_prepare_offline(song)) {
      state.SkipWithError("does not load");
      break;
    }
    if (scopes) stream_scopes_enable(song);
    for (int frames = 0; frames < seconds_rendered * sample_rate; frames += chunk_frames) {
      render_one();
    }
    benchmark::DoNotOptimize(pcm_buffer[0]);
    song_free(song);
    stream_scopes_disable();
  }
  mixer_muted_channels.store(0);
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * seconds_rendered, benchmark::Counter::kIsRate);
}

void BM_mix(benchmark::State& state) {
  render(state, 0, [] { render_chunk(); });
}

void BM_mix_half_muted(benchmark::State& state) {
  render(state, 0xFFFF0000, [] { render_chunk(); });
}

// Each channel's two voices into the channel's buffer.
struct ChannelTaps {
  std::vector<std::vector<float>> buffers;
  ChunkTaps taps;

  ChannelTaps() {
    audio_compute_settings();
    buffers.assign(channels, std::vector<float>(static_cast<size_t>(chunk_frames) * 2));
    taps.tap_of = [](int32_t voice, void* user) {
      return MixerTap{static_cast<ChannelTaps*>(user)->buffers[voice % channels].data(), 0,
                      chunk_frames};
    };
    taps.user = this;
  }
};

void BM_mix_and_32_stems(benchmark::State& state) {
  ChannelTaps channel_taps;
  std::vector<std::vector<float>>& taps = channel_taps.buffers;
  std::vector<std::vector<int16_t>> pcm(channels, std::vector<int16_t>(taps[0].size()));
  render(state, 0, [&] {
    render_chunk_tapped(&channel_taps.taps);
    for (int c = 0; c < channels; ++c) {
      convert_to_pcm16(chunk_frames, taps[c].data(), pcm[c].data());
    }
    benchmark::DoNotOptimize(pcm[channels - 1][0]);
  });
}

// The taps alone, without the conversion: what a reader of each channel's sound costs.
void BM_mix_and_32_taps(benchmark::State& state) {
  ChannelTaps channel_taps;
  render(state, 0, [&] {
    render_chunk_tapped(&channel_taps.taps);
    benchmark::DoNotOptimize(channel_taps.buffers[channels - 1][0]);
  });
}

// The live programs' scopes: every chunk with its 32 taps, each channel's window from its
// trigger, kept in the chunk's slot.
void BM_mix_and_32_scopes(benchmark::State& state) {
  render(
      state, 0, [] { render_chunk(); }, true);
}

BENCHMARK(BM_mix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mix_and_32_scopes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mix_and_32_taps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mix_half_muted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mix_and_32_stems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
