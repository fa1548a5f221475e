// Decoded sound tracks: appending chunks, rendering at a speed, peaks and loaders.
#include "audio/wave_context.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "foundation/thread.h"

namespace {

// Half away from zero, as the layer arithmetic rounds everywhere.
std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace

wave_context::wave_context(wave_format format, std::vector<std::uint8_t> samples, std::uint64_t bytes_ready)
    : format_(format), samples_(std::move(samples)), bytes_ready_(bytes_ready) {}

wave_context::~wave_context() {
  // The running job is neither waited for nor killed: it finds its weak reference
  // expired at its next chunk and ends.
  std::lock_guard<std::mutex> hold(loader_lock_);
  if (loader_) loader_->detach();
}

std::int32_t wave_context::block_size() const {
  if (format_.channels <= 0 || format_.bits_per_sample < 8) return 0;
  return format_.channels * (format_.bits_per_sample / 8);
}

std::int32_t wave_context::sample_value(std::uint64_t p) const {
  const int b = format_.bits_per_sample / 8;
  if (b == 1) {
    const std::uint8_t v = samples_[p] ^ 0x80;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v << 8 | v));
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(samples_[p + b - 2] | samples_[p + b - 1] << 8));
}

std::int32_t wave_context::peak_over(std::uint64_t from, std::uint64_t to) const {
  const int b = format_.bits_per_sample / 8;
  if (b <= 0) return 0;
  std::int32_t peak = 0;
  from = from / b * b;
  for (std::uint64_t p = from; p + b <= to && p + b <= samples_.size(); p += b)
    peak = std::max(peak, std::abs(sample_value(p)));
  return peak;
}

void wave_context::append(std::uint64_t offset, const void* data, std::uint64_t n) {
  if (samples_.empty() || offset >= samples_.size()) {
    bytes_ready_.store(offset, std::memory_order_release);
    return;
  }
  n = std::min<std::uint64_t>(n, samples_.size() - offset);
  std::memcpy(samples_.data() + offset, data, n);
  bytes_ready_.store(offset + n, std::memory_order_release);
  const std::int32_t known = peak_.load(std::memory_order_relaxed);
  if (known != -1) {
    const std::int32_t p = peak_over(offset, offset + n);
    if (p > known) peak_.store(p, std::memory_order_relaxed);
  }
}

std::int32_t wave_context::compute_peak() {
  std::int32_t p = peak_.load(std::memory_order_relaxed);
  if (p == -1) {
    p = peak_over(0, samples_.size());
    peak_.store(p, std::memory_order_relaxed);
  }
  return p;
}

double wave_context::duration() const {
  const std::int32_t divisor = format_.channels * format_.bits_per_sample / 8 * format_.samples_per_second;
  return divisor > 0 ? static_cast<double>(samples_.size()) / divisor : 0.0;
}

double wave_context::ready_duration() const {
  const std::int32_t divisor = format_.channels * format_.bits_per_sample / 8 * format_.samples_per_second;
  return divisor > 0 ? static_cast<double>(bytes_ready()) / divisor : 0.0;
}

bool wave_context::loading() const {
  std::lock_guard<std::mutex> hold(loader_lock_);
  return loader_ != nullptr;
}

void wave_context::render(double start, double speed, std::uint8_t* out, std::uint64_t count, bool wait) const {
  const std::int32_t block = block_size();
  if (start < 0 || block <= 0 || format_.samples_per_second <= 0) return;
  const std::uint64_t size = samples_.size();
  const int b = format_.bits_per_sample / 8;
  if (wait) {
    const double e = round_half_away(((count / 4) * speed / 48000 + start) * format_.samples_per_second);
    const double need = std::min<double>(static_cast<double>(size), static_cast<double>(block) * e);
    while (static_cast<double>(bytes_ready()) < need) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::uint64_t i = 0; i < count / 4; ++i) {
    const double t = i * speed / 48000 + start;
    const std::int64_t s = round_half_away(t * format_.samples_per_second);
    if (s < 0) break;
    const std::uint64_t p = static_cast<std::uint64_t>(s) * block;
    if (p + block > size) break;
    const std::int16_t left = static_cast<std::int16_t>(sample_value(p));
    const std::int16_t right = format_.channels == 1 ? left : static_cast<std::int16_t>(sample_value(p + b));
    std::memcpy(out + i * 4, &left, 2);
    std::memcpy(out + i * 4 + 2, &right, 2);
  }
}

void wave_context::start_loader(const wave_context_ptr& context, wave_loader_job job) {
  std::weak_ptr<wave_context> weak = context;
  // The thread is stored before its body can reach its end: the body waits on the
  // loader lock, which is held until the thread is in place.
  std::lock_guard<std::mutex> hold(context->loader_lock_);
  context->loader_ = std::make_shared<lib::thread>([weak, job = std::move(job)] {
    job(weak);
    if (wave_context_ptr self = weak.lock()) {
      if (self->bytes_ready() < self->samples_.size()) {
        // The track ended early: the rest stays silent.
        self->bytes_ready_.store(self->samples_.size(), std::memory_order_release);
        self->peak_.store(-1, std::memory_order_relaxed);
      }
      std::shared_ptr<lib::thread> finished;
      {
        std::lock_guard<std::mutex> hold(self->loader_lock_);
        finished = std::move(self->loader_);
      }
      if (finished) finished->detach();
    }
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
    return std::make_shared<wave_context>(format, std::vector<std::uint8_t>(n), n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}
