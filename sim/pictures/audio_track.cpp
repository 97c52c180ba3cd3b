/* audio_track.cpp -- the WAV file of a run's announcements, and the voice
 * module's loading. */
#include "sim/pictures/audio_track.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "sim/pictures/voice_module.h"

namespace sim {

namespace {

// The programs' library folder seen from binbot-sim's own, as installed
// (sim/CMakeLists.txt).
#ifndef BINBOT_SIM_VOICE_DIR_FROM_BIN
#define BINBOT_SIM_VOICE_DIR_FROM_BIN "../lib/binbot"
#endif

// The empty path stands for failure here: load_voice() tests for it and then looks at no file at
// all.
std::filesystem::path own_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// This is the callback that the voice module's entry gets together with the Sound it should fill,
// passed as context. The samples are copied, so the Sound does not depend on the module's buffer
// after the call. A second call would replace the first one's samples, not add to them.
void take_sound(void* context, const short* samples, std::size_t count, int rate) {
  auto* out = static_cast<Sound*>(context);
  out->samples.assign(samples, samples + count);
  out->rate = rate;
}

// Little-endian, whatever the host.
void le(std::string& b, std::uint32_t v, int bytes) {
  // The lowest byte goes first: 0x1234 in 2 bytes becomes 34 12.
  for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The header of a 16-bit mono WAV file with data_bytes of samples; riff:
// the RIFF chunk's size (the header's and the samples' own and whatever
// follows them).
std::string wav_header(int rate, std::uint32_t riff, std::uint32_t data_bytes) {
  // The header comes to 44 bytes, with the RIFF size at offset 4 and the data size at offset 40.
  // AudioTrack::finish() seeks to these two offsets, so a field added or widened here moves them
  // and must be followed there.
  std::string h = "RIFF";
  le(h, riff, 4);
  h += "WAVEfmt ";
  le(h, 16, 4);
  le(h, 1, 2);  // PCM
  le(h, 1, 2);  // mono
  le(h, static_cast<std::uint32_t>(rate), 4);
  // Bytes a second, then bytes a sample and bits a sample: all three follow from 16-bit mono and
  // have to change together.
  le(h, static_cast<std::uint32_t>(rate) * 2, 4);
  le(h, 2, 2);
  le(h, 16, 2);
  h += "data";
  le(h, data_bytes, 4);
  return h;
}

void put_samples(std::string& b, const std::int16_t* samples, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) le(b, static_cast<std::uint16_t>(samples[i]), 2);
}

}  // namespace

std::string wav_file(const Sound& s) {
  // The RIFF size leaves out its own 8 bytes of tag and size, hence 36 of the header's 44. 100
  // samples give 200 data bytes and a RIFF size of 236.
  const auto bytes = static_cast<std::uint32_t>(2 * s.samples.size());
  std::string f = wav_header(s.rate, 36 + bytes, bytes);
  put_samples(f, s.samples.data(), s.samples.size());
  return f;
}

// Looks in the program's own folder first, then in the library folder. The first file that exists
// decides: if it does not load or lacks the entry, the search ends with that error and does not go
// on to the next folder.
Say load_voice(std::string* error) {
  const std::filesystem::path here = own_folder();
  std::string tried;
  for (const std::filesystem::path& dir :
       {here, (here / BINBOT_SIM_VOICE_DIR_FROM_BIN).lexically_normal()}) {
    const std::filesystem::path file = dir / BINBOT_SIM_VOICE_FILE;
    std::error_code ec;
    // With no folder of its own, dir would be a relative path and the test would search the
    // working directory, so the file counts as missing without a look.
    if (here.empty() || !std::filesystem::exists(file, ec)) {
      tried += (tried.empty() ? "" : ", ") + file.string();
      continue;
    }
    // Kept loaded until the process ends: espeak-ng cannot be shut down
    // and started again (speech/synthesiser.cpp).
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      *error = std::string("cannot load the voice: ") + dlerror();
      return nullptr;
    }
    auto* entry = reinterpret_cast<binbot_sim_voice_say_fn>(dlsym(module, BINBOT_SIM_VOICE_ENTRY));
    if (!entry) {
      *error = file.string() + " is not binbot-sim's voice: " + dlerror();
      return nullptr;
    }
    // The closure holds just the entry's address, which stays valid because the module is never
    // unloaded. The entry answers 0 for success, which becomes true here.
    return [entry](const std::string& text, Sound* out, std::string* why) {
      char message[256] = "";
      if (entry("ja", text.c_str(), out, take_sound, message, sizeof message) == 0) return true;
      *why = message;
      return false;
    };
  }
  *error = "no voice here (" + tried +
           " not found: it is built where espeak-ng is installed, scripts/install-deps.sh speech)";
  return nullptr;
}

// The sounds are made before the file is opened, so a voice that fails leaves an existing file at
// path untouched.
std::unique_ptr<AudioTrack> AudioTrack::open(const std::string& path, const Say& say,
                                             std::string* error) {
  std::unique_ptr<AudioTrack> t(new AudioTrack());
  t->path_ = path;
  for (int code = 1; code <= 5; ++code) {
    const char* phrase = speech_phrase(code);
    // A code without a phrase gets no sound, and spoken() passes over it later.
    if (!phrase || !*phrase) continue;
    Sound s;
    std::string why;
    if (!say(phrase, &s, &why)) {
      *error = "cannot say announcement " + std::to_string(code) + ": " + why;
      return nullptr;
    }
    // The file's header has room for one rate, so the first sound sets it and the others must
    // match.
    if (s.rate <= 0 || (t->rate_ && s.rate != t->rate_)) {
      *error = "the voice gave announcement " + std::to_string(code) + " at a rate of " +
               std::to_string(s.rate) + " a second";
      return nullptr;
    }
    t->rate_ = s.rate;
    // The run gives an announcement its speaking time, no more: a sound
    // that would outlast it is cut there (and said so), not let run over
    // the next one.
    const auto slot = static_cast<std::size_t>(speech_duration_us(code) * s.rate / 1'000'000);
    if (s.samples.size() > slot) {
      std::fprintf(stderr,
                   "binbot-sim: announcement %d sounds %.2f s, longer than its %.2f s in the "
                   "run: cut there\n",
                   code, static_cast<double>(s.samples.size()) / s.rate,
                   static_cast<double>(slot) / s.rate);
      s.samples.resize(slot);
    }
    t->sounds_[code] = std::move(s);
  }
  t->out_ = std::fopen(path.c_str(), "wb");
  if (!t->out_) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // The header, its sizes filled in by finish().
  const std::string h = wav_header(t->rate_, 0, 0);
  // A failed write is only noted here and in put(); finish() reports it.
  if (std::fwrite(h.data(), 1, h.size(), t->out_) != h.size()) t->write_failed_ = true;
  return t;
}

// The file is still open here if finish() was not called; its header sizes then remain 0.
AudioTrack::~AudioTrack() {
  if (out_) std::fclose(out_);
}

void AudioTrack::put(const std::int16_t* samples, std::size_t n) {
  std::string b;
  b.reserve(2 * n);
  put_samples(b, samples, n);
  if (std::fwrite(b.data(), 1, b.size(), out_) != b.size()) write_failed_ = true;
  written_ += n;
}

// Written in blocks of at most 4096 samples: 10000 go out as 4096, 4096 and 1808.
void AudioTrack::put_silence(std::uint64_t samples) {
  static const std::int16_t zeros[4096] = {};
  while (samples > 0) {
    const std::size_t n = samples < 4096 ? static_cast<std::size_t>(samples) : 4096;
    put(zeros, n);
    samples -= n;
  }
}

void AudioTrack::spoken(const World& w, int code, std::int64_t) {
  const auto it = sounds_.find(code);
  if (it == sounds_.end() || !out_) return;
  ++said_codes_[code];
  // On the run's own time axis, in samples.
  const std::int64_t start = w.now_us() * rate_ / 1'000'000;
  // Must not be negative, as it is cast to unsigned below. The cut in open() serves this: no sound
  // outlasts its speaking time.
  const std::int64_t gap = start - sound_end_;
  // The comparison is multiplied out to avoid a division. At 22050 a second the limit is 66150
  // samples: a gap of exactly that is kept whole, one of 100000 shrinks to 22050.
  put_silence(static_cast<std::uint64_t>(
      gap * 1'000'000 > kLongSilenceUs * rate_ ? kFoldedSilenceUs * rate_ / 1'000'000 : gap));
  // Taken after the silence and before the sound, so written_ is the sound's first sample in the
  // file.
  cues_.push_back({written_, w.now_us(), code});
  put(it->second.samples.data(), it->second.samples.size());
  // Counted on the run's axis, not the file's: once a silence has been folded, written_ falls
  // behind it.
  sound_end_ = start + static_cast<std::int64_t>(it->second.samples.size());
}

// Appends the cue and label chunks, then goes back to fill in the header's two sizes. The file is
// closed whatever the result, and a further call does nothing and returns true.
bool AudioTrack::finish(std::string* error) {
  if (!out_) return true;
  const std::uint64_t data_bytes = 2 * written_;
  std::string tail = "cue ";
  // A count of 4 bytes, then 24 bytes a cue: two cues make 52.
  le(tail, static_cast<std::uint32_t>(4 + 24 * cues_.size()), 4);
  le(tail, static_cast<std::uint32_t>(cues_.size()), 4);
  for (std::size_t i = 0; i < cues_.size(); ++i) {
    // Cue ids start at 1; the labels below name their cue by the same id.
    le(tail, static_cast<std::uint32_t>(i + 1), 4);
    le(tail, static_cast<std::uint32_t>(cues_[i].sample), 4);
    tail += "data";
    le(tail, 0, 4);
    le(tail, 0, 4);
    le(tail, static_cast<std::uint32_t>(cues_[i].sample), 4);
  }
  std::string labels = "adtl";
  for (std::size_t i = 0; i < cues_.size(); ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f s: %d", static_cast<double>(cues_[i].t_us) * 1e-6,
                  cues_[i].code);
    // The text's closing zero byte belongs to the label and is counted.
    const std::size_t n = std::strlen(text) + 1;
    labels += "labl";
    le(labels, static_cast<std::uint32_t>(4 + n), 4);
    le(labels, static_cast<std::uint32_t>(i + 1), 4);
    labels.append(text, n);
    // RIFF chunks start at even offsets. "28.318000 s: 2" has 14 characters, so 4 + 15 = 19 bytes
    // need one of padding, which the label's own size leaves out but the LIST size includes.
    if ((4 + n) % 2) labels += '\0';
  }
  tail += "LIST";
  le(tail, static_cast<std::uint32_t>(labels.size()), 4);
  tail += labels;
  // "WAVE", the fmt chunk and the data chunk's head make the 36 of wav_file(). It is summed in 64
  // bits so that the test below sees an overflow.
  const std::uint64_t riff = 4 + 24 + 8 + data_bytes + tail.size();
  if (riff > UINT32_MAX) {
    *error = "cannot write " + path_ + ": the announcements outgrow a WAV file (4 GiB)";
    std::fclose(out_);
    out_ = nullptr;
    return false;
  }
  // Cleared so that an old error is not reported as this one's; if none is set by the end, EIO
  // stands in.
  errno = 0;
  bool ok = !write_failed_ && std::fwrite(tail.data(), 1, tail.size(), out_) == tail.size();
  std::string sizes;
  le(sizes, static_cast<std::uint32_t>(riff), 4);
  ok = ok && std::fseek(out_, 4, SEEK_SET) == 0 && std::fwrite(sizes.data(), 1, 4, out_) == 4;
  sizes.clear();
  le(sizes, static_cast<std::uint32_t>(data_bytes), 4);
  ok = ok && std::fseek(out_, 40, SEEK_SET) == 0 && std::fwrite(sizes.data(), 1, 4, out_) == 4;
  // Saved before fclose(), which may change errno.
  const int err = errno;
  // fclose() stands first so that it runs even after a failure; it also writes out what is
  // buffered, so its result counts.
  ok = std::fclose(out_) == 0 && ok;
  out_ = nullptr;
  if (!ok) *error = "cannot write " + path_ + ": " + std::strerror(err ? err : EIO);
  return ok;
}

}  // namespace sim
