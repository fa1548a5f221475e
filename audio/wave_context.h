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

#include "audio/wave_format.h"

namespace lib {
class thread;
}

class wave_context;
using wave_context_ptr = std::shared_ptr<wave_context>;
// Decodes a track in order, appending chunk by chunk at the running offset; it locks
// the weak reference for each chunk and stops when the context is gone. An exception
// that leaves it ends the loading as if the track had ended there.
using wave_loader_job = std::function<void(std::weak_ptr<wave_context>)>;

// Written by its loader thread and read by the owner's thread without a lock: the
// loader publishes each chunk with release stores of the counts, and readers take
// sample bytes only below loaded_bytes(), so a chunk is never read while it is being
// copied in.
class wave_context {
 public:
  // loaded_bytes is the part that holds decoded data; by default bytes_ready's share.
  wave_context(wave_format format, std::vector<std::uint8_t> samples, std::uint64_t bytes_ready);
  wave_context(wave_format format, std::vector<std::uint8_t> samples, std::uint64_t bytes_ready,
               std::uint64_t loaded_bytes);
  ~wave_context();
  wave_context(const wave_context&) = delete;
  wave_context& operator=(const wave_context&) = delete;

  // Runs the job on a thread of its own that holds only a weak reference. One loader
  // per context: std::logic_error while one runs; std::runtime_error when no thread
  // can be started.
  static void start_loader(const wave_context_ptr& context, wave_loader_job job);

  // Copies a decoded chunk to the given byte offset (clipped to the buffer) and moves
  // bytes_ready to its end; past the buffer only bytes_ready moves.
  void append(std::uint64_t offset, const void* data, std::uint64_t n);
  // Writes count / 4 frames of 48 kHz 16-bit stereo into out (count a multiple of 4),
  // which the caller has cleared, from source time start at speed source seconds per
  // output second; frames past the track stay as they were, frames not loaded yet are
  // silent. With wait set, first waits until bytes_ready covers what it needs.
  void render(double start, double speed, std::uint8_t* out, std::uint64_t count, bool wait) const;

  wave_format format() const { return format_; }
  // The whole buffer; while a loader runs, only the bytes below loaded_bytes() are
  // final, the rest may be being written.
  const std::vector<std::uint8_t>& samples() const { return samples_; }
  // Bytes from the start counted as decoded. A zeroed context counts all of its
  // (silent) bytes until the first chunk arrives, so that a waiting render never
  // waits for a loader that has not started; it may also pass the buffer's size.
  std::uint64_t bytes_ready() const { return bytes_ready_.load(std::memory_order_acquire); }
  // The loader's own progress: bytes from the start that hold decoded data (the
  // whole buffer for a context made from bytes and once the loader has ended).
  std::uint64_t loaded_bytes() const { return loaded_.load(std::memory_order_acquire); }
  // The share of the track loaded, 0 to 1, from loaded_bytes(): what a progress
  // display shows (1 for an empty track).
  double loaded_fraction() const;
  // Seconds of the whole track, and of bytes_ready, by (channels x bits) / 8 x rate
  // bytes a second; 0 for a format where that is not positive.
  double duration() const;
  double ready_duration() const;
  // The largest absolute 16-bit sample value (32768 for -32768), computed once over
  // the buffer and kept up to date by later chunks.
  std::int32_t compute_peak();
  // Whether a loader is still running.
  bool loading() const;

 private:
  std::uint64_t block_size() const;
  std::int64_t bytes_per_second() const;
  std::int32_t sample_value(std::uint64_t p) const;
  std::int32_t peak_over(std::uint64_t from, std::uint64_t to) const;
  void raise_peak(std::int32_t value);
  void finish_loading();

  const wave_format format_;
  std::vector<std::uint8_t> samples_;  // size fixed at construction
  std::atomic<std::uint64_t> bytes_ready_;
  std::atomic<std::uint64_t> loaded_;
  std::atomic<std::int32_t> peak_{-1};  // -1: not computed
  // The running loader: set by start_loader before the body can reach its end, and
  // emptied by the body at its end, under this lock.
  mutable std::mutex loader_lock_;
  std::shared_ptr<lib::thread> loader_;
};

// Takes over the bytes, complete at once; empty when memory runs out.
wave_context_ptr make_wave_context(wave_format format, std::vector<std::uint8_t> bytes);
// n bytes of silence (zeros; 0x80 for 8-bit unsigned samples) that a loader fills;
// bytes_ready starts at n and drops to the end of the first appended chunk. Empty
// when memory runs out.
wave_context_ptr make_zeroed_wave_context(wave_format format, std::uint64_t n);
