/*
 * Checks the conversion of planar canvas rows into packed pixel rows on plain byte buffers, then
 * the presenter on windows of a private display. The conversion checks fill their output with 0xAA
 * beforehand, so a byte written outside the expected range shows up. The display checks go through
 * init, present and release, and read pixels back from the renderer to prove that colours and
 * positions survive the whole path. Both parts draw on one synthetic canvas whose colours follow
 * from the coordinates, so an expected pixel can be worked out by hand.
 */
#include "platform/presenter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/test_kits/private_display.h"
#include "platform/window.h"

namespace {

using namespace vkr::platform;
using kind = row_converter::kind;

// A planar canvas whose pixel (x, y) is blue x, green y, red x + y (modulo 256).
struct test_canvas {
  std::int32_t width, height;
  // The order matters: g and r take their size from b, so b must be declared, and thus built,
  // first.
  std::vector<std::uint8_t> b, g, r;
  test_canvas(std::int32_t w, std::int32_t h)
      : width(w), height(h), b(std::size_t(w) * h), g(b.size()), r(b.size()) {
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) {
        const std::size_t i = std::size_t(y) * w + x;
        b[i] = static_cast<std::uint8_t>(x);
        g[i] = static_cast<std::uint8_t>(y);
        r[i] = static_cast<std::uint8_t>(x + y);
      }
  }
  // The planes point into the vectors, so the canvas must outlive their use.
  canvas_planes planes() const { return {b.data(), g.data(), r.data(), width, height}; }
};

TEST(row_converters, are_chosen_by_size_and_masks) {
  const struct {
    // Filled as size, red, green, blue, the reverse of the channel order in the two arrays below.
    pixel_format format;
    kind type;
    int shift[3], loss[3];  // blue, green, red
  } cases[] = {
      {{16, 0xF800, 0x7E0, 0x1F}, kind::packed16, {0, 5, 11}, {3, 2, 3}},
      {{16, 0x7C00, 0x3E0, 0x1F}, kind::packed16, {0, 5, 10}, {3, 3, 3}},
      {{24, 0xFF0000, 0xFF00, 0xFF}, kind::packed24, {0, 8, 16}, {0, 0, 0}},
      {{32, 0xFF0000, 0xFF00, 0xFF}, kind::bgr0, {0, 8, 16}, {0, 0, 0}},
      {{32, 0xFF, 0xFF00, 0xFF0000}, kind::rgb0, {16, 8, 0}, {0, 0, 0}},
      {{32, 0x3FF00000, 0xFFC00, 0x3FF}, kind::packed32, {0, 10, 20}, {0, 0, 0}},
      {{32, 0xFF000000, 0xFF0000, 0xFF00}, kind::packed32, {8, 16, 24}, {0, 0, 0}},
      {{16, 0, 0x7E0, 0x1F}, kind::packed16, {0, 5, 0}, {3, 2, 8}},
      {{8, 0xE0, 0x1C, 0x3}, kind::none, {0, 2, 5}, {6, 5, 5}},
      {{0, 0, 0, 0}, kind::none, {0, 0, 0}, {8, 8, 8}},
  };
  // Green mask 0x7E0 has five zero bits below it, so shift is 5; moved down it is 0x3F, whose bits
  // 7 and 6 are clear, so loss is 2. An absent mask gives shift 0 and loss 8, which removes the
  // channel's byte entirely. Shifts and losses are filled in even where the size has no converter,
  // so those rows are compared too.
  for (const auto& c : cases) {
    const row_converter r = select_row_converter(c.format);
    EXPECT_EQ(r.type, c.type) << c.format.bits_per_pixel << " " << c.format.red_mask;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.shift[i], c.shift[i]) << c.format.red_mask << " channel " << i;
      EXPECT_EQ(r.loss[i], c.loss[i]) << c.format.red_mask << " channel " << i;
    }
  }
}

TEST(row_converters, write_the_pixels_of_each_layout) {
  // Five pixels: an odd count for 16 bits, under one 16-pixel step for 32 bits.
  const std::uint8_t b[5] = {0x00, 0xFF, 0x12, 0x80, 0x08};
  const std::uint8_t g[5] = {0x00, 0xFF, 0x34, 0x40, 0x04};
  const std::uint8_t r[5] = {0x00, 0xFF, 0x56, 0x20, 0xF8};
  const canvas_planes canvas{b, g, r, 5, 1};
  // The 32-byte buffer exceeds the longest row, 5 pixels of 4 bytes, which leaves marked bytes
  // behind the last pixel in every layout.
  auto convert = [&](pixel_format f) {
    std::vector<std::uint8_t> out(32, 0xAA);
    EXPECT_EQ(copy_to_surface(canvas, {out.data(), 32, 5, 1}, f), present_code::done);
    return out;
  };
  auto le16 = [](const std::vector<std::uint8_t>& v, int i) {
    return v[2 * i] | v[2 * i + 1] << 8;
  };

  std::vector<std::uint8_t> out = convert({16, 0xF800, 0x7E0, 0x1F});
  EXPECT_EQ(le16(out, 0), 0x0000);
  EXPECT_EQ(le16(out, 1), 0xFFFF);
  // 0x56, 0x34, 0x12 reduce to 10, 13 and 2, giving 0x51A2.
  EXPECT_EQ(le16(out, 2), (0x56 >> 3) << 11 | (0x34 >> 2) << 5 | 0x12 >> 3);
  // The fifth pixel has no partner and takes the single 16-bit store: 31, 1 and 1 give 0xF821.
  EXPECT_EQ(le16(out, 4), (0xF8 >> 3) << 11 | (0x04 >> 2) << 5 | 0x08 >> 3);
  EXPECT_EQ(out[10], 0xAA);  // two 32-bit words and one 16-bit word: nothing beyond
  out = convert({16, 0x7C00, 0x3E0, 0x1F});
  // Five bits a channel leave the top bit clear, so white is not 0xFFFF.
  EXPECT_EQ(le16(out, 1), 0x7FFF);
  // Pixel 3 is the upper half of a paired store: 4, 8 and 16 give 0x1110.
  EXPECT_EQ(le16(out, 3), (0x20 >> 3) << 10 | (0x40 >> 3) << 5 | 0x80 >> 3);

  out = convert({24, 0xFF0000, 0xFF00, 0xFF});
  // Pixel 2 starts at byte 6, three bytes a pixel; the low byte of the composed value, blue here,
  // goes first.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 6, out.begin() + 9),
            (std::vector<std::uint8_t>{0x12, 0x34, 0x56}));
  EXPECT_EQ(out[15], 0xAA);

  out = convert({32, 0xFF0000, 0xFF00, 0xFF});
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 8, out.begin() + 12),
            (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0}));
  out = convert({32, 0xFF, 0xFF00, 0xFF0000});
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 8, out.begin() + 12),
            (std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0}));
  // These masks leave the low byte unused, so the general 32-bit path must write a zero first and
  // the colours after it.
  out = convert({32, 0xFF000000, 0xFF0000, 0xFF00});
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 8, out.begin() + 12),
            (std::vector<std::uint8_t>{0, 0x12, 0x34, 0x56}));
  EXPECT_EQ(out[20], 0xAA);

  std::vector<std::uint8_t> none(32, 0xAA);
  EXPECT_EQ(copy_to_surface(canvas, {none.data(), 32, 5, 1}, {8, 0xE0, 0x1C, 0x3}),
            present_code::invalid_pixel_format);
  // The format is refused before any row is converted, so the buffer keeps its marks.
  EXPECT_EQ(none, std::vector<std::uint8_t>(32, 0xAA));
}

TEST(row_converters, the_16_pixel_steps_match_the_single_pixels) {
  // Widths around the step, every row of its own pitch.
  for (const pixel_format f :
       {pixel_format{32, 0xFF0000, 0xFF00, 0xFF}, pixel_format{32, 0xFF, 0xFF00, 0xFF0000}}) {
    // 15 runs only the single-pixel loop, 16 only the vector step, 17 and 33 leave one pixel over,
    // and 100 is six steps and four pixels.
    for (const int w : {15, 16, 17, 33, 100}) {
      const test_canvas c(w, 3);
      // Twelve spare bytes a row make a converter that advances by width instead of pitch land in
      // the wrong place.
      const int pitch = w * 4 + 12;
      std::vector<std::uint8_t> out(std::size_t(pitch) * 3, 0xAA);
      ASSERT_EQ(copy_to_surface(c.planes(), {out.data(), pitch, w, 3}, f), present_code::done);
      const bool bgr = f.blue_mask == 0xFF;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = &out[std::size_t(y) * pitch + 4 * x];
          const std::size_t i = std::size_t(y) * w + x;
          EXPECT_EQ(p[0], bgr ? c.b[i] : c.r[i]);
          EXPECT_EQ(p[1], c.g[i]);
          EXPECT_EQ(p[2], bgr ? c.r[i] : c.b[i]);
          EXPECT_EQ(p[3], 0);
        }
      EXPECT_EQ(out[std::size_t(w) * 4], 0xAA) << w;  // the pitch's padding stays
    }
  }
}

TEST(row_converters, copy_takes_the_canvas_centre_and_refuses_small_canvases) {
  const pixel_format bgr0{32, 0xFF0000, 0xFF00, 0xFF};
  const test_canvas c(7, 5);
  // Exactly two rows of three 4-byte pixels, with no padding.
  std::vector<std::uint8_t> out(4 * 3 * 2, 0xAA);
  ASSERT_EQ(copy_to_surface(c.planes(), {out.data(), 12, 3, 2}, bgr0), present_code::done);
  // x0 = 7/2 - 3/2 = 2, y0 = 5/2 - 2/2 = 1.
  EXPECT_EQ(out[0], 2);  // blue = x
  EXPECT_EQ(out[1], 1);  // green = y
  // The last surface pixel is (2, 1), so it comes from canvas pixel (4, 2).
  EXPECT_EQ(out[12 + 4 * 2 + 0], 4);
  EXPECT_EQ(out[12 + 4 * 2 + 1], 2);

  // One surface is a column too wide, the other a row too tall; either alone must be enough for a
  // refusal.
  std::vector<std::uint8_t> untouched(4 * 8 * 8, 0xAA);
  EXPECT_EQ(copy_to_surface(c.planes(), {untouched.data(), 32, 8, 5}, bgr0),
            present_code::image_too_small);
  EXPECT_EQ(copy_to_surface(c.planes(), {untouched.data(), 32, 7, 6}, bgr0),
            present_code::image_too_small);
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(4 * 8 * 8, 0xAA));
}

TEST(presenter, refuses_to_work_before_init) {
  presenter p;
  const test_canvas c(4, 4);
  EXPECT_EQ(p.present(c.planes(), 0), present_code::not_initialised);
  EXPECT_EQ(p.blit(0), present_code::no_renderer);
  EXPECT_EQ(p.restore(), present_code::no_renderer);
  // A null target is turned down before any state changes, so the presenter stays uninitialised.
  EXPECT_EQ(p.init(nullptr), present_code::invalid_window);
  EXPECT_FALSE(p.initialised());
  const auto start = std::chrono::steady_clock::now();
  // With no window to wait on, the call sleeps the full time instead of returning early; the bound
  // below allows a few milliseconds for clock differences.
  EXPECT_EQ(p.wait_presented(30), presenter::wait_outcome::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_EQ(p.last_present_time(), 0u);
  // The codes as the start-up message prints them.
  EXPECT_EQ(static_cast<std::uint32_t>(present_code::not_initialised), 0x80049200u);
  EXPECT_EQ(static_cast<std::uint32_t>(present_code::no_renderer), 0x80049202u);
  EXPECT_EQ(static_cast<std::uint32_t>(present_code::no_texture), 0x80049203u);
  EXPECT_EQ(static_cast<std::uint32_t>(present_code::wrong_canvas_size), 0x80049205u);
  EXPECT_EQ(static_cast<std::uint32_t>(present_code::invalid_window), 0x80070578u);
  EXPECT_EQ(static_cast<std::uint32_t>(present_code::image_too_small), 0x80070057u);
  EXPECT_EQ(static_cast<std::uint32_t>(present_code::invalid_pixel_format), 0x88760091u);
}

// Empties the event queue before each test of the condition, then waits up to 10 ms for more.
// Gives up after about two seconds, with one last test so that a change during the final wait
// still counts.
bool pump_until(window& w, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    window_event e;
    while (w.next_event(e)) {
    }
    if (done()) return true;
    w.wait(10);
  }
  return done();
}

// The pixel of the texture at (x, y) as the renderer draws it, read back.
std::uint32_t read_back(presenter& p, int x, int y) {
  // Drawn again because the back buffer's contents are not dependable after a present.
  SDL_RenderCopy(p.sdl_renderer(), p.sdl_texture(), nullptr, nullptr);
  SDL_Rect one{x, y, 1, 1};
  std::uint32_t pixel = 0;
  EXPECT_EQ(SDL_RenderReadPixels(p.sdl_renderer(), &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0)
      << SDL_GetError();
  // Drops the alpha byte, leaving 0xRRGGBB to compare.
  return pixel & 0xFFFFFF;
}

// The OpenGL driver's renderer name on this display, or "" without OpenGL.
std::string opengl_renderer_name(window& w) {
  // Creating an OpenGL renderer also makes its context current, which glGetString needs.
  SDL_Renderer* r = SDL_CreateRenderer(w.sdl_window(), -1, 0);
  std::string name;
  SDL_RendererInfo info{};
  if (r && SDL_GetRendererInfo(r, &info) == 0 && std::strncmp(info.name, "opengl", 6) == 0) {
    using get_string = const unsigned char* (*)(unsigned);
    const auto get = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    if (const unsigned char* n = get ? get(0x1F01) : nullptr)
      name = reinterpret_cast<const char*>(n);
  }
  // The name has been copied by now; the driver's own string need not outlive the context.
  if (r) SDL_DestroyRenderer(r);
  return name;
}

TEST(presenter, draws_in_software_where_opengl_rasterises_on_the_processors) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  // A separate window keeps the probing renderer off the one under test.
  window probe({"velkaro presenter probe"});
  const std::string gl = opengl_renderer_name(probe);
  if (gl.find("llvmpipe") == std::string::npos && gl.find("softpipe") == std::string::npos)
    GTEST_SKIP() << "OpenGL here: \"" << gl << "\"";
  window w({"velkaro presenter test"});
  w.show();
  // Declared after the window so that it is destroyed first: its release asks the window whether
  // it still exists.
  presenter p;
  ASSERT_EQ(p.init(&w), present_code::done) << p.last_error();
  EXPECT_TRUE(draws_in_software(p.sdl_renderer())) << "OpenGL rasterises on the processors: " << gl;
  // Sized from the actual client area, since present accepts no other size.
  test_canvas c(w.client_size().width, w.client_size().height);
  ASSERT_EQ(p.present(c.planes(), 1), present_code::done) << p.last_error();
  // Red is 5 + 7 = 12.
  EXPECT_EQ(read_back(p, 5, 7), std::uint32_t(12 << 16 | 7 << 8 | 5));
}

TEST(presenter, puts_canvas_pixels_where_they_belong) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  window w({"velkaro presenter test"});
  w.show();
  // The exact sizes and coordinates below rely on the window having reached its starting width.
  ASSERT_TRUE(pump_until(w, [&] { return w.client_size().width == 940; }));
  presenter p;
  ASSERT_EQ(p.init(&w), present_code::done) << p.last_error();
  EXPECT_TRUE(p.initialised());
  EXPECT_NE(select_row_converter(p.texture_format()).type, kind::none);
  const window_size size = w.client_size();
  ASSERT_EQ(size.width, 940);
  ASSERT_EQ(size.height, 800);

  test_canvas c(size.width, size.height);
  // A marked pixel, away from the pattern's own values.
  const std::size_t at = std::size_t(321) * size.width + 123;
  c.b[at] = 0x11;
  c.g[at] = 0x22;
  c.r[at] = 0x33;
  // Each mode must give the same picture, as modes differ only in waiting. At (900, 700) the bytes
  // wrap: red 1600 becomes 64, green 700 becomes 188 and blue 900 becomes 132.
  for (const int mode : {0, 1, 2, 3, 4, 5}) {
    ASSERT_EQ(p.present(c.planes(), mode), present_code::done) << mode << " " << p.last_error();
    EXPECT_EQ(read_back(p, 123, 321), 0x332211u) << mode;
    // Elsewhere the pattern: blue x, green y, red x + y.
    EXPECT_EQ(read_back(p, 900, 700),
              std::uint32_t((1600 & 255) << 16 | (700 & 255) << 8 | (900 & 255)));
  }
  EXPECT_GT(p.last_present_time(), 0u);
  // A present that happened ends the wait at once; then the wait runs its time.
  EXPECT_EQ(p.wait_presented(2000), presenter::wait_outcome::presented);
  const auto start = std::chrono::steady_clock::now();
  // Six presents set one flag, not a count, and the first wait cleared it. Input may still end
  // this wait early, so only the presented outcome is ruled out.
  EXPECT_NE(p.wait_presented(50), presenter::wait_outcome::presented);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  const test_canvas wrong(size.width - 1, size.height);
  EXPECT_EQ(p.present(wrong.planes(), 0), present_code::wrong_canvas_size);

  // After a resize the old canvas no longer fits; the next tick's canvas does.
  w.resize_client(640, 480);
  ASSERT_TRUE(pump_until(w, [&] { return w.client_size().width == 640; }));
  // The old canvas is larger than the new texture and could be cropped to its centre, but present
  // insists on an exact match. The call has already remade the texture at 640 x 480 before
  // refusing.
  EXPECT_EQ(p.present(c.planes(), 0), present_code::wrong_canvas_size);
  test_canvas small(640, 480);
  EXPECT_EQ(p.present(small.planes(), 0), present_code::done) << p.last_error();
  // The renderer's back buffer takes the new size at the first present; read the second.
  EXPECT_EQ(p.present(small.planes(), 0), present_code::done);
  EXPECT_EQ(read_back(p, 10, 20), std::uint32_t(30 << 16 | 20 << 8 | 10));

  // The size is unchanged, so only this flag makes the next present build a new texture.
  p.note_render_reset();
  EXPECT_EQ(p.present(small.planes(), 0), present_code::done);

  p.release();
  EXPECT_EQ(p.present(small.planes(), 0), present_code::not_initialised);
  ASSERT_EQ(p.init(&w), present_code::done);
  EXPECT_EQ(p.present(small.planes(), 0), present_code::done);
  // Released while the window still exists, because only then are the renderer and texture freed
  // rather than just forgotten.
  p.release();
  w.destroy();
  // A window object whose window is destroyed is refused just like a null one.
  EXPECT_EQ(p.init(&w), present_code::invalid_window);
}

}  // namespace
