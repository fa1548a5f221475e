// Decoded sound tracks: appending chunks, rendering at a speed, peaks and loaders.
#include "audio/wave_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

#include "foundation/thread.h"
#include "platform/clock.h"

namespace {

constexpr double output_rate = 48000;

// Half away from zero, as the layer arithmetic rounds everywhere; kept in double so
// that the caller can range-check before converting.
double round_half_away(double v) { return std::trunc(v < 0 ? v - 0.5 : v + 0.5); }

// The source frame under output frame i: (i x speed / 48000 + start) x rate, with the
// product taken before the division so that ratios such as speed 0.5 land exactly on
// the halves that rounding must lift (13.5, not 13.4999...).
double source_frame(double i, double speed, double start, double rate) {
  return i * (speed * rate) / output_rate + start * rate;
}

void put_le16(std::uint8_t* out, std::int32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8);
}

}  // namespace

wave_context::wave_context(wave_format format, std::vector<std::uint8_t> samples,
                           std::uint64_t bytes_ready)
    : format_(format),
      samples_(std::move(samples)),
      bytes_ready_(bytes_ready),
      loaded_(std::min<std::uint64_t>(bytes_ready, samples_.size())) {}

wave_context::wave_context(wave_format format, std::vector<std::uint8_t> samples,
                           std::uint64_t bytes_ready, std::uint64_t loaded_bytes)
    : format_(format),
      samples_(std::move(samples)),
      bytes_ready_(bytes_ready),
      loaded_(std::min<std::uint64_t>(loaded_bytes, samples_.size())) {}

wave_context::~wave_context() {
  // The running job is neither waited for nor killed: it finds its weak reference
  // expired at its next chunk and ends.
  std::lock_guard<std::mutex> hold(loader_lock_);
  if (loader_) loader_->detach();
}

std::uint64_t wave_context::block_size() const {
  if (format_.channels <= 0 || format_.bits_per_sample < 8) return 0;
  return static_cast<std::uint64_t>(format_.channels) *
         static_cast<std::uint64_t>(format_.bits_per_sample / 8);
}

std::int32_t wave_context::sample_value(std::uint64_t p) const {
  const int b = format_.bits_per_sample / 8;
  if (b == 1) {
    // Unsigned 8-bit: the byte's offset value in both halves of the word.
    const unsigned v = samples_[p] ^ 0x80u;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v << 8 | v));
  }
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(samples_[p + b - 2] | samples_[p + b - 1] << 8));
}

// Over the whole samples from the sample boundary at or below from up to to.
std::int32_t wave_context::peak_over(std::uint64_t from, std::uint64_t to) const {
  const std::uint64_t b = format_.bits_per_sample >= 8 ? format_.bits_per_sample / 8 : 0;
  if (!b) return 0;
  to = std::min<std::uint64_t>(to, samples_.size());
  std::int32_t peak = 0;
  for (std::uint64_t p = from / b * b; p + b <= to; p += b)
    peak = std::max(peak, std::abs(sample_value(p)));
  return peak;
}

// Raises a computed peak; one not computed yet stays -1.
void wave_context::raise_peak(std::int32_t value) {
  std::int32_t known = peak_.load();
  while (known != -1 && known < value && !peak_.compare_exchange_weak(known, value)) {
  }
}

void wave_context::append(std::uint64_t offset, const void* data, std::uint64_t n) {
  if (samples_.empty() || offset >= samples_.size()) {
    bytes_ready_.store(offset, std::memory_order_release);
    return;
  }
  n = std::min<std::uint64_t>(n, samples_.size() - offset);
  std::memcpy(samples_.data() + offset, data, n);
  // Sequentially consistent with compute_peak's store and load: either it sees this
  // chunk as loaded and scans it, or this sees its peak and raises it.
  loaded_.store(offset + n);
  bytes_ready_.store(offset + n, std::memory_order_release);
  if (peak_.load() != -1) raise_peak(peak_over(offset, offset + n));
}

std::int32_t wave_context::compute_peak() {
  const std::int32_t known = peak_.load();
  if (known != -1) return known;
  // Bytes past the loaded part are silence and add nothing.
  const std::uint64_t scanned = loaded_.load();
  peak_.store(peak_over(0, scanned));
  const std::uint64_t now = loaded_.load();
  if (now > scanned) raise_peak(peak_over(scanned, now));
  return peak_.load();
}

// (channels x bits) / 8 x rate, the integer division first; 0 for a format that has
// none (wider than int32 here, so that no format can overflow it).
std::int64_t wave_context::bytes_per_second() const {
  if (format_.channels <= 0 || format_.bits_per_sample <= 0 || format_.samples_per_second <= 0)
    return 0;
  return static_cast<std::int64_t>(format_.channels) * format_.bits_per_sample / 8 *
         format_.samples_per_second;
}

double wave_context::duration() const {
  const std::int64_t divisor = bytes_per_second();
  return divisor > 0 ? static_cast<double>(samples_.size()) / static_cast<double>(divisor) : 0.0;
}

double wave_context::ready_duration() const {
  const std::int64_t divisor = bytes_per_second();
  return divisor > 0 ? static_cast<double>(bytes_ready()) / static_cast<double>(divisor) : 0.0;
}

double wave_context::loaded_fraction() const {
  if (samples_.empty()) return 1.0;
  return std::min(1.0, static_cast<double>(loaded_bytes()) / static_cast<double>(samples_.size()));
}

bool wave_context::loading() const {
  std::lock_guard<std::mutex> hold(loader_lock_);
  return loader_ != nullptr;
}

void wave_context::render(double start, double speed, std::uint8_t* out, std::uint64_t count,
                          bool wait) const {
  const std::uint64_t block = block_size();
  const double rate = format_.samples_per_second;
  if (!(start >= 0) || !std::isfinite(start) || !std::isfinite(speed) || !block || rate <= 0)
    return;
  const std::uint64_t frames = count / 4;
  const std::uint64_t size = samples_.size();
  if (wait) {
    const double e = round_half_away(source_frame(static_cast<double>(frames), speed, start, rate));
    const double need = std::min(static_cast<double>(size), static_cast<double>(block) * e);
    while (static_cast<double>(bytes_ready()) < need) vkr::platform::sleep_ms(100);
  }
  const double track_frames = static_cast<double>(size / block);
  const std::uint64_t loaded = loaded_bytes();
  const std::uint64_t right_offset = format_.channels == 1 ? 0 : format_.bits_per_sample / 8;
  double at = 0;  // i as a double, counted rather than converted
  for (std::uint64_t i = 0; i < frames; ++i, at += 1) {
    // Half away from zero by truncating the shifted value, once it is known to fit: a
    // frame before the start (a backward speed) or past the end ends the track.
    const double v = source_frame(at, speed, start, rate);
    const double shifted = v < 0 ? v - 0.5 : v + 0.5;
    if (shifted <= -1 || shifted >= track_frames) break;
    const std::uint64_t p = static_cast<std::uint64_t>(static_cast<std::int64_t>(shifted)) * block;
    std::uint8_t* frame = out + i * 4;
    if (p + block <= loaded) {
      put_le16(frame, sample_value(p));
      put_le16(frame + 2, sample_value(p + right_offset));
    } else {
      std::memset(frame, 0, 4);  // not loaded yet: silence
    }
  }
}

void wave_context::finish_loading() {
  const std::uint64_t size = samples_.size();
  loaded_.store(size);
  if (bytes_ready() < size) {
    // The track ended early: the rest stays silent.
    bytes_ready_.store(size, std::memory_order_release);
    peak_.store(-1);
  }
  std::shared_ptr<lib::thread> finished;
  {
    std::lock_guard<std::mutex> hold(loader_lock_);
    finished = std::move(loader_);
  }
  if (finished) finished->detach();
}

void wave_context::start_loader(const wave_context_ptr& context, wave_loader_job job) {
  if (!context) throw std::invalid_argument("wave_context::start_loader: no context");
  std::weak_ptr<wave_context> weak = context;
  // The thread is stored before its body can reach its end: the body's last step
  // takes the loader lock, which is held until the thread is in place.
  std::lock_guard<std::mutex> hold(context->loader_lock_);
  if (context->loader_) throw std::logic_error("wave_context::start_loader: a loader is running");
  context->loader_ = std::make_shared<lib::thread>([weak, job = std::move(job)] {
    try {
      job(weak);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "sound loader failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "sound loader failed\n");
    }
    if (wave_context_ptr self = weak.lock()) self->finish_loading();
  });
}

wave_context_ptr make_wave_context(wave_format format, std::vector<std::uint8_t> bytes) {
  try {
    const std::uint64_t n = bytes.size();
    return std::make_shared<wave_context>(format, std::move(bytes), n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

wave_context_ptr make_zeroed_wave_context(wave_format format, std::uint64_t n) {
  try {
    if (n > std::numeric_limits<std::size_t>::max()) return nullptr;
    const std::uint8_t silence = format.bits_per_sample / 8 == 1 ? 0x80 : 0;
    return std::make_shared<wave_context>(format, std::vector<std::uint8_t>(n, silence), n, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}
