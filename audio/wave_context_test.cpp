#include "audio/wave_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/archive.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// The 16-bit value that frame k, channel c of a test track stands for.
std::int16_t value_of(std::uint64_t k, int c) {
  return static_cast<std::int16_t>(k * 301 + c * 7919 - 12000);
}

// A track whose samples hold value_of in their two most significant bytes; lower
// bytes of wider samples are noise that rendering must ignore. 8-bit samples hold
// only the high byte, offset by 128.
bytes make_track(int bits, int channels, std::uint64_t frames) {
  bytes b;
  for (std::uint64_t k = 0; k < frames; ++k)
    for (int c = 0; c < channels; ++c) {
      const auto v = static_cast<std::uint16_t>(value_of(k, c));
      if (bits == 8) {
        b.push_back(static_cast<std::uint8_t>((v >> 8) ^ 0x80));
        continue;
      }
      for (int i = 0; i < bits / 8 - 2; ++i) b.push_back(static_cast<std::uint8_t>(0xA5 + k + i));
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  return b;
}

// The largest absolute value of the first frames of a stereo test track.
std::int32_t loudest(std::uint64_t frames) {
  std::int32_t peak = 0;
  for (std::uint64_t k = 0; k < frames; ++k)
    for (int c = 0; c < 2; ++c)
      peak = std::max(peak, std::abs(static_cast<std::int32_t>(value_of(k, c))));
  return peak;
}

std::int16_t expected(int bits, std::uint64_t k, int c) {
  const std::int16_t v = value_of(k, c);
  if (bits != 8) return v;
  const unsigned high = static_cast<std::uint16_t>(v) >> 8;
  return static_cast<std::int16_t>(high << 8 | high);
}

std::int16_t left(const bytes& out, std::size_t i) {
  return static_cast<std::int16_t>(out[i * 4] | out[i * 4 + 1] << 8);
}
std::int16_t right(const bytes& out, std::size_t i) {
  return static_cast<std::int16_t>(out[i * 4 + 2] | out[i * 4 + 3] << 8);
}

bytes render(const wave_context& w, double start, double speed, std::size_t frames,
             bool wait = false) {
  bytes out(frames * 4);
  w.render(start, speed, out.data(), out.size(), wait);
  return out;
}

TEST(wave_context, renders_every_sample_size_at_every_speed_by_the_rounded_index) {
  // Speed 0.5 repeats frames (0, 1, 1, 2, 2, ...: the index rounds half away from
  // zero), speed 2 skips every other one.
  const struct {
    double speed;
    std::uint64_t (*index)(std::uint64_t);
  } speeds[] = {{0.5, [](std::uint64_t i) { return (i + 1) / 2; }},
                {1.0, [](std::uint64_t i) { return i; }},
                {2.0, [](std::uint64_t i) { return 2 * i; }}};
  const std::uint64_t track_frames = 100;
  for (int bits : {8, 16, 24, 32})
    for (int channels : {1, 2, 3})
      for (const auto& s : speeds) {
        SCOPED_TRACE(testing::Message()
                     << bits << " bits, " << channels << " channels, speed " << s.speed);
        const auto w =
            make_wave_context({48000, bits, channels}, make_track(bits, channels, track_frames));
        ASSERT_NE(w, nullptr);
        // Long enough to run past the end of the track at every speed: those frames
        // stay as the caller set them.
        bytes out(250 * 4, 0xEE);
        w->render(0, s.speed, out.data(), out.size(), false);
        for (std::uint64_t i = 0; i < 250; ++i) {
          const std::uint64_t k = s.index(i);
          if (k >= track_frames) {
            ASSERT_EQ(left(out, i), static_cast<std::int16_t>(0xEEEE)) << i;
            continue;
          }
          ASSERT_EQ(left(out, i), expected(bits, k, 0)) << i;
          // One channel goes to both sides; of more, channels 0 and 1.
          ASSERT_EQ(right(out, i), expected(bits, k, channels == 1 ? 0 : 1)) << i;
        }
      }
}

TEST(wave_context, renders_from_the_start_time_at_the_track_rate) {
  const auto w = make_wave_context({96000, 16, 2}, make_track(16, 2, 1000));
  bytes out = render(*w, 0, 1, 10);  // 96 kHz at speed 1: every second frame
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(left(out, i), value_of(2 * i, 0));
  out = render(*w, 100.0 / 96000, 1, 10);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(left(out, i), value_of(100 + 2 * i, 0));

  // 8-bit samples: byte 0 is -32640, 128 silence, 255 32639.
  const auto eight = make_wave_context({48000, 8, 1}, bytes{0, 128, 255});
  out = render(*eight, 0, 1, 3);
  EXPECT_EQ(left(out, 0), -32640);
  EXPECT_EQ(left(out, 1), 0);
  EXPECT_EQ(right(out, 2), 32639);
  // 24-bit stereo: bytes 1-2 and 4-5 of each frame.
  const auto wide = make_wave_context({48000, 24, 2}, bytes{0xFF, 0x34, 0x12, 0xFF, 0xCD, 0xAB});
  out = render(*wide, 0, 1, 1);
  EXPECT_EQ(left(out, 0), 0x1234);
  EXPECT_EQ(right(out, 0), static_cast<std::int16_t>(0xABCD));
}

TEST(wave_context, renders_nothing_outside_the_track_or_for_a_layout_without_samples) {
  const bytes untouched(40, 0xEE);
  const auto w = make_wave_context({48000, 16, 2}, make_track(16, 2, 100));
  const double nothing[][2] = {{-0.001, 1},
                               {100.0 / 48000, 1},  // the first frame past the end
                               {1e30, 1},
                               {std::nan(""), 1},
                               {std::numeric_limits<double>::infinity(), 1},
                               {0, std::numeric_limits<double>::infinity()}};
  for (const auto& c : nothing) {
    bytes out(untouched);
    w->render(c[0], c[1], out.data(), out.size(), false);
    EXPECT_EQ(out, untouched) << c[0] << " " << c[1];
  }
  // Backwards, the track ends at its first frame.
  bytes out(untouched);
  w->render(2.0 / 48000, -1, out.data(), out.size(), false);
  EXPECT_EQ(left(out, 2), value_of(0, 0));
  EXPECT_EQ(out[3 * 4], 0xEE);

  // Formats that hold no whole sample: nothing divides by zero or reads outside.
  for (const wave_format f :
       {wave_format{48000, 16, 0}, wave_format{48000, 4, 1}, wave_format{0, 16, 2},
        wave_format{-48000, 16, 2}, wave_format{48000, 0, 2}, wave_format{48000, 16, -2}}) {
    const auto odd = make_wave_context(f, bytes(64, 0x40));
    bytes o(untouched);
    odd->render(0, 1, o.data(), o.size(), true);
    EXPECT_EQ(o, untouched);
    EXPECT_EQ(odd->duration(), 0.0);
    EXPECT_EQ(odd->ready_duration(), 0.0);
    EXPECT_GE(odd->compute_peak(), 0);
  }
  // A track shorter than one frame.
  const auto tiny = make_wave_context({48000, 16, 2}, bytes{1, 2, 3});
  out = untouched;
  tiny->render(0, 1, out.data(), out.size(), true);
  EXPECT_EQ(out, untouched);
}

TEST(wave_context, durations_and_the_ready_counts) {
  const auto w = make_zeroed_wave_context({48000, 16, 2}, 192000);
  ASSERT_NE(w, nullptr);
  EXPECT_DOUBLE_EQ(w->duration(), 1.0);
  // All bytes count as ready until the first chunk; the loaded share says otherwise.
  EXPECT_EQ(w->bytes_ready(), 192000u);
  EXPECT_DOUBLE_EQ(w->ready_duration(), 1.0);
  EXPECT_EQ(w->loaded_bytes(), 0u);
  EXPECT_EQ(w->loaded_fraction(), 0.0);

  const bytes chunk(48000, 1);
  w->append(0, chunk.data(), chunk.size());
  EXPECT_EQ(w->bytes_ready(), 48000u);
  EXPECT_DOUBLE_EQ(w->ready_duration(), 0.25);
  EXPECT_DOUBLE_EQ(w->loaded_fraction(), 0.25);
  // Clipped at the end of the buffer, and past it only bytes_ready moves.
  w->append(190000, chunk.data(), chunk.size());
  EXPECT_EQ(w->bytes_ready(), 192000u);
  EXPECT_EQ(w->samples()[191999], 1);
  w->append(200000, chunk.data(), chunk.size());
  EXPECT_EQ(w->bytes_ready(), 200000u);
  EXPECT_EQ(w->samples().size(), 192000u);

  const auto empty = make_wave_context({48000, 16, 2}, {});
  empty->append(0, chunk.data(), 4);
  EXPECT_EQ(empty->bytes_ready(), 0u);
  EXPECT_EQ(empty->loaded_fraction(), 1.0);
  EXPECT_EQ(empty->duration(), 0.0);

  // The divisor is (channels x bits) / 8 x rate.
  EXPECT_DOUBLE_EQ(make_wave_context({8000, 8, 1}, bytes(4000))->duration(), 0.5);
  EXPECT_DOUBLE_EQ(make_wave_context({44100, 24, 6}, bytes(44100 * 18))->duration(), 1.0);
  EXPECT_DOUBLE_EQ(make_wave_context({0x7FFFFFFF, 32, 0xFFFF}, bytes(16))->duration(),
                   16.0 / (4.0 * 0xFFFF * 0x7FFFFFFF));

  EXPECT_EQ(make_zeroed_wave_context({48000, 16, 2}, std::numeric_limits<std::uint64_t>::max()),
            nullptr);
}

TEST(wave_context, zeroed_tracks_are_silent_at_every_sample_size) {
  for (int bits : {8, 16, 24}) {
    const auto w = make_zeroed_wave_context({48000, bits, 1}, 30);
    const bytes out = render(*w, 0, 1, 8, true);
    EXPECT_EQ(out, bytes(32, 0)) << bits;
    EXPECT_EQ(w->compute_peak(), 0) << bits;
  }
}

TEST(wave_context, peak_is_the_largest_absolute_sample_and_follows_later_chunks) {
  bytes pcm(8, 0);
  pcm[2] = 0x00;
  pcm[3] = 0x80;  // -32768 counts as 32768
  EXPECT_EQ(make_wave_context({48000, 16, 2}, pcm)->compute_peak(), 32768);
  EXPECT_EQ(make_wave_context({48000, 8, 1}, bytes{128, 129, 0})->compute_peak(), 32640);
  EXPECT_EQ(
      make_wave_context({48000, 24, 1}, bytes{0xFF, 0x10, 0x00, 0xFF, 0xF0, 0xFF})->compute_peak(),
      16);

  const auto w = make_zeroed_wave_context({48000, 16, 1}, 16);
  const std::uint8_t quiet[] = {0x10, 0x00, 0xF0, 0xFF};  // 16, -16
  w->append(0, quiet, 4);
  EXPECT_EQ(w->compute_peak(), 16);
  // A chunk that ends inside a sample: that sample counts with the next chunk, which
  // starts at the sample's boundary.
  const std::uint8_t half[] = {0x00, 0x00, 0x00};
  const std::uint8_t rest[] = {0x90};  // sample at 6: 0x9000, -28672
  w->append(4, half, 3);
  EXPECT_EQ(w->compute_peak(), 16);
  w->append(7, rest, 1);
  EXPECT_EQ(w->compute_peak(), 28672);
  // Quieter chunks never lower it.
  w->append(8, quiet, 4);
  EXPECT_EQ(w->compute_peak(), 28672);
}

// A job gate: the test lets the loader on one step at a time.
class gate {
 public:
  void open() {
    std::lock_guard<std::mutex> hold(lock_);
    ++passes_;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return passes_ > 0; });
    --passes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int passes_ = 0;
};

bool wait_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(wave_context, loader_fills_the_track_and_an_early_end_leaves_it_complete) {
  const bytes track = make_track(16, 2, 4800);
  const auto w = make_zeroed_wave_context({48000, 16, 2}, track.size());
  auto g = std::make_shared<gate>();
  wave_context::start_loader(w, [g, track](std::weak_ptr<wave_context> weak) {
    for (std::uint64_t at = 0; at < 12000; at += 4000) {
      g->pass();
      const wave_context_ptr self = weak.lock();
      if (!self) return;
      self->append(at, track.data() + at, 4000);
    }
    // Ends after 3000 of its 4800 frames.
  });
  EXPECT_TRUE(w->loading());
  EXPECT_THROW(wave_context::start_loader(w, [](std::weak_ptr<wave_context>) {}), std::logic_error);
  g->open();
  ASSERT_TRUE(wait_until([&] { return w->bytes_ready() == 4000; }));
  EXPECT_DOUBLE_EQ(w->loaded_fraction(), 4000.0 / track.size());
  // What is loaded renders, the rest is silent.
  bytes out = render(*w, 0, 1, 1100);
  EXPECT_EQ(left(out, 999), value_of(999, 0));
  EXPECT_EQ(left(out, 1000), 0);
  EXPECT_EQ(w->compute_peak(), loudest(1000));

  for (int i = 0; i < 100; ++i) g->open();
  ASSERT_TRUE(wait_until([&] { return !w->loading(); }));
  EXPECT_EQ(w->bytes_ready(), track.size());
  EXPECT_EQ(w->loaded_fraction(), 1.0);
  out = render(*w, 0, 1, 4800, true);
  EXPECT_EQ(left(out, 2999), value_of(2999, 0));
  EXPECT_EQ(left(out, 3000), 0);
  // The early end forgets the peak, which is computed again over the whole track.
  EXPECT_EQ(w->compute_peak(), loudest(3000));

  // A finished context takes a new loader.
  wave_context::start_loader(w, [](std::weak_ptr<wave_context>) {});
  ASSERT_TRUE(wait_until([&] { return !w->loading(); }));
}

TEST(wave_context, a_loader_that_returns_at_once_or_throws_still_completes_the_track) {
  for (int throws = 0; throws < 2; ++throws) {
    for (int i = 0; i < 20; ++i) {
      const auto w = make_zeroed_wave_context({48000, 16, 2}, 400);
      w->append(0, "\x01\x02\x03\x04", 4);
      wave_context::start_loader(w, [throws](std::weak_ptr<wave_context>) {
        if (throws) throw std::runtime_error("decoder gave up");
      });
      if (i == 0) {
        // A waiting render does not hang: the end of the job makes every byte ready.
        const bytes out = render(*w, 0, 1, 100, true);
        EXPECT_EQ(left(out, 0), 0x0201);
      }
      ASSERT_TRUE(wait_until([&] { return !w->loading(); }));
      EXPECT_EQ(w->bytes_ready(), 400u);
    }
  }
  EXPECT_THROW(wave_context::start_loader(nullptr, [](std::weak_ptr<wave_context>) {}),
               std::invalid_argument);
}

TEST(wave_context, dropping_the_track_while_its_loader_runs_neither_waits_nor_crashes) {
  auto g = std::make_shared<gate>();
  auto ended = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<wave_context> watch;
  {
    const auto w = make_zeroed_wave_context({48000, 16, 2}, 1 << 16);
    watch = w;
    wave_context::start_loader(w, [g, ended](std::weak_ptr<wave_context> weak) {
      const bytes chunk(1024, 7);
      for (std::uint64_t at = 0;; at += chunk.size()) {
        g->pass();
        const wave_context_ptr self = weak.lock();
        if (!self) break;
        self->append(at, chunk.data(), chunk.size());
      }
      ended->store(1);
    });
    g->open();
    ASSERT_TRUE(wait_until([&] { return w->loaded_bytes() == 1024; }));
  }
  // The last reference is gone while the job waits at its gate: nothing waited for it.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ended->load(), 0);
  g->open();
  ASSERT_TRUE(wait_until([&] { return ended->load() == 1; }));
}

TEST(wave_context, dropping_the_track_while_the_loader_appends_is_safe) {
  // The loader holds the last reference at times: then the context ends on its thread.
  for (int round = 0; round < 50; ++round) {
    auto w = make_zeroed_wave_context({48000, 16, 2}, 1 << 14);
    auto started = std::make_shared<std::atomic<bool>>(false);
    wave_context::start_loader(w, [started](std::weak_ptr<wave_context> weak) {
      const bytes chunk(256, 3);
      for (std::uint64_t at = 0;; at = (at + chunk.size()) % (1 << 14)) {
        const wave_context_ptr self = weak.lock();
        if (!self) return;
        self->append(at, chunk.data(), chunk.size());
        started->store(true);
      }
    });
    ASSERT_TRUE(wait_until([&] { return started->load(); }));
    w.reset();
  }
}

TEST(wave_context, renders_and_peaks_while_loading_see_only_whole_chunks) {
  const std::uint64_t frames = 48000;
  const bytes track = make_track(16, 2, frames);
  const auto w = make_zeroed_wave_context({48000, 16, 2}, track.size());
  wave_context::start_loader(w, [track](std::weak_ptr<wave_context> weak) {
    for (std::uint64_t at = 0; at < track.size(); at += 1000) {
      const wave_context_ptr self = weak.lock();
      if (!self) return;
      self->append(at, track.data() + at, std::min<std::uint64_t>(1000, track.size() - at));
      std::this_thread::yield();
    }
  });
  std::int32_t peak = -1;
  while (w->loading()) {
    const bytes out = render(*w, 0, 1, frames);
    for (std::uint64_t i = 0; i < frames; i += 97) {
      const std::int16_t l = left(out, i);
      ASSERT_TRUE(l == value_of(i, 0) || (l == 0 && right(out, i) == 0)) << i;
    }
    if (peak == -1) peak = w->compute_peak();
  }
  // However the peak's first scan and the chunks interleaved, none was missed.
  EXPECT_EQ(w->compute_peak(), loudest(frames));
  const bytes out = render(*w, 0, 1, frames, true);
  for (std::uint64_t i = 0; i < frames; ++i) ASSERT_EQ(right(out, i), value_of(i, 1)) << i;
}

TEST(wave_format, is_stored_as_three_int32_after_its_class_version) {
  io::memory_writer sink;
  io::archive_writer out(sink);
  write_wave_format(out, {48000, 16, 2});
  write_wave_format(out, {44100, 24, 6});  // the version stands once
  const bytes golden{0, 0, 0,    0,    0x80, 0xBB, 0,  0, 16, 0, 0, 0, 2, 0,
                     0, 0, 0x44, 0xAC, 0,    0,    24, 0, 0,  0, 6, 0, 0, 0};
  EXPECT_EQ(sink.bytes(), golden);

  io::memory_reader source(golden.data(), golden.data() + golden.size());
  io::archive_reader in(source);
  EXPECT_EQ(read_wave_format(in), (wave_format{48000, 16, 2}));
  EXPECT_EQ(read_wave_format(in), (wave_format{44100, 24, 6}));
  EXPECT_THROW(read_wave_format(in), io::eof_error);

  const bytes later{1, 0, 0, 0, 0x80, 0xBB, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0};
  io::memory_reader later_source(later.data(), later.data() + later.size());
  io::archive_reader later_in(later_source);
  EXPECT_THROW(read_wave_format(later_in), io::invalid_version);
}

}  // namespace
