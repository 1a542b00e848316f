/*
 * Wraps a libsoxr converter that keeps state between calls, so the blocks of one stream must go
 * through the same converter in order. Each run takes all its input; a run with null input ends
 * the stream and drains the rest.
 */
#include "tools/common/sound_resampler.h"

#include <soxr.h>

struct SoundResampler {
  soxr_t soxr;
  int channels;
  double ratio;
};

SoundResampler* sound_resampler_new(double in_rate, double out_rate, int channels,
                                    const char** why) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  const soxr_t soxr = soxr_create(in_rate, out_rate, static_cast<unsigned>(channels), &error, &io,
                                  &quality, nullptr);
  if (soxr == nullptr || error != nullptr) {
    *why = error != nullptr ? error : "cannot set up the sample-rate converter";
    if (soxr != nullptr) soxr_delete(soxr);
    return nullptr;
  }
  return new SoundResampler{soxr, channels, out_rate / in_rate};
}

bool sound_resampler_run(SoundResampler* r, const float* in, size_t frames,
                         std::vector<float>& out) {
  const auto channels = static_cast<size_t>(r->channels);
  out.clear();
  size_t used_total = 0;
  while (true) {
    // Room for what these frames make, and then some for what the converter held back.
    const size_t room = static_cast<size_t>(static_cast<double>(frames) * r->ratio) + 1024;
    // Each pass appends after the earlier ones: 1,000 stereo frames at ratio 2 get room for 3,024
    // frames, or 6,048 floats, cut back afterwards to what was made.
    const size_t at = out.size();
    out.resize(at + room * channels);
    size_t used = 0;
    size_t made = 0;
    // One call may take only part of the input, so the next resumes after the frames already used.
    // Null must stay null: it tells libsoxr that the input has ended.
    const float* from = in == nullptr ? nullptr : in + used_total * channels;
    if (soxr_process(r->soxr, from, frames - used_total, &used, out.data() + at, room, &made) !=
        nullptr) {
      // out still has its enlarged size here, so its contents mean nothing after a false return.
      return false;
    }
    out.resize(at + made * channels);
    used_total += used;
    // At the end of the input the converter gives what it holds until it has nothing left.
    if (in == nullptr ? made == 0 : used_total == frames) return true;
  }
}

void sound_resampler_free(SoundResampler* r) {
  if (r == nullptr) return;
  soxr_delete(r->soxr);
  delete r;
}
