// A layer's whole sound track as one buffer of interleaved little-endian PCM of its
// final size, filled from the start by a loader thread while playback already reads
// the part that is ready, and rendered as 48 kHz 16-bit stereo at any speed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lib {
class thread;
}

struct wave_format {
  std::int32_t samples_per_second = 0;
  std::int32_t bits_per_sample = 0;  // of one sample of one channel: 8, 16, 24 or 32
  std::int32_t channels = 0;         // interleaved

  friend bool operator==(const wave_format&, const wave_format&) = default;
};

class wave_context;
using wave_context_ptr = std::shared_ptr<wave_context>;
// Decodes a track in order, appending chunk by chunk; it locks the weak reference
// for each chunk and stops when the context is gone.
using wave_loader_job = std::function<void(std::weak_ptr<wave_context>)>;

class wave_context {
 public:
  wave_context(wave_format format, std::vector<std::uint8_t> samples, std::uint64_t bytes_ready);
  ~wave_context();
  wave_context(const wave_context&) = delete;
  wave_context& operator=(const wave_context&) = delete;

  // Runs the job on a thread of its own; one loader per context. Throws
  // std::runtime_error when no thread can be started.
  static void start_loader(const wave_context_ptr& context, wave_loader_job job);

  // Copies a decoded chunk to the given byte offset and moves bytes_ready to its end.
  void append(std::uint64_t offset, const void* data, std::uint64_t n);
  // Adds count bytes of 48 kHz 16-bit stereo frames (count a multiple of 4) into out,
  // which the caller has cleared, from source time start at speed source seconds per
  // output second. With wait set, first waits until the bytes it needs are decoded.
  void render(double start, double speed, std::uint8_t* out, std::uint64_t count, bool wait) const;

  wave_format format() const { return format_; }
  const std::vector<std::uint8_t>& samples() const { return samples_; }
  std::uint64_t bytes_ready() const { return bytes_ready_.load(std::memory_order_acquire); }
  // Seconds of the whole track, and of the part decoded so far; 0 for a format
  // without a whole byte per sample, channels or rate.
  double duration() const;
  double ready_duration() const;
  // The largest absolute 16-bit sample value, computed once over the buffer.
  std::int32_t compute_peak();
  // Whether a loader is still running.
  bool loading() const;

 private:
  std::int32_t block_size() const;
  std::int32_t sample_value(std::uint64_t p) const;
  std::int32_t peak_over(std::uint64_t from, std::uint64_t to) const;

  const wave_format format_;
  std::vector<std::uint8_t> samples_;  // size fixed at construction
  std::atomic<std::uint64_t> bytes_ready_;
  std::atomic<std::int32_t> peak_{-1};
  // The running loader: the loader thread empties it at its end while the owner
  // may read it, so it is kept under its own lock.
  mutable std::mutex loader_lock_;
  std::shared_ptr<lib::thread> loader_;
};

// Takes over the bytes, complete at once; empty when memory runs out.
wave_context_ptr make_wave_context(wave_format format, std::vector<std::uint8_t> bytes);
// n zero bytes that read as silence until a loader fills them; bytes_ready starts at n
// and drops to the end of the first appended chunk. Empty when memory runs out.
wave_context_ptr make_zeroed_wave_context(wave_format format, std::uint64_t n);
