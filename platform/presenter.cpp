// The canvas presenter over an SDL2 renderer and its row converters.
#include "platform/presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/parallel.h"
#include "platform/window.h"

namespace vkr::platform {
namespace {

void mask_position(std::uint32_t mask, int& shift, int& loss) {
  shift = 0;
  loss = 8;
  if (!mask) return;
  while (!((mask >> shift) & 1)) ++shift;
  const std::uint32_t top = mask >> shift;
  loss = 0;
  for (int bit = 7; bit >= 0 && !((top >> bit) & 1); --bit) ++loss;
}

// Three rows interleaved with a zero fourth byte, 16 pixels a step: B, G, R, or R, G, B
// with the rows given the other way round.
void interleave_row(const std::uint8_t* first, const std::uint8_t* second,
                    const std::uint8_t* third, std::uint8_t* out, std::int32_t n) {
  std::int32_t x = 0;
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + x));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(third + x));
    const __m128i ab_lo = _mm_unpacklo_epi8(a, b), ab_hi = _mm_unpackhi_epi8(a, b);
    const __m128i c0_lo = _mm_unpacklo_epi8(c, zero), c0_hi = _mm_unpackhi_epi8(c, zero);
    __m128i* d = reinterpret_cast<__m128i*>(out + 4 * x);
    _mm_storeu_si128(d + 0, _mm_unpacklo_epi16(ab_lo, c0_lo));
    _mm_storeu_si128(d + 1, _mm_unpackhi_epi16(ab_lo, c0_lo));
    _mm_storeu_si128(d + 2, _mm_unpacklo_epi16(ab_hi, c0_hi));
    _mm_storeu_si128(d + 3, _mm_unpackhi_epi16(ab_hi, c0_hi));
  }
  for (; x < n; ++x) {
    out[4 * x] = first[x];
    out[4 * x + 1] = second[x];
    out[4 * x + 2] = third[x];
    out[4 * x + 3] = 0;
  }
}

struct composer {
  int sb, sg, sr, lb, lg, lr;
  explicit composer(const row_converter& c)
      : sb(c.shift[0]),
        sg(c.shift[1]),
        sr(c.shift[2]),
        lb(c.loss[0]),
        lg(c.loss[1]),
        lr(c.loss[2]) {}
  std::uint32_t operator()(std::uint8_t b, std::uint8_t g, std::uint8_t r) const {
    return (std::uint32_t{b} >> lb << sb) | (std::uint32_t{g} >> lg << sg) |
           (std::uint32_t{r} >> lr << sr);
  }
};

void convert_row(const row_converter& c, const std::uint8_t* b, const std::uint8_t* g,
                 const std::uint8_t* r, std::uint8_t* out, std::int32_t n) {
  switch (c.type) {
    case row_converter::kind::bgr0:
      interleave_row(b, g, r, out, n);
      return;
    case row_converter::kind::rgb0:
      interleave_row(r, g, b, out, n);
      return;
    case row_converter::kind::packed16: {
      const composer pixel(c);
      std::int32_t x = 0;
      for (; x + 2 <= n; x += 2) {
        const std::uint32_t v =
            (pixel(b[x], g[x], r[x]) & 0xFFFF) | (pixel(b[x + 1], g[x + 1], r[x + 1]) << 16);
        std::memcpy(out + 2 * x, &v, 4);
      }
      if (x < n) {
        const std::uint16_t v = static_cast<std::uint16_t>(pixel(b[x], g[x], r[x]));
        std::memcpy(out + 2 * x, &v, 2);
      }
      return;
    }
    case row_converter::kind::packed24: {
      const composer pixel(c);
      for (std::int32_t x = 0; x < n; ++x) {
        const std::uint32_t v = pixel(b[x], g[x], r[x]);
        out[3 * x] = static_cast<std::uint8_t>(v);
        out[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        out[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
      }
      return;
    }
    case row_converter::kind::packed32: {
      const composer pixel(c);
      for (std::int32_t x = 0; x < n; ++x) {
        const std::uint32_t v = pixel(b[x], g[x], r[x]);
        std::memcpy(out + 4 * x, &v, 4);
      }
      return;
    }
    case row_converter::kind::none:
      return;
  }
}

// The texture layouts the converters serve, the common 32-bit ones first.
const std::uint32_t preferred_formats[] = {SDL_PIXELFORMAT_RGB888,   SDL_PIXELFORMAT_BGR888,
                                           SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ABGR8888,
                                           SDL_PIXELFORMAT_RGB565,   SDL_PIXELFORMAT_RGB555,
                                           SDL_PIXELFORMAT_RGB24,    SDL_PIXELFORMAT_BGR24};

// Whether the renderer draws through an OpenGL driver that rasterises on the processors
// (Mesa's llvmpipe or softpipe, as on a virtual or headless display). Its texture upload,
// quad and buffer read-back then cost a team of its own threads several times what SDL's
// software renderer costs, which copies the texture once into the window's shared image.
bool rasterises_on_processors(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0 || !SDL_GL_GetCurrentContext()) return false;
  using get_string = const unsigned char* (*)(unsigned);
  const auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
  if (!gl_get_string) return false;
  constexpr unsigned gl_renderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(gl_get_string(gl_renderer));
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// Whether OpenGL on this window could only rasterise on the processors, asked without making
// a context: the driver's software rasteriser starts a thread a processor with its screen,
// and the screen stays for the display connection's life, renderer or not. That is so on an
// X display that offers no direct rendering (neither DRI2 nor DRI3 nor a vendor's own GLX),
// a virtual frame buffer for one, and where the driver is told to draw in software. A
// renderer named in the environment is the user's choice and keeps the probe.
bool opengl_draws_in_software(SDL_Window* window) {
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return false;
  if (const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE");
      soft && *soft && std::strcmp(soft, "0"))
    return true;
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11 || !wm.info.x11.display)
    return false;
  for (const char* direct : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(wm.info.x11.display, direct, &opcode, &event, &error)) return false;
  }
  return true;
}

SDL_Renderer* make_software_renderer(SDL_Window* window) {
  // The window's own image in shared memory, not a texture of another renderer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

SDL_Renderer* make_renderer(SDL_Window* window) {
  if (opengl_draws_in_software(window))
    if (SDL_Renderer* software = make_software_renderer(window)) return software;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer || !rasterises_on_processors(renderer)) return renderer;
  SDL_DestroyRenderer(renderer);
  if (SDL_Renderer* software = make_software_renderer(window)) return software;
  return SDL_CreateRenderer(window, -1, 0);
}

}  // namespace

bool draws_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  return renderer && SDL_GetRendererInfo(renderer, &info) == 0 &&
         (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

row_converter select_row_converter(const pixel_format& f) {
  row_converter c;
  mask_position(f.blue_mask, c.shift[0], c.loss[0]);
  mask_position(f.green_mask, c.shift[1], c.loss[1]);
  mask_position(f.red_mask, c.shift[2], c.loss[2]);
  switch (f.bits_per_pixel) {
    case 16:
      c.type = row_converter::kind::packed16;
      break;
    case 24:
      c.type = row_converter::kind::packed24;
      break;
    case 32:
      if (f.blue_mask == 0xFF && f.green_mask == 0xFF00 && f.red_mask == 0xFF0000)
        c.type = row_converter::kind::bgr0;
      else if (f.red_mask == 0xFF && f.green_mask == 0xFF00 && f.blue_mask == 0xFF0000)
        c.type = row_converter::kind::rgb0;
      else
        c.type = row_converter::kind::packed32;
      break;
    default:
      c.type = row_converter::kind::none;
      break;
  }
  return c;
}

std::int32_t copy_to_surface(const canvas_planes& canvas, const surface_memory& surface,
                             const pixel_format& format) {
  const row_converter c = select_row_converter(format);
  if (c.type == row_converter::kind::none) return present_code::invalid_pixel_format;
  const std::int32_t W = surface.width, H = surface.height;
  if (W <= 0 || H <= 0) return present_code::done;
  if (canvas.width < W || canvas.height < H || !canvas.blue || !canvas.green || !canvas.red ||
      !surface.pixels)
    return present_code::image_too_small;
  const std::int64_t x0 = canvas.width / 2 - W / 2;
  const std::int64_t y0 = canvas.height / 2 - H / 2;
  auto* pixels = static_cast<std::uint8_t*>(surface.pixels);
  const int chunk = frame_chunk_rows(W);
#pragma omp parallel for schedule(dynamic, chunk) num_threads(frame_threads())
  for (std::int32_t i = 0; i < H; ++i) {
    const std::int64_t at = (y0 + i) * canvas.width + x0;
    convert_row(c, canvas.blue + at, canvas.green + at, canvas.red + at,
                pixels + static_cast<std::int64_t>(i) * surface.pitch, W);
  }
  return present_code::done;
}

presenter::~presenter() { release(); }

std::int32_t presenter::sdl_failure() {
  error_ = SDL_GetError();
  return present_code::failed;
}

std::int32_t presenter::init(window* target) {
  if (!target || !target->exists()) return present_code::invalid_window;
  release();
  window_ = target;
  renderer_ = make_renderer(target->sdl_window());
  if (!renderer_) {
    const std::int32_t r = sdl_failure();
    release();
    return r;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  // A renderer that names no formats takes any; one that offers none of ours gets its
  // first, and when no converter serves that, every present says so.
  texture_format_enum_ = info.num_texture_formats
                             ? info.texture_formats[0]
                             : static_cast<std::uint32_t>(SDL_PIXELFORMAT_RGB888);
  bool found = false;
  for (const std::uint32_t want : preferred_formats) {
    for (std::uint32_t i = 0; i < info.num_texture_formats && !found; ++i)
      if (info.texture_formats[i] == want) {
        texture_format_enum_ = want;
        found = true;
      }
    if (found) break;
  }
  int bpp = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  if (SDL_PixelFormatEnumToMasks(texture_format_enum_, &bpp, &r, &g, &b, &a) &&
      !SDL_ISPIXELFORMAT_FOURCC(texture_format_enum_))
    format_ = {bpp, r, g, b};
  const std::int32_t made = create_texture();
  if (made < 0) {
    release();
    return made;
  }
  initialised_ = true;
  return present_code::done;
}

std::int32_t presenter::create_texture() {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return sdl_failure();
  // An empty client area still gets a texture.
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (texture_) SDL_DestroyTexture(texture_);
  texture_width_ = texture_height_ = 0;
  texture_ = SDL_CreateTexture(renderer_, texture_format_enum_, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!texture_) return sdl_failure();
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  texture_width_ = w;
  texture_height_ = h;
  reset_ = false;
  return present_code::done;
}

std::int32_t presenter::restore() {
  if (!renderer_) return present_code::no_renderer;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return sdl_failure();
  if (texture_ && !reset_ && std::max(w, 1) == texture_width_ && std::max(h, 1) == texture_height_)
    return present_code::done;
  return create_texture();
}

std::int32_t presenter::present(const canvas_planes& canvas, int mode) {
  if (!initialised_) return present_code::not_initialised;
  const std::int32_t restored = restore();
  if (restored < 0) return restored;
  if (canvas.width != texture_width_ || canvas.height != texture_height_)
    return present_code::wrong_canvas_size;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return sdl_failure();
  const std::int32_t copied =
      copy_to_surface(canvas, {pixels, pitch, texture_width_, texture_height_}, format_);
  SDL_UnlockTexture(texture_);
  if (copied < 0) return copied;
  return blit(mode);
}

std::int32_t presenter::blit(int mode) {
  if (!renderer_) return present_code::no_renderer;
  if (window_ && window_->minimised()) return present_code::minimised;
  if (!texture_) return present_code::no_texture;
  if (!window_ || !window_->exists()) return present_code::invalid_window;
  // Every mode but 0 waits for the vertical blank, inside the present; a renderer that
  // cannot wait presents at once.
  const int vsync = mode >= 1 && mode <= 5 ? 1 : 0;
  if (vsync != vsync_) {
    SDL_RenderSetVSync(renderer_, vsync);
    vsync_ = vsync;
  }
  if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return sdl_failure();
  SDL_RenderPresent(renderer_);
  presented_ = true;
  last_present_time_ = static_cast<std::uint32_t>(milliseconds());
  return present_code::done;
}

presenter::wait_outcome presenter::wait_presented(std::uint32_t ms) {
  if (presented_) {
    presented_ = false;
    return wait_outcome::presented;
  }
  if (!window_ || !window_->exists()) {
    sleep_ms(ms);
    return wait_outcome::timeout;
  }
  const std::uint64_t deadline = milliseconds() + ms;
  for (;;) {
    const std::uint64_t now = milliseconds();
    if (now >= deadline) return wait_outcome::timeout;
    switch (window_->wait(static_cast<std::uint32_t>(deadline - now))) {
      case wait_result::input:
        return wait_outcome::input;
      case wait_result::timeout:
        return wait_outcome::timeout;
      case wait_result::woken:
        break;
    }
  }
}

void presenter::release() {
  // A renderer outlives its window only by mistake; SDL may already have taken it
  // down with the window, so its pointers are then dropped, not freed.
  if (window_ && window_->exists()) {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
  }
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  initialised_ = false;
  format_ = {};
  texture_width_ = texture_height_ = 0;
  vsync_ = -1;
  reset_ = false;
  presented_ = false;
}

}  // namespace vkr::platform
