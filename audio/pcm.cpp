// The conversion of the float mix to the 16-bit values the device plays.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "audio/stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Nearest integer, ties to even, within the 16-bit range; NaN gives 0. Clamping before
// rounding keeps the conversion in range for any float, and gives the same result as
// clamping after it, since both limits are whole numbers.
static int16_t pcm16_of(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::lrint(std::clamp(value, -32768.0f, 32767.0f)));
}

void convert_to_pcm16(int32_t frame_count, const float* in, int16_t* out) {
  if (frame_count <= 0 || in == nullptr || out == nullptr) return;
  const size_t count = static_cast<size_t>(frame_count) * 2;
  size_t i = 0;
#if defined(__SSE2__)
  // Eight values at a time, the same steps: the conversion rounds to nearest even like lrint
  // in the default rounding mode, and NaN lanes are masked to 0.
  const __m128 low = _mm_set1_ps(-32768.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  for (; i + 8 <= count; i += 8) {
    __m128 a = _mm_loadu_ps(in + i);
    __m128 b = _mm_loadu_ps(in + i + 4);
    a = _mm_and_ps(_mm_min_ps(_mm_max_ps(a, low), high), _mm_cmpord_ps(a, a));
    b = _mm_and_ps(_mm_min_ps(_mm_max_ps(b, low), high), _mm_cmpord_ps(b, b));
    const __m128i pcm = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pcm);
  }
#endif
  for (; i < count; ++i) out[i] = pcm16_of(in[i]);
}
