// Puts the window canvas on the screen: an SDL2 renderer with a streaming texture of the
// client area's size, converted into row by row, presented at once or in step with the
// display. Result codes are HRESULT-style: success is not negative.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct SDL_Renderer;
struct SDL_Texture;

namespace vkr::platform {

class window;

// Result codes of the presenter.
namespace present_code {
constexpr std::int32_t done = 0;
constexpr std::int32_t minimised = 1;  // nothing drawn
constexpr std::int32_t not_initialised = static_cast<std::int32_t>(0x80049200u);
constexpr std::int32_t no_renderer = static_cast<std::int32_t>(0x80049202u);
constexpr std::int32_t no_texture = static_cast<std::int32_t>(0x80049203u);
constexpr std::int32_t wrong_canvas_size = static_cast<std::int32_t>(0x80049205u);
constexpr std::int32_t invalid_window = static_cast<std::int32_t>(0x80070578u);
constexpr std::int32_t image_too_small = static_cast<std::int32_t>(0x80070057u);
constexpr std::int32_t invalid_pixel_format = static_cast<std::int32_t>(0x88760091u);
// SDL refused a call; last_error() says why.
constexpr std::int32_t failed = static_cast<std::int32_t>(0x80004005u);
}  // namespace present_code

// The first three planes of an 8-bit planar canvas: width x height bytes each, rows top
// first and back to back.
struct canvas_planes {
  const std::uint8_t* blue = nullptr;
  const std::uint8_t* green = nullptr;
  const std::uint8_t* red = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A packed pixel layout: its size and where each colour lies.
struct pixel_format {
  int bits_per_pixel = 0;
  std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
};

// Writable pixel memory of a texture (or any surface): pitch bytes a row.
struct surface_memory {
  void* pixels = nullptr;
  std::int32_t pitch = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// How canvas rows become rows of a pixel format. A channel's byte c contributes
// (c >> loss) << shift: shift is the count of zero bits below its mask, loss the count
// of zero bits above the mask's top within the byte from the shift (8 for no mask).
struct row_converter {
  enum class kind { none, packed16, packed24, bgr0, rgb0, packed32 };
  kind type = kind::none;
  int shift[3] = {};  // blue, green, red
  int loss[3] = {};
};

// 16 bits (any masks): two pixels a 32-bit store, the first in the low half, an odd last
// one stored alone; 24 bits: three bytes a pixel; 32 bits with blue, green, red in bytes
// 0, 1, 2 or red, green, blue there: byte copies with a zero fourth byte; other 32-bit
// masks: the composed value. Other sizes have none.
row_converter select_row_converter(const pixel_format& format);

// Converts the centre of the canvas into the whole surface, rows in parallel.
// invalid_pixel_format when the format has no converter; image_too_small (nothing
// written) when the canvas is smaller than the surface either way.
std::int32_t copy_to_surface(const canvas_planes& canvas, const surface_memory& surface,
                             const pixel_format& format);

// Whether the renderer is SDL's software one, which the presenter takes where the OpenGL
// driver rasterises on the processors; it does not wait for the vertical blank.
bool draws_in_software(SDL_Renderer* renderer);

// Present modes: 0 at once; 1 without tearing; 2 and 3 after the vertical blank; 4 and
// 5 the same, for a caller that then sleeps in wait_presented. SDL presents on the
// thread that owns the renderer, so where the display interface could wait for the
// vertical blank on a thread of its own, here the present itself waits (vsync), on the
// UI thread, and the wait that follows finds the present done.
class presenter {
 public:
  presenter() = default;
  ~presenter();
  presenter(const presenter&) = delete;
  presenter& operator=(const presenter&) = delete;

  // Makes the renderer and a texture of the client area's size on the window.
  // invalid_window for a null or destroyed window.
  std::int32_t init(window* target);
  // Follows the client area's size and makes a lost texture again; before every copy.
  std::int32_t restore();
  // Converts the canvas, which must be exactly the texture's size, and presents it.
  std::int32_t present(const canvas_planes& canvas, int mode);
  // The present step alone.
  std::int32_t blit(int mode);
  // The renderer lost its textures (the window's render_reset event).
  void note_render_reset() { reset_ = true; }
  // Releases the renderer and the texture; init may follow again.
  void release();

  enum class wait_outcome { presented, input, timeout };
  // Waits up to ms for a present that has not been waited for yet, or for input.
  wait_outcome wait_presented(std::uint32_t ms);
  // The millisecond clock right after the last present; 0 before the first.
  std::uint32_t last_present_time() const { return last_present_time_.load(); }

  bool initialised() const { return initialised_; }
  // The texture's layout (zero without one).
  pixel_format texture_format() const { return format_; }
  const std::string& last_error() const { return error_; }

  // For checks that read the picture back.
  SDL_Renderer* sdl_renderer() const { return renderer_; }
  SDL_Texture* sdl_texture() const { return texture_; }

 private:
  std::int32_t create_texture();
  std::int32_t sdl_failure();

  window* window_ = nullptr;
  bool initialised_ = false;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::uint32_t texture_format_enum_ = 0;
  pixel_format format_;
  std::int32_t texture_width_ = 0, texture_height_ = 0;
  int vsync_ = -1;  // what the renderer was last told; -1 not yet
  bool reset_ = false;
  bool presented_ = false;  // a present not yet waited for
  std::atomic<std::uint32_t> last_present_time_{0};
  std::string error_;
};

}  // namespace vkr::platform
