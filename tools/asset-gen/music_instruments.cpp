#include "tools/asset-gen/music_instruments.h"

#include <algorithm>
#include <cmath>

namespace music {
namespace {

// The maths below is plain double arithmetic and sin, cos, exp and pow, rounded to 8-bit
// values at the end, and the noise is an integer generator: the same bytes on every build.

constexpr double pi = 3.141592653589793;
constexpr double c4_hz = 261.6255653005986;

// The rate at which a sample plays on note C-4 with the given relative note (linear table).
double playback_rate(int relative_note) { return 8363.0 * std::pow(2.0, relative_note / 12.0); }

// xorshift32: white noise from a fixed seed, -1 .. 1.
struct Noise {
  uint32_t state;

  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<int32_t>(state >> 16) / 32768.0 - 1.0;
  }
};

using Signal = std::vector<double>;

Signal silence_of(double seconds, double rate) {
  return Signal(static_cast<size_t>(seconds * rate), 0.0);
}

// A linear fade to zero over the last part of a one-shot sound, so that it ends silent.
void fade_tail(Signal& signal, double fraction) {
  const size_t fade = static_cast<size_t>(static_cast<double>(signal.size()) * fraction);
  for (size_t i = 0; i < fade; ++i) {
    signal[signal.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
  }
}

// The file keeps 8 bits of each value: the signal is scaled to the full 8-bit range and
// rounded there, so that the writer's keeping of the upper byte loses nothing more.
std::vector<int16_t> to_values(const Signal& signal) {
  double largest = 0.0;
  for (double v : signal) largest = std::max(largest, std::fabs(v));
  const double scale = largest > 0.0 ? 127.0 / largest : 0.0;
  std::vector<int16_t> values(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) {
    values[i] = static_cast<int16_t>(std::lround(signal[i] * scale) * 256);
  }
  return values;
}

XmSampleSpec one_shot(const Signal& signal, const char* name, uint8_t volume, int8_t relative_note,
                      uint8_t panning = 128, int8_t finetune = 0) {
  XmSampleSpec sample;
  sample.values = to_values(signal);
  sample.volume = volume;
  sample.finetune = finetune;
  sample.panning = panning;
  sample.relative_note = relative_note;
  sample.name = name;
  return sample;
}

// Noise with its low end taken away: a first difference, then a gentle smoothing.
Signal bright_noise(size_t count, uint32_t seed) {
  Noise noise{seed};
  Signal out(count);
  double previous = 0.0;
  double smooth = 0.0;
  for (double& v : out) {
    const double white = noise.next();
    smooth = 0.6 * smooth + 0.4 * (white - previous);
    previous = white;
    v = smooth;
  }
  return out;
}

// Sine partials at unrelated frequencies: the metallic ring of cymbals.
double metal(double t, const double (&hz)[6]) {
  double sum = 0.0;
  for (double f : hz) sum += std::sin(2.0 * pi * f * t);
  return sum / 6.0;
}

// ---- Drums -------------------------------------------------------------------------

XmSampleSpec kick_sample() {
  const double rate = playback_rate(12);
  Signal x = silence_of(0.36, rate);
  Noise noise{0x1234567u};
  double phase = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The pitch falls from about 190 Hz to 44 Hz: the punch, then the boom.
    phase += 2.0 * pi * (44.0 + 146.0 * std::exp(-t / 0.03)) / rate;
    const double body = std::sin(phase) * std::exp(-t / 0.15);
    const double click = noise.next() * std::exp(-t / 0.0015) * 0.5;
    x[i] = body + click;
  }
  fade_tail(x, 0.25);
  return one_shot(x, "kick", 64, 12);
}

XmSampleSpec snare_sample() {
  const double rate = playback_rate(12);
  Signal x = silence_of(0.26, rate);
  const Signal rattle = bright_noise(x.size(), 0x2468ACEu);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double tone = 0.5 * std::sin(2.0 * pi * 185.0 * t) * std::exp(-t / 0.04) +
                        0.3 * std::sin(2.0 * pi * 330.0 * t) * std::exp(-t / 0.025);
    x[i] = tone + 1.6 * rattle[i] * std::exp(-t / 0.065);
  }
  fade_tail(x, 0.3);
  return one_shot(x, "snare", 44, 12);
}

constexpr double hat_partials[6] = {3140.0, 4230.0, 5160.0, 6810.0, 7420.0, 9050.0};

Signal hat(double seconds, double decay, uint32_t seed) {
  const double rate = playback_rate(24);
  Signal x = silence_of(seconds, rate);
  const Signal hiss = bright_noise(x.size(), seed);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    x[i] = (0.35 * metal(t, hat_partials) + 1.4 * hiss[i]) * std::exp(-t / decay);
  }
  fade_tail(x, 0.3);
  return x;
}

XmSampleSpec closed_hat_sample() {
  return one_shot(hat(0.07, 0.016, 0x0BADF00Du), "closed hat", 38, 24, 160);
}

XmSampleSpec open_hat_sample() {
  return one_shot(hat(0.40, 0.12, 0x0DDBA11u), "open hat", 26, 24, 150);
}

XmSampleSpec crash_sample() {
  const double rate = playback_rate(19);
  constexpr double partials[6] = {2870.0, 3550.0, 4610.0, 5930.0, 7310.0, 8620.0};
  Signal x = silence_of(1.1, rate);
  const Signal hiss = bright_noise(x.size(), 0xC0FFEEu);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double swell = 1.0 - std::exp(-t / 0.002);
    x[i] = (0.3 * metal(t, partials) + 1.3 * hiss[i]) * std::exp(-t / 0.35) * swell;
  }
  fade_tail(x, 0.3);
  return one_shot(x, "crash", 30, 19, 112);
}

XmSampleSpec clap_sample() {
  const double rate = playback_rate(12);
  Signal x = silence_of(0.22, rate);
  const Signal hiss = bright_noise(x.size(), 0xC1A9u);
  constexpr double bursts[3] = {0.0, 0.009, 0.018};
  constexpr double tail_start = 0.027;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double level = 0.0;
    for (double start : bursts) {
      if (t >= start) level = std::max(level, std::exp(-(t - start) / 0.004));
    }
    if (t >= tail_start) level = std::max(level, 0.8 * std::exp(-(t - tail_start) / 0.06));
    x[i] = hiss[i] * level;
  }
  fade_tail(x, 0.3);
  return one_shot(x, "clap", 34, 12, 108);
}

// ---- Tones ---------------------------------------------------------------------------

// The waveforms below repeat every `period` values; played on C-4 with relative note 24 a
// period of 128 is a shade flat of middle C, which the finetune corrects.
constexpr int period = 128;
constexpr int tone_relative_note = 24;
constexpr int8_t tone_finetune = 2;

constexpr uint8_t forward = 1;
constexpr uint8_t ping_pong = 2;

// A sample of waveform periods whose loop of `loop_length` values ends the sample.
XmSampleSpec tone(const Signal& signal, const char* name, uint8_t volume, uint8_t loop_type,
                  uint32_t loop_length) {
  XmSampleSpec sample = one_shot(signal, name, volume, tone_relative_note, 128, tone_finetune);
  sample.loop_type = loop_type;
  sample.loop_start = static_cast<uint32_t>(signal.size()) - loop_length;
  sample.loop_length = loop_length;
  return sample;
}

// Lanczos factor: rounds off the ripple of a cut-off harmonic series.
double sigma(int harmonic, int count) {
  const double x = pi * harmonic / (count + 1);
  return std::sin(x) / x;
}

// Waves made of cosines only are mirror images of themselves about phase 0 and phase pi,
// so a ping-pong loop over half a period plays them as seamlessly as a forward loop.

// A narrow pulse centred on phase 0, thickened with a saw's spectrum in cosine phase.
double lead_wave(double phase) {
  constexpr int harmonics = 14;
  constexpr double duty = 0.28;
  double sum = 0.0;
  for (int h = 1; h <= harmonics; ++h) {
    const double pulse = 2.0 / (h * pi) * std::sin(h * pi * duty);
    sum += (0.8 * pulse + 0.35 / h) * sigma(h, harmonics) * std::cos(h * phase);
  }
  return sum;
}

// A square wave, hollow and bright, centred on phase 0.
double square_wave(double phase) {
  constexpr int harmonics = 15;
  double sum = 0.0;
  for (int h = 1; h <= harmonics; h += 2) {
    const double sign = (h / 2) % 2 == 0 ? 1.0 : -1.0;
    sum += sign / h * sigma(h, harmonics) * std::cos(h * phase);
  }
  return sum;
}

// Two periods, then the ping-pong loop over the half period that follows. The loop starts
// past the first value, where the mixer's loop handling has room on both sides.
XmSampleSpec ping_pong_wave(double (*wave)(double), const char* name, uint8_t volume) {
  Signal x(2 * period + period / 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = wave(2.0 * pi * static_cast<double>(i) / period);
  return tone(x, name, volume, ping_pong, period / 2);
}

// A saw that starts bright and darkens over its first periods; the last period loops
// forward to the very end of the sample.
XmSampleSpec bass_sample() {
  constexpr int periods = 14;
  constexpr int harmonics = 40;
  Signal x(static_cast<size_t>(periods) * period);
  for (int p = 0; p < periods; ++p) {
    const double brightness = 3.0 + 14.0 * std::exp(-p / 3.0);
    for (int i = 0; i < period; ++i) {
      const double phase = 2.0 * pi * i / period;
      double sum = 0.4 * std::sin(phase);  // a little more of the fundamental: weight
      for (int h = 1; h <= harmonics; ++h) {
        sum += std::sin(h * phase) / h * std::exp(-(h - 1) / brightness);
      }
      x[static_cast<size_t>(p) * period + i] = sum;
    }
  }
  return tone(x, "bass", 36, forward, period);
}

// Three saw-like voices a few cents apart. Each voice fits a whole number of half periods
// into the loop, so all three are mirror-symmetric at both of its ends and the ping-pong
// turns are seamless; only the direction of the chorus swirl reverses.
XmSampleSpec pad_sample() {
  constexpr int loop_start = 2 * period;
  constexpr int loop_length = 64 * period;
  constexpr int half_periods[3] = {127, 128, 129};
  constexpr int harmonics = 16;
  Signal x(loop_start + loop_length);
  for (size_t i = 0; i < x.size(); ++i) {
    const double from_loop = static_cast<double>(i) - loop_start;
    double sum = 0.0;
    for (int voice : half_periods) {
      const double phase = pi * voice * from_loop / loop_length;
      for (int h = 1; h <= harmonics; ++h) {
        sum += std::exp(-h / 6.0) / h * std::cos(h * phase);
      }
    }
    x[i] = sum;
  }
  return tone(x, "pad", 34, ping_pong, loop_length);
}

// A plucked string (Karplus-Strong) in integer arithmetic: a burst of noise circulating in
// a delay line that averages neighbouring values, so that it darkens as it decays.
XmSampleSpec pluck_sample() {
  constexpr int delay = 64;  // with the averaging's half value, 64.5 values a period
  const size_t count = static_cast<size_t>(0.8 * playback_rate(12));
  std::vector<int32_t> line(count, 0);
  Noise noise{0x51A7u};
  int32_t previous = 0;
  for (int i = 0; i < delay; ++i) {
    const auto white = static_cast<int32_t>(noise.next() * 24000.0);
    line[i] = (white + previous) / 2;
    previous = white;
  }
  for (size_t i = delay; i < count; ++i) {
    const int32_t older = i > delay ? line[i - delay - 1] : 0;
    line[i] = ((line[i - delay] + older) * 1020) >> 11;
  }
  Signal x(line.begin(), line.end());
  fade_tail(x, 0.2);
  // 64.5 values a period at 16,726 Hz is about 15 cents flat of C-4; finetune 20 lifts it.
  return one_shot(x, "pluck", 48, 12, 96, 20);
}

// Frequency modulation at an unrelated ratio: a bell whose brightness dies before its tone.
XmSampleSpec bell_sample() {
  const double rate = playback_rate(12);
  Signal x = silence_of(1.1, rate);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double index = 2.6 * std::exp(-t / 0.25);
    const double modulator = std::sin(2.0 * pi * 3.5 * c4_hz * t);
    const double attack = 1.0 - std::exp(-t / 0.001);
    x[i] = std::sin(2.0 * pi * c4_hz * t + index * modulator) * std::exp(-t / 0.5) * attack;
  }
  fade_tail(x, 0.2);
  return one_shot(x, "bell", 34, 12, 176);
}

// ---- Instruments ------------------------------------------------------------------

XmEnvelopeSpec envelope(std::vector<EnvelopePoint> points, uint8_t flags, uint8_t sustain = 0,
                        uint8_t loop_start = 0, uint8_t loop_end = 0) {
  XmEnvelopeSpec shape;
  shape.points = std::move(points);
  shape.sustain_point = sustain;
  shape.loop_start = loop_start;
  shape.loop_end = loop_end;
  shape.flags = flags;
  return shape;
}

constexpr uint8_t sustained = 1 | 2;
constexpr uint8_t looped = 1 | 4;

XmInstrumentSpec instrument(const char* name, XmSampleSpec sample) {
  XmInstrumentSpec result;
  result.name = name;
  result.samples.push_back(std::move(sample));
  return result;
}

}  // namespace

std::vector<XmInstrumentSpec> make_instruments() {
  std::vector<XmInstrumentSpec> all;
  all.push_back(instrument("kick", kick_sample()));
  all.push_back(instrument("snare", snare_sample()));
  all.push_back(instrument("closed hat", closed_hat_sample()));
  all.push_back(instrument("open hat", open_hat_sample()));
  all.push_back(instrument("crash", crash_sample()));

  // Ticks last about 15 ms: the bass speaks at once, sinks to its sustain level and stops
  // quickly after the key-off, so that staccato lines stay tight.
  XmInstrumentSpec bass_instrument = instrument("bass", bass_sample());
  bass_instrument.volume_envelope = envelope({{0, 64}, {4, 54}, {24, 42}, {30, 0}}, sustained, 2);
  bass_instrument.fadeout = 1024;
  all.push_back(bass_instrument);

  // The lead swells in over two ticks, settles, and sings on with a delayed vibrato of its
  // own; after the key-off it dies over about a quarter of a second.
  XmInstrumentSpec lead_instrument = instrument("lead", ping_pong_wave(lead_wave, "lead", 46));
  lead_instrument.volume_envelope = envelope({{0, 20}, {2, 64}, {14, 46}, {32, 0}}, sustained, 2);
  lead_instrument.fadeout = 700;
  lead_instrument.vibrato_type = 0;
  lead_instrument.vibrato_sweep = 36;
  lead_instrument.vibrato_depth = 5;
  lead_instrument.vibrato_rate = 16;
  all.push_back(lead_instrument);

  // The pad fades in over a beat, holds, and drifts slowly between the speakers.
  XmInstrumentSpec pad_instrument = instrument("pad", pad_sample());
  pad_instrument.volume_envelope = envelope({{0, 0}, {24, 64}, {80, 0}}, sustained, 1);
  pad_instrument.panning_envelope =
      envelope({{0, 32}, {48, 44}, {144, 20}, {192, 32}}, looped, 0, 0, 3);
  pad_instrument.fadeout = 300;
  all.push_back(pad_instrument);

  all.push_back(instrument("pluck", pluck_sample()));

  // A gate that loops every six ticks, one row at speed 6: the chords pulse in sixteenths,
  // in step with the rows, while the panning swings from side to side.
  XmInstrumentSpec arp_instrument = instrument("arp", ping_pong_wave(square_wave, "arp", 16));
  arp_instrument.volume_envelope = envelope({{0, 64}, {1, 58}, {4, 14}, {6, 64}}, looped, 0, 0, 3);
  arp_instrument.panning_envelope = envelope({{0, 20}, {24, 44}, {48, 20}}, looped, 0, 0, 2);
  arp_instrument.fadeout = 1400;
  all.push_back(arp_instrument);

  all.push_back(instrument("bell", bell_sample()));
  all.push_back(instrument("clap", clap_sample()));
  all.push_back(instrument("silence", one_shot({}, "silence", 0, 0)));

  return all;
}

}  // namespace music
