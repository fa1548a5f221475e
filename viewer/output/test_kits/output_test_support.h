// Helpers of the output tests: frames whose pixels tell where they came from, a device sink
// that the test paces buffer by buffer, and a monitor picture in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/image.h"
#include "viewer/output/ext_output.h"
#include "viewer/output/monitor_output.h"
#include "viewer/output/output_graph.h"
#include "viewer/output/test_kits/fake_output_kits.h"

namespace vkr::output::testing {

// The pattern's B, G, R and alpha at frame pixel (x, y).
inline std::uint8_t pattern_b(int x, int y) { return static_cast<std::uint8_t>(x % 251 + y % 3); }
inline std::uint8_t pattern_g(int x, int y) { return static_cast<std::uint8_t>(y % 241 + x % 5); }
inline std::uint8_t pattern_r(int x, int y) { return static_cast<std::uint8_t>((x * 7 + y) % 239); }
inline std::uint8_t pattern_a(int x, int y) { return static_cast<std::uint8_t>((x + 3 * y) % 256); }

// A "BGR" or "BGRA" 8-bit frame of the pattern.
inline img::image pattern_frame(int w, int h, bool alpha = false) {
  img::image f(alpha ? "BGRA" : "BGR", 8, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      f.planes[0][i] = pattern_b(x, y);
      f.planes[1][i] = pattern_g(x, y);
      f.planes[2][i] = pattern_r(x, y);
      if (alpha) f.planes[3][i] = pattern_a(x, y);
    }
  return f;
}

// A frame of one colour.
inline img::image flat_frame(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  img::image f("BGR", 8, w, h);
  f.fill_bgra(b, g, r, 0);
  return f;
}

// A device that takes a buffer only when the test releases it: after r releases the source
// has filled r + 1 buffers, the last of which waits in render.
class paced_sink final : public video_sink {
 public:
  result connect(const video_format& f) override {
    format = f;
    return connect_result;
  }
  result render(const std::uint8_t* pixels, std::size_t size, const buffer_times& t) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      last.assign(pixels, pixels + size);
      times = t;
    }
    ++rendered;
    while (!stopped) {
      if (permits.take(20)) return ok;
    }
    return ok;
  }
  void stop() override { stopped = true; }
  keyer* keying() override { return key; }

  // Releases n buffers and waits until the source has filled the next one.
  bool step(int n) {
    const int target = rendered + n;
    permits.release(n);
    return fake_kit::eventually([&] { return rendered >= target; });
  }
  std::vector<std::uint8_t> last_picture() {
    std::lock_guard<std::mutex> hold(lock);
    return last;
  }

  result connect_result = ok;
  keyer* key = nullptr;
  video_format format;
  std::atomic<int> rendered{0};
  std::atomic<bool> stopped{false};
  fake_kit::gate permits;
  std::mutex lock;
  std::vector<std::uint8_t> last;
  buffer_times times;
};

// A keyer that refuses what the test says and records what it was asked.
class test_keyer final : public keyer {
 public:
  result keying_supported() override { return supported; }
  result external_keying_supported() override { return external_supported; }
  result alpha_blending_on(bool external) override {
    if (succeeded(on_result)) {
      blending = true;
      blending_external = external;
    }
    return on_result;
  }
  result alpha_blending_off() override {
    blending = false;
    return ok;
  }
  result set_alpha_level(std::int32_t l) override {
    level = l;
    return ok;
  }
  result supported = ok, external_supported = ok, on_result = ok;
  bool blending = false, blending_external = false;
  int level = -1;
};

// A monitor picture in memory; it counts what was shown.
class memory_screen final : public monitor_screen {
 public:
  memory_screen(int w, int h) : w_(w), h_(h), pixels(static_cast<std::size_t>(w) * h * 4 + 64) {}
  std::int32_t width() const override { return w_; }
  std::int32_t height() const override { return h_; }
  bool restore() override { return restore_ok; }
  platform::pixel_format format() const override { return {32, 0xFF0000u, 0xFF00u, 0xFFu}; }
  std::uint8_t* lock(std::int32_t& pitch) override {
    pitch = w_ * 4 + 16;  // rows apart by more than their pixels
    pixels.resize(static_cast<std::size_t>(pitch) * h_);
    return pixels.data();
  }
  void unlock() override { ++unlocked; }
  void present() override { ++presented; }
  // B, G, R of picture pixel (x, y).
  const std::uint8_t* at(int x, int y) const {
    return &pixels[static_cast<std::size_t>(y) * (w_ * 4 + 16) + static_cast<std::size_t>(x) * 4];
  }

  int w_, h_;
  bool restore_ok = true;
  int presented = 0, unlocked = 0;
  std::vector<std::uint8_t> pixels;
};

// The viewer's part of a paint that concerns the output, as its paint pipeline does it:
// compose into an output picture when the running output needs one larger than the viewer,
// hand the composed picture over, and show its centre in the canvas.
class fake_viewer {
 public:
  void paint(img::image& canvas, const std::function<void(img::image&)>& compose,
             ext_output_switch& outputs) {
    img::image* target = &canvas;
    if (outputs.running()) {
      const ext_output_config c = outputs.current();
      if (c.width > canvas.width || c.height > canvas.height) {
        const int w = std::max(canvas.width, c.width), h = std::max(canvas.height, c.height);
        if (output_image.width != w || output_image.height != h)
          output_image.create("BGRAZ", 8, w, h);
        target = &output_image;
      }
    }
    compose(*target);
    outputs.send(*target);
    if (target != &output_image) return;
    const int dx = target->width / 2 - canvas.width / 2,
              dy = target->height / 2 - canvas.height / 2;
    for (int p = 0; p < 5; ++p)
      for (int y = 0; y < canvas.height; ++y)
        std::memcpy(&canvas.planes[p][static_cast<std::size_t>(y) * canvas.width],
                    &target->planes[p][static_cast<std::size_t>(y + dy) * target->width + dx],
                    static_cast<std::size_t>(canvas.width));
  }

  img::image output_image;
};

// Fills the B, G, R planes of a picture with the pattern.
inline void compose_pattern(img::image& target) {
  for (int y = 0; y < target.height; ++y)
    for (int x = 0; x < target.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * target.width + x;
      target.planes[0][i] = pattern_b(x, y);
      target.planes[1][i] = pattern_g(x, y);
      target.planes[2][i] = pattern_r(x, y);
    }
}

}  // namespace vkr::output::testing
