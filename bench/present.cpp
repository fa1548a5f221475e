// Presenting a 3840x2160 canvas: the conversion into the texture and the present, in
// milliseconds a frame, beside a memcpy of the canvas's three colour planes. Without a
// display of its own the program starts a virtual one (Xvfb) of that size.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/parallel.h"
#include "platform/presenter.h"
#include "platform/test_kits/xvfb_server.h"
#include "platform/window.h"

namespace {

using namespace vkr::platform;

constexpr int width = 3840;
constexpr int height = 2160;

struct canvas {
  std::vector<std::uint8_t> b, g, r;
  canvas() : b(std::size_t(width) * height), g(b.size()), r(b.size()) {
    for (std::size_t i = 0; i < b.size(); ++i) {
      b[i] = static_cast<std::uint8_t>(i);
      g[i] = static_cast<std::uint8_t>(i >> 8);
      r[i] = static_cast<std::uint8_t>(i >> 16);
    }
  }
  canvas_planes planes() const { return {b.data(), g.data(), r.data(), width, height}; }
};

const canvas& the_canvas() {
  static const canvas c;
  return c;
}

struct screen {
  std::unique_ptr<window> w;
  presenter p;
  bool ready = false;
};

// Made at the first use, ended before the display goes.
std::unique_ptr<screen> the_screen_;

screen& the_screen() {
  if (!the_screen_) the_screen_ = std::make_unique<screen>();
  screen& s = *the_screen_;
  if (!s.w) {
    s.w = std::make_unique<window>(window_options{"velkaro present benchmark"});
    s.w->set_frame_rect({0, 0, width, height});
    s.w->show();
    for (int i = 0; i < 200; ++i) {
      window_event e;
      while (s.w->next_event(e)) {
      }
      const window_size size = s.w->client_size();
      if (size.width == width && size.height == height) break;
      s.w->wait(10);
    }
    // The first present also makes the renderer's buffers; it is not timed.
    s.ready = s.p.init(s.w.get()) == present_code::done &&
              s.p.present(the_canvas().planes(), 0) == present_code::done;
  }
  return s;
}

void memcpy_canvas_planes(benchmark::State& state) {
  const canvas& c = the_canvas();
  std::vector<std::uint8_t> out(c.b.size() * 3);
  for (auto _ : state) {
    std::memcpy(out.data(), c.b.data(), c.b.size());
    std::memcpy(out.data() + c.b.size(), c.g.data(), c.g.size());
    std::memcpy(out.data() + 2 * c.b.size(), c.r.data(), c.r.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// The conversion alone, into memory of the texture's layout.
void convert_canvas(benchmark::State& state) {
  const canvas& c = the_canvas();
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  const pixel_format bgr0{32, 0xFF0000, 0xFF00, 0xFF};
  for (auto _ : state) {
    copy_to_surface(c.planes(), {out.data(), width * 4, width, height}, bgr0);
    benchmark::ClobberMemory();
  }
}

// The window and its presenter; null, with the benchmark skipped, when there are none.
screen* ready_screen(benchmark::State& state) {
  screen& s = the_screen();
  if (s.ready) return &s;
  state.SkipWithError(("no presenter: " + s.p.last_error()).c_str());
  return nullptr;
}

// The conversion into the locked streaming texture, without presenting it.
void convert_into_texture(benchmark::State& state) {
  screen* s = ready_screen(state);
  if (!s) return;
  const canvas& c = the_canvas();
  for (auto _ : state) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(s->p.sdl_texture(), nullptr, &pixels, &pitch) != 0) {
      state.SkipWithError("no lock");
      break;
    }
    copy_to_surface(c.planes(), {pixels, pitch, width, height}, s->p.texture_format());
    SDL_UnlockTexture(s->p.sdl_texture());
  }
}

// Conversion into the streaming texture and the present, at once (mode 0).
void present_canvas(benchmark::State& state) {
  screen* s = ready_screen(state);
  if (!s) return;
  const canvas& c = the_canvas();
  for (auto _ : state) {
    const std::int32_t r = s->p.present(c.planes(), 0);
    if (r != present_code::done) {
      state.SkipWithError("present failed");
      break;
    }
  }
}

BENCHMARK(memcpy_canvas_planes)->Unit(benchmark::kMillisecond);
BENCHMARK(convert_canvas)->Unit(benchmark::kMillisecond);
BENCHMARK(convert_into_texture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(present_canvas)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vkr::platform::set_parallel_wait_policy();
  vkr::testing::xvfb_server server;
  if (!std::getenv("DISPLAY")) {
    std::string why;
    if (!vkr::testing::xvfb_server::installed() || !server.start("3840x2160x24", why)) {
      std::fprintf(stderr, "present benchmark: no display (%s)\n", why.c_str());
      return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  the_screen_.reset();
  return 0;
}
