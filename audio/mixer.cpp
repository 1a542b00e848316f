#include "audio/mixer.h"

// The x86 frame loops: on where the compiler targets x86 with SSE2, unless the build switches
// them off (DEMO_MIXER_X86=0). Elsewhere the portable vector form stands in for them.
#if !defined(DEMO_MIXER_X86)
#define DEMO_MIXER_X86 1
#endif
#if DEMO_MIXER_X86 && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define MIXER_X86_LOOPS 1
#else
#define MIXER_X86_LOOPS 0
#endif

#if MIXER_X86_LOOPS
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/mixer_reference.h"
#include "audio/settings.h"
#include "player/song.h"  // the Sample records the voices play
#include "player/voice.h"

namespace {

// Gain 255 adds a value at full size: the scale is 1/255 in single precision.
constexpr float gain_scale = 0.003921569f;
// The current gains carry 8 fraction bits.
constexpr double current_unit = 0.00390625;
// The step of 256 Hz at 44,100 Hz, in units of 2^-32: a zero step counts as this much when
// the frames to a boundary are counted, so that the division stays defined.
constexpr uint64_t zero_step_stand_in = 24932236;
constexpr uint64_t bit0 = 1;
constexpr uint64_t low32 = 0xFFFFFFFF;

struct Gains {
  double left;
  double right;
};

// --- Gains -------------------------------------------------------------------------------

// Rounds to single precision. Through the intrinsic where there is one, because g++ 12 at -O2
// drops the rounding of two such conversions side by side: it turns them into one vector
// conversion to float and back, and then loses that pair. Elsewhere through a volatile, which
// no compiler may fold away.
double single(double x) {
#if MIXER_X86_LOOPS
  return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(x)));
#else
  volatile float rounded = static_cast<float>(x);
  return rounded;
#endif
}

// The gain a ramp starts from: a current gain (times 256) in units of full scale.
double gain_from_current(uint32_t current) { return single(current * current_unit * gain_scale); }

double constant_gain(int32_t volume) { return single(volume * double{gain_scale}); }

// Per-frame change of a gain that moves by d (in the unit of volume) over a ramp.
float ramp_step(int64_t d) {
  if (d == 0) return 0.0f;
  return static_cast<float>(single(static_cast<double>(d) * gain_scale * inverse_ramp_length));
}

// Back to times 256, rounded to nearest, ties to even (the default rounding mode).
uint32_t current_from_gain(double gain) {
  return static_cast<uint32_t>(std::llrint(gain * 255.0 * 256.0));
}

// Frames of gain ramp for this pass; sets a new ramp up when the targets have moved away
// from the ones the running ramp aims at, or when none runs.
int32_t ramp_frames(Voice& v) {
  if (v.ramp_frames_left != 0 && v.volume_left == v.ramp_target_left &&
      v.volume_right == v.ramp_target_right) {
    return v.ramp_frames_left;
  }
  v.ramp_target_left = v.volume_left;
  v.ramp_target_right = v.volume_right;
  const int64_t d_left = int64_t{v.volume_left} - int64_t{v.current_left >> 8};
  const int64_t d_right = int64_t{v.volume_right} - int64_t{v.current_right >> 8};
  v.ramp_step_left = ramp_step(d_left);
  v.ramp_step_right = ramp_step(d_right);
  if (d_left == 0 && d_right == 0) {
    v.ramp_frames_left = 0;
    return 0;
  }
  return ramp_length;
}

// --- Frames to the boundary -------------------------------------------------------------

struct Pass {
  int32_t frames;
  bool ends_at_boundary;
};

// Frames until the distance is covered, counted on the 2^-24 forms of distance and step.
uint64_t frames_to_cover(uint64_t distance, uint64_t step) {
  const uint64_t distance24 = distance >> 8;
  // A zero step, or one too small to show in units of 2^-24, counts as 256 Hz.
  uint64_t step24 = static_cast<uint32_t>(step >> 8);
  if (step24 == 0) step24 = zero_step_stand_in >> 8;
  const uint64_t frames = distance24 / step24;
  return frames + (frames * step24 != distance24 ? 1 : 0);
}

// Whether count moves of the given size stay within room, without overflowing 64 bits.
bool moves_fit(uint64_t move, uint32_t count, uint64_t room) {
  const uint64_t low = (move & low32) * count;
  const uint64_t high = (move >> 32) * count;
  if (high > low32) return false;
  const uint64_t total = (high << 32) + low;
  return total >= low && total <= room;
}

// Counting on the 2^-24 forms lets each frame of a pass move a crumb (below 2^-24 of a
// value) further than counted, so the last frames can pass the boundary by a little: below a
// loop start of 0 that reads before data[0]. And a step of 256 values or more loses its upper
// bits in the 2^-24 form, so a pass could run far past the end. Such a pass is cut before its
// first frame that would read outside data (indices 0 .. length + 7) and ends at the
// boundary; any other pass keeps its count.
int32_t frames_inside_data(uint64_t position, uint64_t delta, bool forward, int32_t frames,
                           uint32_t length) {
  if (frames == 0) return 0;
  const uint64_t last_index = std::min<uint64_t>(uint64_t{length} + 6, low32);
  const uint64_t highest = last_index << 32 | low32;
  const uint64_t first = position & ~bit0;
  if (first > highest) return 0;
  const uint64_t move = forward ? delta & ~bit0 : 0 - (delta & ~bit0);
  const uint64_t room = forward ? highest - first : first;
  if (move == 0 || moves_fit(move, static_cast<uint32_t>(frames - 1), room)) return frames;
  return static_cast<int32_t>(room / move + 1);
}

Pass plan_pass(const Voice& v, const Sample& s, uint64_t position, uint64_t delta, bool forward,
               int32_t to_go) {
  uint32_t boundary = s.loop_start;
  if (forward) {
    const uint32_t loop_end = s.loop_start + s.loop_length;
    const bool before_loop_end =
        static_cast<int32_t>(v.position_int) <= static_cast<int32_t>(loop_end);
    boundary = before_loop_end ? loop_end : s.length;
  }
  const uint64_t boundary_position = uint64_t{boundary} << 32;
  if (forward ? position >= boundary_position : position <= boundary_position) return {0, true};

  Pass pass{to_go, false};
  const uint64_t distance = forward ? boundary_position - position : position - boundary_position;
  if ((distance >> 32) < (uint64_t{1} << 24)) {
    const uint64_t frames = frames_to_cover(distance, v.step);
    if (frames <= static_cast<uint64_t>(to_go)) pass = {static_cast<int32_t>(frames), true};
  }
  const int32_t inside = frames_inside_data(position, delta, forward, pass.frames, s.length);
  if (inside < pass.frames) pass = {inside, true};
  return pass;
}

// --- Loops ----------------------------------------------------------------------------------

void store_position(Voice& v, uint64_t position) {
  v.position_int = static_cast<uint32_t>(position >> 32);
  v.position_frac = static_cast<uint32_t>(position);
}

void wrap_forward_loop(Voice& v, const Sample& s, uint64_t position) {
  const uint32_t loop_end = s.loop_start + s.loop_length;
  uint32_t whole = static_cast<uint32_t>(position >> 32);
  uint32_t frac = static_cast<uint32_t>(position);
  if (whole < s.loop_length) {
    // Subtracting the loop would pass below 0. A pass that stopped a crumb short of the end
    // of a loop starting at 0 gets here: it goes on from the loop start.
    whole = s.loop_start;
    frac = 0;
  } else {
    whole -= s.loop_length;
    // A position several loops past the end (a late start offset) needs more subtractions:
    // as many as the remainder takes.
    if (whole >= loop_end) whole = s.loop_start + (whole - s.loop_start) % s.loop_length;
  }
  v.position_int = whole;
  v.position_frac = frac;
}

// Reflects at the loop end (moving forward) or the loop start (moving backward), and again
// at the other end while the position lies outside the loop. After the first reflection
// each further pair of them moves the position by two loop lengths, so the number of
// further reflections comes from one division.
void reflect_ping_pong(Voice& v, const Sample& s, uint64_t position) {
  const uint64_t start = uint64_t{s.loop_start} << 32;
  const uint64_t loop = uint64_t{s.loop_length} << 32;
  const uint64_t end = start + loop;
  if (v.direction == 1) {
    const int64_t past_end = static_cast<int64_t>(position - end);
    const uint64_t further = past_end > 0 ? static_cast<uint64_t>(past_end) / loop : 0;
    if (further % 2 == 0) {
      position = 2 * end - position - 1 + further * loop;
      v.direction = 2;
    } else {
      position -= (further + 1) * loop;
      v.direction = 1;
    }
  } else {
    const int64_t before_start = static_cast<int64_t>(start - 1 - position);
    const uint64_t further = before_start > 0 ? static_cast<uint64_t>(before_start) / loop : 0;
    if (further % 2 == 0) {
      position = 2 * start - position - 1 - further * loop;
      v.direction = 1;
    } else {
      position += (further + 1) * loop;
      v.direction = 2;
    }
  }
  // A pass that stopped a crumb short of a loop start of 0 reflects to just below 0; it goes
  // on from the loop start.
  if (static_cast<int64_t>(position) < 0) {
    position = 0;
    v.direction = 1;
  }
  store_position(v, position);
}

// Brings a voice that reached its boundary back into its loop. False when the sample has no
// loop (or an empty one): the voice ends.
bool loop_back(Voice& v, const Sample& s, uint64_t position) {
  if (s.loop_length == 0) return false;
  if (s.loop_mode == loop_forward) {
    wrap_forward_loop(v, s, position);
    return true;
  }
  if (s.loop_mode == loop_pingpong) {
    reflect_ping_pong(v, s, position);
    return true;
  }
  return false;
}

// --- Frame loops ----------------------------------------------------------------------------
//
// Every form mixes n frames from position, moving by delta (the step, or minus the step
// moving backward), and returns the position after them. A frame interpolates between the
// values at its whole position and the next, weighted by the upper 31 bits of the fraction,
// and adds value x gain into its two slots, in double precision, each slot read and written
// as a float. Then bit 0 of the position is cleared and delta added. The ramp form grows the
// gains by steps after each frame; the constant form keeps them.
//
// A run's frames go into out (as to_out says) and, unless to_tap is none, into tap beside it.
// Put::add adds into the slots; Put::store writes them as adding into cleared slots would
// (0.0 + value x gain, so that -0 becomes +0 as it does there), without reading them first.

enum class Put { none, add, store };

// Frame k of a tap; a form without one carries null along, never moved.
template <Put put>
float* frames_on(float* tap, int32_t k) {
  if constexpr (put != Put::none) {
    return tap + 2 * k;
  } else {
    return nullptr;
  }
}

// A slot as a double before the frame is added: itself, or 0 for a slot stored over.
template <Put put>
double slot_before(const float* slot) {
  if constexpr (put == Put::add) {
    return *slot;
  } else {
    return 0.0;
  }
}

// Frame by frame, as written down.
struct PlainFrames {
  template <Put put>
  static void put_frame(float* slot, double left, double right) {
    if constexpr (put != Put::none) {
      slot[0] = static_cast<float>(slot_before<put>(slot) + left);
      slot[1] = static_cast<float>(slot_before<put>(slot + 1) + right);
    }
  }

  template <Put to_out, Put to_tap>
  static void add_frame(const int16_t* data, uint64_t position, float* slot, float* tap,
                        double left, double right) {
    const uint32_t i = static_cast<uint32_t>(position >> 32);
    const double t = (static_cast<uint32_t>(position) >> 1) * 0x1p-31;
    const double s0 = data[i];
    const double s1 = data[size_t{i} + 1];
    const double value = s0 + t * (s1 - s0);
    put_frame<to_out>(slot, value * left, value * right);
    put_frame<to_tap>(tap, value * left, value * right);
  }

  template <bool ramp, Put to_out, Put to_tap>
  static uint64_t run(const int16_t* data, uint64_t position, uint64_t delta, int32_t n, float* out,
                      float* tap, Gains& gains, Gains steps) {
    for (int32_t k = 0; k < n; ++k) {
      add_frame<to_out, to_tap>(data, position, out + 2 * k, frames_on<to_tap>(tap, k), gains.left,
                                gains.right);
      if constexpr (ramp) {
        gains.left += steps.left;
        gains.right += steps.right;
      }
      position = (position & ~bit0) + delta;
    }
    return position;
  }
};

// The vector forms take four frames at a time. The interpolation ignores bit 0 of the
// position and the position is even after every frame, so frame k of a run reads at
// at + k x advance, with at and advance the start and delta with bit 0 cleared: the four
// positions follow from one. They mix the same bytes as the plain form:
//  - value = s0 + t x (s1 - s0) is computed as (s0 - d) + (1 + t) x d with d = s1 - s0:
//    1 + t is the double whose mantissa holds the fraction bits, s0 - d and d come from one
//    multiply-add of the value pair each, and every step is exact, so the value is the same;
//  - the products, sums and conversions are the same IEEE operations, lane by lane;
//  - the ramp's running gains still grow one frame after the other.
// A run's last frames, fewer than four, go through the plain form.

// The position fractions of frames, shifted to the top of 64-bit lanes so that adding the
// advance drops the whole part; 1 + t has them in the top of its mantissa.
uint64_t fraction_bits(uint64_t position) { return position << 32; }
constexpr int mantissa_shift = 12;
constexpr uint64_t one_bits = 0x3FF0000000000000;  // 1.0

template <bool ramp, Put to_out, Put to_tap>
uint64_t finish_run(const int16_t* data, uint64_t at, uint64_t advance, uint64_t delta,
                    int32_t done, int32_t n, float* out, float* tap, Gains& gains, Gains steps) {
  // The last frame moves on by the whole delta, bit 0 included.
  if (done == n) return at - advance + delta;
  return PlainFrames::run<ramp, to_out, to_tap>(data, at, delta, n - done, out + 2 * done,
                                                frames_on<to_tap>(tap, done), gains, steps);
}

// The position after n frames: each frame clears bit 0 and adds delta.
uint64_t skip_frames(uint64_t position, uint64_t delta, int32_t n) {
  return (position & ~bit0) + uint64_t(n - 1) * (delta & ~bit0) + delta;
}

// The gains of a ramp after n frames, grown one frame after the other as every form grows them.
void grow_gains(Gains& gains, Gains steps, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    gains.left += steps.left;
    gains.right += steps.right;
  }
}

// Where a voice's frames go, from frame `at` of the call on: into out (nowhere when null),
// adding into its slots; and those from tap_first up to tap_end into tap beside it unless
// that is null, adding, or storing over its slots when store_tap is set. Frames are counted
// from the call's first frame, where out starts; tap starts at frame tap_first.
struct Targets {
  float* out;
  float* tap;
  bool store_tap;
  int32_t tap_first;
  int32_t tap_end;
  int32_t at;
};

// The targets n frames further on.
Targets targets_after(Targets to, int32_t n) {
  to.at += n;
  return to;
}

// Frame k of the call in out; null for none.
float* out_frame(const Targets& to, int32_t k) {
  return to.out == nullptr ? nullptr : to.out + 2 * k;
}

// Frame k of the call in the tap, one of the frames it takes.
float* tap_frame(const Targets& to, int32_t k) { return to.tap + 2 * (k - to.tap_first); }

// Of the n frames from `at` on, those from first up to end go into the tap; none without one.
struct TapSpan {
  int32_t first;
  int32_t end;
};

TapSpan tap_span(const Targets& to, int32_t n) {
  if (to.tap == nullptr) return {to.at + n, to.at + n};
  const int32_t first = std::clamp(to.tap_first, to.at, to.at + n);
  return {first, std::clamp(to.tap_end, first, to.at + n)};
}

// n frames of silence into the tap when it is stored over: what adding nothing into a
// cleared slot leaves.
void store_silence(const Targets& to, int32_t n) {
  if (!to.store_tap) return;
  const TapSpan span = tap_span(to, n);
  if (span.first < span.end) std::fill(tap_frame(to, span.first), tap_frame(to, span.end), 0.0f);
}

// A form's run of n frames into out and tap (either null: not into that one), with a gain
// ramp or at constant gain. Into neither, the voice only moves on, its gains growing as a
// run grows them.
template <class Frames, bool ramp>
uint64_t run_part(float* out, float* tap, bool store_tap, const int16_t* data, uint64_t position,
                  uint64_t delta, int32_t n, Gains& gains, Gains steps) {
  if (n == 0) return position;
  if (out == nullptr && tap == nullptr) {
    if constexpr (ramp) grow_gains(gains, steps, n);
    return skip_frames(position, delta, n);
  }
  if (out == nullptr) {
    // A muted voice's tap is the only target: it takes the place of the block.
    if (store_tap) {
      return Frames::template run<ramp, Put::store, Put::none>(data, position, delta, n, tap,
                                                               nullptr, gains, steps);
    }
    return Frames::template run<ramp, Put::add, Put::none>(data, position, delta, n, tap, nullptr,
                                                           gains, steps);
  }
  if (tap == nullptr) {
    return Frames::template run<ramp, Put::add, Put::none>(data, position, delta, n, out, nullptr,
                                                           gains, steps);
  }
  if (store_tap) {
    return Frames::template run<ramp, Put::add, Put::store>(data, position, delta, n, out, tap,
                                                            gains, steps);
  }
  return Frames::template run<ramp, Put::add, Put::add>(data, position, delta, n, out, tap, gains,
                                                        steps);
}

// A run of n frames into the targets. A tap that takes some of them only splits it in three:
// the frames before its span, those in it and those after it, which mix what one run would.
template <class Frames, bool ramp>
uint64_t run_into(const Targets& to, const int16_t* data, uint64_t position, uint64_t delta,
                  int32_t n, Gains& gains, Gains steps) {
  const TapSpan span = tap_span(to, n);
  const int32_t end = to.at + n;
  if (span.first == span.end) {
    return run_part<Frames, ramp>(out_frame(to, to.at), nullptr, false, data, position, delta, n,
                                  gains, steps);
  }
  if (span.first == to.at && span.end == end) {
    return run_part<Frames, ramp>(out_frame(to, to.at), tap_frame(to, to.at), to.store_tap, data,
                                  position, delta, n, gains, steps);
  }
  position = run_part<Frames, ramp>(out_frame(to, to.at), nullptr, false, data, position, delta,
                                    span.first - to.at, gains, steps);
  position =
      run_part<Frames, ramp>(out_frame(to, span.first), tap_frame(to, span.first), to.store_tap,
                             data, position, delta, span.end - span.first, gains, steps);
  return run_part<Frames, ramp>(out_frame(to, span.end), nullptr, false, data, position, delta,
                                end - span.end, gains, steps);
}

// Portable: the compiler's own vector types, which it maps onto SSE2, NEON or WebAssembly
// SIMD (or onto plain registers where there are none); the steps of the SSE2 form below.
using f64x2 = double __attribute__((vector_size(16)));
using u64x2 = uint64_t __attribute__((vector_size(16)));
using i32x4 = int32_t __attribute__((vector_size(16)));
using f32x2 = float __attribute__((vector_size(8)));

struct PortableFrames {
  // The values of two frames from their halves of value lanes and their fraction lanes.
  static f64x2 interpolate(i32x4 s0_minus_d, i32x4 d, u64x2 fractions, bool high) {
    const auto half = [high](i32x4 v) {
      return high ? __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), f64x2)
                  : __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), f64x2);
    };
    const f64x2 one_plus_t = __builtin_bit_cast(f64x2, (fractions >> mantissa_shift) | one_bits);
    return half(s0_minus_d) + one_plus_t * half(d);
  }

  // slot = float(double(slot) + value x gain), left and right at once.
  template <Put put>
  static void add_frame(float* slot, double value, f64x2 gains) {
    f64x2 before = {0.0, 0.0};
    if constexpr (put == Put::add) {
      f32x2 loaded;
      std::memcpy(&loaded, slot, sizeof loaded);
      before = __builtin_convertvector(loaded, f64x2);
    }
    const f64x2 values = {value, value};
    const f32x2 after = __builtin_convertvector(before + values * gains, f32x2);
    std::memcpy(slot, &after, sizeof after);
  }

  template <bool ramp, Put to_out, Put to_tap>
  static uint64_t run(const int16_t* data, uint64_t position, uint64_t delta, int32_t n, float* out,
                      float* tap, Gains& gains, Gains steps) {
    const uint64_t advance = delta & ~bit0;
    uint64_t at = position & ~bit0;
    u64x2 fractions01 = {fraction_bits(at), fraction_bits(at + advance)};
    u64x2 fractions23 = {fraction_bits(at + 2 * advance), fraction_bits(at + 3 * advance)};
    const uint64_t fractions_step = fraction_bits(4 * advance);
    f64x2 gain = {gains.left, gains.right};
    const f64x2 step = {steps.left, steps.right};
    const auto mix = [&](int32_t slot, double value) {
      add_frame<to_out>(out + slot, value, gain);
      if constexpr (to_tap != Put::none) add_frame<to_tap>(tap + slot, value, gain);
      if constexpr (ramp) gain += step;
    };
    int32_t k = 0;
    for (; n - k >= 4; k += 4, at += 4 * advance) {
      i32x4 s0;
      i32x4 s1;
      for (int f = 0; f < 4; ++f) {
        const size_t i = static_cast<uint32_t>((at + f * advance) >> 32);
        s0[f] = data[i];
        s1[f] = data[i + 1];
      }
      const i32x4 d = s1 - s0;
      const i32x4 base = s0 - d;
      const f64x2 v01 = interpolate(base, d, fractions01, false);
      const f64x2 v23 = interpolate(base, d, fractions23, true);
      fractions01 += fractions_step;
      fractions23 += fractions_step;
      mix(2 * k, v01[0]);
      mix(2 * k + 2, v01[1]);
      mix(2 * k + 4, v23[0]);
      mix(2 * k + 6, v23[1]);
    }
    gains.left = gain[0];
    gains.right = gain[1];
    return finish_run<ramp, to_out, to_tap>(data, at, advance, delta, k, n, out, tap, gains, steps);
  }
};

#if MIXER_X86_LOOPS

// The values at a position's whole part and the next one, as one 32-bit lane, the first in
// the low half.
int32_t pair_at(const int16_t* data, uint64_t position) {
  int32_t pair;
  std::memcpy(&pair, data + static_cast<uint32_t>(position >> 32), sizeof pair);
  return pair;
}

int64_t fraction_lane(uint64_t position) { return static_cast<int64_t>(fraction_bits(position)); }

__m128i pairs_at(const int16_t* data, uint64_t a, uint64_t b) {
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(pair_at(data, a)),
                            _mm_cvtsi32_si128(pair_at(data, b)));
}

// Per lane of value pairs: 2 s0 - s1, and s1 - s0.
__m128i s0_minus_d(__m128i pairs) { return _mm_madd_epi16(pairs, _mm_set1_epi32(0xFFFF0002)); }
__m128i difference(__m128i pairs) { return _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001FFFF)); }

// SSE2: a frame's left and right slots are one pair of doubles.
struct Sse2Frames {
  static __m128d interpolate(__m128i pairs, __m128i fractions) {
    const __m128d one_plus_t = _mm_castsi128_pd(
        _mm_or_si128(_mm_srli_epi64(fractions, mantissa_shift), _mm_set1_epi64x(one_bits)));
    return _mm_add_pd(_mm_cvtepi32_pd(s0_minus_d(pairs)),
                      _mm_mul_pd(one_plus_t, _mm_cvtepi32_pd(difference(pairs))));
  }

  // slot = float(double(slot) + value x gain), left and right at once.
  template <Put put>
  static void add_frame(float* slot, __m128d value, __m128d gains) {
    const __m128d before = put == Put::add ? _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(
                                                 reinterpret_cast<const __m128i*>(slot))))
                                           : _mm_setzero_pd();
    const __m128d after = _mm_add_pd(before, _mm_mul_pd(value, gains));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(slot), _mm_castps_si128(_mm_cvtpd_ps(after)));
  }

  static __m128d unpack_first(__m128d v) { return _mm_unpacklo_pd(v, v); }
  static __m128d unpack_second(__m128d v) { return _mm_unpackhi_pd(v, v); }

  template <bool ramp, Put to_out, Put to_tap>
  static uint64_t run(const int16_t* data, uint64_t position, uint64_t delta, int32_t n, float* out,
                      float* tap, Gains& gains, Gains steps) {
    const uint64_t advance = delta & ~bit0;
    uint64_t at = position & ~bit0;
    __m128i fractions01 = _mm_set_epi64x(fraction_lane(at + advance), fraction_lane(at));
    __m128i fractions23 =
        _mm_set_epi64x(fraction_lane(at + 3 * advance), fraction_lane(at + 2 * advance));
    const __m128i fractions_step = _mm_set1_epi64x(fraction_lane(4 * advance));
    __m128d gain = _mm_set_pd(gains.right, gains.left);
    const __m128d step = _mm_set_pd(steps.right, steps.left);
    const auto mix = [&](int32_t slot, __m128d value) {
      add_frame<to_out>(out + slot, value, gain);
      if constexpr (to_tap != Put::none) add_frame<to_tap>(tap + slot, value, gain);
      if constexpr (ramp) gain = _mm_add_pd(gain, step);
    };
    int32_t k = 0;
    for (; n - k >= 4; k += 4, at += 4 * advance) {
      const __m128d v01 = interpolate(pairs_at(data, at, at + advance), fractions01);
      const __m128d v23 =
          interpolate(pairs_at(data, at + 2 * advance, at + 3 * advance), fractions23);
      fractions01 = _mm_add_epi64(fractions01, fractions_step);
      fractions23 = _mm_add_epi64(fractions23, fractions_step);
      mix(2 * k, unpack_first(v01));
      mix(2 * k + 2, unpack_second(v01));
      mix(2 * k + 4, unpack_first(v23));
      mix(2 * k + 6, unpack_second(v23));
    }
    gains.left = _mm_cvtsd_f64(gain);
    gains.right = _mm_cvtsd_f64(unpack_second(gain));
    return finish_run<ramp, to_out, to_tap>(data, at, advance, delta, k, n, out, tap, gains, steps);
  }
};

// AVX2, chosen at run time where the processor has it: two frames' slots are one vector of
// four doubles.
#define MIXER_AVX2 __attribute__((target("avx2")))

struct Avx2Frames {
  MIXER_AVX2 static __m256d interpolate(const int16_t* data, uint64_t at, uint64_t advance,
                                        __m256i fractions) {
    const __m128i pairs = _mm_unpacklo_epi64(pairs_at(data, at, at + advance),
                                             pairs_at(data, at + 2 * advance, at + 3 * advance));
    const __m256d one_plus_t = _mm256_castsi256_pd(_mm256_or_si256(
        _mm256_srli_epi64(fractions, mantissa_shift), _mm256_set1_epi64x(one_bits)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(s0_minus_d(pairs)),
                         _mm256_mul_pd(one_plus_t, _mm256_cvtepi32_pd(difference(pairs))));
  }

  // Two frames: slot = float(double(slot) + value x gain) for their four slots.
  template <Put put>
  MIXER_AVX2 static void add_frames(float* slots, __m256d values, __m256d gains) {
    const __m256d before =
        put == Put::add ? _mm256_cvtps_pd(_mm_loadu_ps(slots)) : _mm256_setzero_pd();
    _mm_storeu_ps(slots, _mm256_cvtpd_ps(_mm256_add_pd(before, _mm256_mul_pd(values, gains))));
  }

  // Each of the first two (last two) values twice, for the left and right slots.
  MIXER_AVX2 static __m256d first_two(__m256d v) { return _mm256_permute4x64_pd(v, 0x50); }
  MIXER_AVX2 static __m256d last_two(__m256d v) { return _mm256_permute4x64_pd(v, 0xFA); }

  // The gains of the next two frames, left and right of each; a ramp moves on by two steps.
  template <bool ramp>
  MIXER_AVX2 static __m256d next_two(__m128d& gain, __m128d step) {
    if constexpr (ramp) {
      const __m128d first = gain;
      const __m128d second = _mm_add_pd(first, step);
      gain = _mm_add_pd(second, step);
      return _mm256_set_m128d(second, first);
    } else {
      return _mm256_set_m128d(gain, gain);
    }
  }

  template <bool ramp, Put to_out, Put to_tap>
  MIXER_AVX2 static uint64_t run(const int16_t* data, uint64_t position, uint64_t delta, int32_t n,
                                 float* out, float* tap, Gains& gains, Gains steps) {
    const uint64_t advance = delta & ~bit0;
    uint64_t at = position & ~bit0;
    __m256i fractions =
        _mm256_set_epi64x(fraction_lane(at + 3 * advance), fraction_lane(at + 2 * advance),
                          fraction_lane(at + advance), fraction_lane(at));
    const __m256i fractions_step = _mm256_set1_epi64x(fraction_lane(4 * advance));
    __m128d gain = _mm_set_pd(gains.right, gains.left);
    const __m128d step = _mm_set_pd(steps.right, steps.left);
    int32_t k = 0;
    for (; n - k >= 4; k += 4, at += 4 * advance) {
      const __m256d values = interpolate(data, at, advance, fractions);
      fractions = _mm256_add_epi64(fractions, fractions_step);
      const __m256d first = first_two(values);
      const __m256d first_gains = next_two<ramp>(gain, step);
      add_frames<to_out>(out + 2 * k, first, first_gains);
      if constexpr (to_tap != Put::none) add_frames<to_tap>(tap + 2 * k, first, first_gains);
      const __m256d last = last_two(values);
      const __m256d last_gains = next_two<ramp>(gain, step);
      add_frames<to_out>(out + 2 * k + 4, last, last_gains);
      if constexpr (to_tap != Put::none) add_frames<to_tap>(tap + 2 * k + 4, last, last_gains);
    }
    gains.left = _mm_cvtsd_f64(gain);
    gains.right = _mm_cvtsd_f64(_mm_unpackhi_pd(gain, gain));
    // Clear the upper halves before SSE code runs again (g++ does not do it for a function with
    // its own target); with them left dirty, the SSE code after it runs several times slower.
    _mm256_zeroupper();
    return finish_run<ramp, to_out, to_tap>(data, at, advance, delta, k, n, out, tap, gains, steps);
  }
};

#undef MIXER_AVX2

// AVX-512, chosen at run time where the processor has it: eight frames at a time, their
// sixteen slots in two vectors of eight doubles, their value pairs from one gather. A ramp's
// running gains grow one frame after the other whatever the width, so ramps go through the
// AVX2 form, as do a run's last frames, fewer than eight.
#define MIXER_AVX512 __attribute__((target("avx512f,avx512bw,avx2")))
// g++ 12 warns about its own headers here: their intrinsics start from an undefined vector.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct Avx512Frames {
  // Four frames: slot = float(double(slot) + value x gain) for their eight slots.
  template <Put put>
  MIXER_AVX512 static void add_frames(float* slots, __m512d values, __m512d gains) {
    const __m512d before =
        put == Put::add ? _mm512_cvtps_pd(_mm256_loadu_ps(slots)) : _mm512_setzero_pd();
    _mm256_storeu_ps(slots, _mm512_cvtpd_ps(_mm512_add_pd(before, _mm512_mul_pd(values, gains))));
  }

  // The value pairs of the eight frames, in the lane order of the positions (frames 0, 4, 1,
  // 5, 2, 6, 3, 7), each from its own load.
  MIXER_AVX512 static __m256i pairs_one_by_one(const int16_t* data, uint64_t at, uint64_t advance,
                                               __m512i) {
    return _mm256_set_m128i(_mm_unpacklo_epi64(pairs_at(data, at + 2 * advance, at + 6 * advance),
                                               pairs_at(data, at + 3 * advance, at + 7 * advance)),
                            _mm_unpacklo_epi64(pairs_at(data, at, at + 4 * advance),
                                               pairs_at(data, at + advance, at + 5 * advance)));
  }

  // The same from one load of the values the eight frames span (fewer than 32 moving forward
  // at less than 29/7 values a frame), picked out by a permutation. The load is masked to
  // those values, so it reads nothing a frame would not.
  MIXER_AVX512 static __m256i pairs_from_window(const int16_t* data, uint64_t at, uint64_t advance,
                                                __m512i positions) {
    const uint64_t first = at >> 32;
    const uint32_t span = static_cast<uint32_t>(((at + 7 * advance) >> 32) - first) + 2;
    const __m512i window =
        _mm512_maskz_loadu_epi16(static_cast<__mmask32>((uint64_t{1} << span) - 1), data + first);
    const __m256i offsets = _mm512_cvtepi64_epi32(_mm512_sub_epi64(
        _mm512_srli_epi64(positions, 32), _mm512_set1_epi64(static_cast<int64_t>(first))));
    // Per lane the words at offset and offset + 1.
    const __m256i words = _mm256_add_epi32(
        offsets, _mm256_slli_epi32(_mm256_add_epi32(offsets, _mm256_set1_epi32(1)), 16));
    return _mm512_castsi512_si256(_mm512_permutexvar_epi16(_mm512_zextsi256_si512(words), window));
  }

  template <Put to_out, Put to_tap,
            __m256i (*pairs_of)(const int16_t*, uint64_t, uint64_t, __m512i)>
  MIXER_AVX512 static uint64_t run_constant(const int16_t* data, uint64_t position, uint64_t delta,
                                            int32_t n, float* out, float* tap, Gains& gains) {
    const uint64_t advance = delta & ~bit0;
    uint64_t at = position & ~bit0;
    // The eight frames' positions in lanes 0, 2, 4, 6 for frames 0 to 3 and 1, 3, 5, 7 for
    // frames 4 to 7: each half of the values then doubles up in place for the left and right
    // slots of four frames in a row. Their fractions shifted into the mantissa give 1 + t.
    const auto frame = [&](int f) { return static_cast<int64_t>(at + f * advance); };
    __m512i positions = _mm512_set_epi64(frame(7), frame(3), frame(6), frame(2), frame(5), frame(1),
                                         frame(4), frame(0));
    const __m512i positions_step = _mm512_set1_epi64(static_cast<int64_t>(8 * advance));
    const __m512i one = _mm512_set1_epi64(static_cast<int64_t>(one_bits));
    const __m256i s0_minus_d = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0002));
    const __m256i difference = _mm256_set1_epi32(0x0001FFFF);
    const __m512d gain = _mm512_set_pd(gains.right, gains.left, gains.right, gains.left,
                                       gains.right, gains.left, gains.right, gains.left);
    int32_t k = 0;
    for (; n - k >= 8; k += 8, at += 8 * advance) {
      const __m256i pairs = pairs_of(data, at, advance, positions);
      const __m512i fractions = _mm512_slli_epi64(positions, 32);
      const __m512d one_plus_t =
          _mm512_castsi512_pd(_mm512_or_si512(_mm512_srli_epi64(fractions, mantissa_shift), one));
      const __m512d values = _mm512_add_pd(
          _mm512_cvtepi32_pd(_mm256_madd_epi16(pairs, s0_minus_d)),
          _mm512_mul_pd(one_plus_t, _mm512_cvtepi32_pd(_mm256_madd_epi16(pairs, difference))));
      positions = _mm512_add_epi64(positions, positions_step);
      const __m512d first = _mm512_unpacklo_pd(values, values);
      const __m512d last = _mm512_unpackhi_pd(values, values);
      add_frames<to_out>(out + 2 * k, first, gain);
      add_frames<to_out>(out + 2 * k + 8, last, gain);
      if constexpr (to_tap != Put::none) {
        add_frames<to_tap>(tap + 2 * k, first, gain);
        add_frames<to_tap>(tap + 2 * k + 8, last, gain);
      }
    }
    // As after the AVX2 form: SSE code after dirty upper halves runs several times slower.
    _mm256_zeroupper();
    // The last frame moves on by the whole delta, bit 0 included.
    if (k == n) return at - advance + delta;
    return Avx2Frames::run<false, to_out, to_tap>(data, at, delta, n - k, out + 2 * k,
                                                  frames_on<to_tap>(tap, k), gains, {0, 0});
  }

  template <bool ramp, Put to_out, Put to_tap>
  MIXER_AVX512 static uint64_t run(const int16_t* data, uint64_t position, uint64_t delta,
                                   int32_t n, float* out, float* tap, Gains& gains, Gains steps) {
    if constexpr (ramp) {
      return Avx2Frames::run<true, to_out, to_tap>(data, position, delta, n, out, tap, gains,
                                                   steps);
    } else {
      const uint64_t advance = delta & ~bit0;
      if (advance <= (uint64_t{29} << 32) / 7) {
        return run_constant<to_out, to_tap, pairs_from_window>(data, position, delta, n, out, tap,
                                                               gains);
      }
      return run_constant<to_out, to_tap, pairs_one_by_one>(data, position, delta, n, out, tap,
                                                            gains);
    }
  }
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef MIXER_AVX512

#endif  // MIXER_X86_LOOPS

// --- One voice, one block -------------------------------------------------------------------

// A voice that fades to nothing keeps running on until its sample ends or the channel takes it
// over again; while both its targets and its gains in use are 0 it adds nothing.
bool silent(const Voice& v) {
  return v.volume_left == 0 && v.volume_right == 0 && v.current_left == 0 && v.current_right == 0;
}

// Whether the voice adds nothing in a whole call: faded out, with no ramp to run. (A running
// ramp toward 0 can have brought its gains in use to 0 before its last frame.)
bool adds_nothing(const Voice& v) {
  return silent(v) && (v.ramp_frames_left == 0 || v.volume_left != v.ramp_target_left ||
                       v.volume_right != v.ramp_target_right);
}

// Mixes the voice's next frame_count frames into the targets. Frames that go into none only
// move the voice on, through the same passes, ramps and loops as when heard. A tap stored
// over gets every frame of its span, silence where the voice adds nothing.
template <class Frames>
void mix_voice(Voice& v, int32_t frame_count, Targets to) {
  const Sample& s = *v.sample;
  int32_t to_go = frame_count;
  for (;;) {
    const bool forward = v.direction == 1;
    uint64_t position = uint64_t{v.position_int} << 32 | v.position_frac;
    const uint64_t delta = forward ? v.step : 0 - v.step;
    const Pass pass = plan_pass(v, s, position, delta, forward, to_go);

    const int32_t ramp = ramp_frames(v);
    const int32_t n = ramp > 0 ? std::min(pass.frames, ramp) : pass.frames;
    if (n > 0) {
      const Gains start{gain_from_current(v.current_left), gain_from_current(v.current_right)};
      if (ramp > 0) {
        Gains gains = start;
        const Gains steps{v.ramp_step_left, v.ramp_step_right};
        position = run_into<Frames, true>(to, s.data, position, delta, n, gains, steps);
        v.current_left = current_from_gain(gains.left);
        v.current_right = current_from_gain(gains.right);
      } else if (silent(v) || (to.out == nullptr && to.tap == nullptr)) {
        // Into no target, or every frame would add value x 0 = +-0, which leaves a slot as it
        // was (a slot of the render loop's cleared blocks is never -0): only the position
        // moves on.
        store_silence(to, n);
        position = skip_frames(position, delta, n);
      } else {
        const int32_t pairs = n & ~1;
        if (pairs > 0) {
          Gains gains{constant_gain(v.volume_left), constant_gain(v.volume_right)};
          position = run_into<Frames, false>(to, s.data, position, delta, pairs, gains, {0, 0});
        }
        if (n > pairs) {
          // The odd frame uses the gains in use, which can differ from the targets by the
          // fraction bits of the current gains.
          Gains gains = start;
          position = run_into<Frames, true>(targets_after(to, pairs), s.data, position, delta, 1,
                                            gains, {0, 0});
        }
      }
      to = targets_after(to, n);
      to_go -= n;
    }

    if (ramp > 0) {
      v.ramp_frames_left = ramp - n;
      if (v.ramp_frames_left == 0) {
        v.ramp_step_left = 0;
        v.ramp_step_right = 0;
        v.current_left = static_cast<uint32_t>(v.volume_left) * 256u;
        v.current_right = static_cast<uint32_t>(v.volume_right) * 256u;
        if (n < pass.frames) {
          // The ramp ended before the pass did: the rest is a new pass at constant gain.
          store_position(v, position);
          continue;
        }
      }
    }

    if (!pass.ends_at_boundary) {
      store_position(v, position);
      return;
    }
    if (!loop_back(v, s, position)) {
      v.sample = nullptr;
      v.position_int = 0;
      v.position_frac = 0;
      store_silence(to, to_go);
      return;
    }
    if (to_go == 0) return;
  }
}

static_assert(mixer_voice_count == mixed_voice_count, "a tap for every voice the mixer plays");

// The taps written so far in one call, looked up in a few steps whatever the routing: a set of
// pointers, open addressing in twice the room they can take.
struct TapSet {
  static constexpr size_t room = 2 * mixed_voice_count;
  const float* slots[room] = {};

  // False when the tap is in the set already.
  bool insert(const float* tap) {
    size_t at = (reinterpret_cast<uintptr_t>(tap) >> 6) % room;
    while (slots[at] != nullptr) {
      if (slots[at] == tap) return false;
      at = (at + 1) % room;
    }
    slots[at] = tap;
    return true;
  }
};

template <class Frames>
void mix_all(int32_t frame_count, float* out, const MixerTaps* taps) {
  if (frame_count <= 0) return;
  const uint32_t muted = mixer_muted_channels.load(std::memory_order_relaxed);
  // A tap's first voice that adds something stores over it, the next ones add: the tap need
  // not be cleared.
  TapSet written;
  // Voice order fixes the order of the float sums in each slot, in the block and in each tap.
  for (int i = 0; i < mixed_voice_count; ++i) {
    if (voices[i].sample == nullptr) continue;
    const MixerTap tap = taps == nullptr ? MixerTap{} : taps->voice[i];
    // A voice that adds nothing leaves its tap to the voices after it, or to the silence
    // stored below.
    const bool into_tap = tap.frames != nullptr && !adds_nothing(voices[i]);
    const bool store_tap = into_tap && written.insert(tap.frames);
    // Unheard in the block when muted; still in its tap, when it has one.
    float* heard = (muted >> (i % twin_distance) & 1) != 0 ? nullptr : out;
    mix_voice<Frames>(voices[i], frame_count,
                      {heard, into_tap ? tap.frames : nullptr, store_tap, tap.first, tap.end, 0});
  }
  if (taps == nullptr) return;
  for (const MixerTap& tap : taps->voice) {
    if (tap.frames != nullptr && written.insert(tap.frames)) {
      store_silence({nullptr, tap.frames, true, tap.first, tap.end, 0}, frame_count);
    }
  }
}

#if MIXER_X86_LOOPS
bool avx2_available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
}

bool avx512_available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
}
#else
bool avx2_available() { return false; }
bool avx512_available() { return false; }
#endif

}  // namespace

std::atomic<uint32_t> mixer_muted_channels{0};

void mix_voices(int32_t frame_count, float* out) { mix_voices_tapped(frame_count, out, nullptr); }

void mix_voices_tapped(int32_t frame_count, float* out, const MixerTaps* taps) {
#if MIXER_X86_LOOPS
  if (avx512_available()) {
    mix_all<Avx512Frames>(frame_count, out, taps);
  } else if (avx2_available()) {
    mix_all<Avx2Frames>(frame_count, out, taps);
  } else {
    mix_all<Sse2Frames>(frame_count, out, taps);
  }
#elif defined(__clang__) && !defined(__wasm__)
  mix_all<PortableFrames>(frame_count, out, taps);
#else
  // Where the portable form was measured slower than the plain loop: from g++ 12, which takes
  // the vector types' conversions lane by lane (4.9 against 3.8 ns per voice-frame on x86-64,
  // where clang's form takes 2.2), and in WebAssembly under V8, SIMD or not (13 against 5).
  mix_all<PlainFrames>(frame_count, out, taps);
#endif
}

bool mixer_loops_available(MixerLoops loops) {
  switch (loops) {
    case MixerLoops::plain:
    case MixerLoops::portable: return true;
    case MixerLoops::sse2: return MIXER_X86_LOOPS != 0;
    case MixerLoops::avx2: return avx2_available();
    case MixerLoops::avx512: return avx512_available();
  }
  return false;
}

void mix_voices_with(MixerLoops loops, int32_t frame_count, float* out, const MixerTaps* taps) {
  if (!mixer_loops_available(loops)) return;
  switch (loops) {
    case MixerLoops::plain: mix_all<PlainFrames>(frame_count, out, taps); return;
    case MixerLoops::portable: mix_all<PortableFrames>(frame_count, out, taps); return;
#if MIXER_X86_LOOPS
    case MixerLoops::sse2: mix_all<Sse2Frames>(frame_count, out, taps); return;
    case MixerLoops::avx2: mix_all<Avx2Frames>(frame_count, out, taps); return;
    case MixerLoops::avx512: mix_all<Avx512Frames>(frame_count, out, taps); return;
#else
    case MixerLoops::sse2:
    case MixerLoops::avx2:
    case MixerLoops::avx512: return;
#endif
  }
}
