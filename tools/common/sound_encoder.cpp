#include "tools/common/sound_encoder.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/sound_resampler.h"

namespace {

constexpr int opus_rate = 48000;
constexpr size_t copy_block = 1 << 16;

// Where libsndfile's bytes go: a file descriptor that can seek, with the reason of the last
// failed write kept for the caller (libsndfile gives only its own codes).
struct Sink {
  int fd;
  int error;
};

sf_count_t sink_length(void* user) {
  struct stat info {};
  return fstat(static_cast<Sink*>(user)->fd, &info) == 0 ? info.st_size : -1;
}

sf_count_t sink_seek(sf_count_t offset, int whence, void* user) {
  return lseek(static_cast<Sink*>(user)->fd, offset, whence);
}

sf_count_t sink_read(void* bytes, sf_count_t count, void* user) {
  const ssize_t got = read(static_cast<Sink*>(user)->fd, bytes, static_cast<size_t>(count));
  return got < 0 ? 0 : got;
}

sf_count_t sink_write(const void* bytes, sf_count_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  if (output_write_fd(sink->fd, bytes, static_cast<size_t>(count))) return count;
  sink->error = errno;
  return 0;
}

sf_count_t sink_tell(void* user) { return lseek(static_cast<Sink*>(user)->fd, 0, SEEK_CUR); }

int libsndfile_format(SoundFormat format) {
  switch (format) {
    case SoundFormat::flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFormat::vorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SoundFormat::opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case SoundFormat::mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case SoundFormat::wav: break;
  }
  return 0;
}

// libsndfile's 0..1 level for the tools' quality 0..10. Vorbis takes it as its own quality
// scale, LAME at a constant bitrate as 32 to 320 kbit/s (192 at 0.6). Opus turns it into a bitrate
// from 6 to 510 kbit/s in proportion, most of which is wasted on music: the tools' scale runs from
// 48 to 208 kbit/s instead.
double encoder_level(SoundFormat format, double quality) {
  const double level = quality / sound_quality_max;
  if (format != SoundFormat::opus) return level;
  const double bitrate = 48000.0 + 160000.0 * level;
  return (bitrate - 6000.0) / 504000.0;
}

}  // namespace

struct SoundEncoder {
  OutputFile* out;
  OutputFile scratch;  // used when out cannot seek; fd -1 otherwise
  Sink sink;
  SNDFILE* file;
  SoundResampler* resampler;  // Opus only
  bool lossy;
  SampleBits bits;  // of the values given: 16 or 24 (FLAC)
  int channels;     // 1 or 2
  std::vector<int16_t> pcm;
  std::vector<int32_t> wide;  // 24-bit values, shifted into the top of 32
  std::vector<float> in;
  std::vector<float> resampled;
};

namespace {

// The file's own error, or EIO for one inside libsndfile that no write caused.
void set_errno(const SoundEncoder* encoder) {
  errno = encoder->sink.error != 0 ? encoder->sink.error : EIO;
}

void free_encoder(SoundEncoder* encoder) {
  if (encoder->file != nullptr) sf_close(encoder->file);
  sound_resampler_free(encoder->resampler);
  if (encoder->scratch.fd >= 0) output_discard(encoder->scratch);
  delete encoder;
}

// Converts the frames to Opus's rate and encodes them; null frames: the end of the input.
bool write_resampled(SoundEncoder* e, const float* in, long frames) {
  if (!sound_resampler_run(e->resampler, in, static_cast<size_t>(frames), e->resampled)) {
    errno = EIO;
    return false;
  }
  const auto made = static_cast<sf_count_t>(e->resampled.size() / static_cast<size_t>(e->channels));
  if (made == 0 || sf_writef_float(e->file, e->resampled.data(), made) == made) return true;
  set_errno(e);
  return false;
}

// $TMPDIR where it names a directory to write in, as the C library's tmpfile does; /tmp
// otherwise, so that a stale setting does not stop the render.
std::string scratch_directory() {
  const char* tmpdir = getenv("TMPDIR");
  struct stat info {};
  if (tmpdir != nullptr && tmpdir[0] != '\0' && stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode) &&
      access(tmpdir, W_OK | X_OK) == 0) {
    return tmpdir;
  }
  return "/tmp";
}

}  // namespace

SoundEncoder* sound_encoder_open(const char* program, SoundFormat format, double quality,
                                 int32_t rate, int channels, SampleBits bits, const SoundTags& tags,
                                 OutputFile& out) {
  auto* e = new SoundEncoder{&out,    OutputFile{}, Sink{out.fd, 0},
                             nullptr, nullptr,      sound_format_lossy(format),
                             bits,    channels,     {},
                             {},      {},           {}};
  if (out.kind != OutputKind::renamed) {
    const std::string dir = scratch_directory();
    if (!output_open_scratch(program, dir, "sound", e->scratch)) {
      delete e;
      return nullptr;
    }
    e->sink.fd = e->scratch.fd;
  }
  const bool opus = format == SoundFormat::opus;
  SF_INFO info{};
  info.samplerate = opus ? opus_rate : rate;
  info.channels = channels;
  info.format = libsndfile_format(format);
  if (bits == SampleBits::int24)
    info.format = (info.format & ~SF_FORMAT_SUBMASK) | SF_FORMAT_PCM_24;
  SF_VIRTUAL_IO io{sink_length, sink_seek, sink_read, sink_write, sink_tell};
  e->file = sf_open_virtual(&io, SFM_WRITE, &info, &e->sink);
  const auto fail = [&](const char* why) {
    fprintf(stderr, "%s: cannot write '%s': %s\n", program, out.name.c_str(), why);
    free_encoder(e);
    return nullptr;
  };
  if (e->file == nullptr) return fail(sf_strerror(nullptr));
  // Before the first frame: the encoders write their tag blocks ahead of the sound.
  for (const auto& [kind, text] :
       {std::pair{SF_STR_TITLE, &tags.title}, std::pair{SF_STR_COMMENT, &tags.comment},
        std::pair{SF_STR_SOFTWARE, &tags.software}}) {
    if (!text->empty() && sf_set_string(e->file, kind, text->c_str()) != 0) {
      return fail(sf_strerror(e->file));
    }
  }
  if (sound_format_lossy(format)) {
    if (format == SoundFormat::mp3) {
      // Constant bitrate: what every player takes, and libsndfile's VBR levels for LAME run
      // to 320 kbit/s from a third of the scale on.
      int mode = SF_BITRATE_MODE_CONSTANT;
      sf_command(e->file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    double level = encoder_level(format, quality);
    sf_command(e->file, SFC_SET_VBR_ENCODING_QUALITY, &level, sizeof level);
  }
  if (opus) {
    const char* why = nullptr;
    e->resampler = sound_resampler_new(rate, opus_rate, channels, &why);
    if (e->resampler == nullptr) return fail(why);
  }
  return e;
}

bool sound_encoder_write(SoundEncoder* e, const uint8_t* bytes, size_t length) {
  if (e->bits == SampleBits::int24) {
    const size_t values = length / 3;
    e->wide.resize(values);
    for (size_t i = 0; i < values; ++i) {
      const auto value =
          static_cast<uint32_t>(bytes[3 * i] | bytes[3 * i + 1] << 8 | bytes[3 * i + 2] << 16);
      e->wide[i] = static_cast<int32_t>(value << 8);
    }
    const auto count = static_cast<sf_count_t>(values / static_cast<size_t>(e->channels));
    if (sf_writef_int(e->file, e->wide.data(), count) == count) return true;
    set_errno(e);
    return false;
  }
  const size_t values = length / 2;
  e->pcm.resize(values);
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(e->pcm.data(), bytes, values * 2);
  } else {
    for (size_t i = 0; i < values; ++i) {
      e->pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
  }
  const auto count = static_cast<sf_count_t>(values / static_cast<size_t>(e->channels));
  // FLAC takes the values as they are. The lossy encoders take floats: libsndfile's 16-bit
  // path into LAME garbles the sound.
  if (!e->lossy) {
    if (sf_writef_short(e->file, e->pcm.data(), count) == count) return true;
    set_errno(e);
    return false;
  }
  e->in.resize(values);
  for (size_t i = 0; i < values; ++i) e->in[i] = static_cast<float>(e->pcm[i]) / 32768.0f;
  if (e->resampler != nullptr) return write_resampled(e, e->in.data(), static_cast<long>(count));
  if (sf_writef_float(e->file, e->in.data(), count) == count) return true;
  set_errno(e);
  return false;
}

bool sound_encoder_finish(SoundEncoder* e) {
  // No more input: the resampler gives what it holds back.
  bool ok = e->resampler == nullptr || write_resampled(e, nullptr, 0);
  // The encoder writes its last blocks and completes its headers as it closes.
  if (sf_close(e->file) != 0 || e->sink.error != 0) {
    if (ok) set_errno(e);
    ok = false;
  }
  e->file = nullptr;
  if (ok && e->scratch.fd >= 0) {
    std::vector<char> block(copy_block);
    ok = lseek(e->scratch.fd, 0, SEEK_SET) == 0;
    while (ok) {
      const ssize_t got = read(e->scratch.fd, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      ok = output_write(*e->out, block.data(), static_cast<size_t>(got));
    }
  }
  const int error = errno;
  free_encoder(e);
  errno = error;
  return ok;
}

void sound_encoder_discard(SoundEncoder* e) { free_encoder(e); }
