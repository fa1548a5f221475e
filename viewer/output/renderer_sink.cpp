// Renderer libraries bound by name, and the sink that hands them the stream's pictures.
#include "viewer/output/renderer_sink.h"

#include <new>

namespace vkr::output {

// Looks up a renderer library's entry points by name and drives them as the device end of an
// output graph. usable is checked before a sink is made and can_key before a keyer is handed out,
// so the calls themselves are made without null checks. connect obtains the renderer handle that
// the render and keying calls pass on, and the destructor closes it.
renderer_library::renderer_library(platform::library lib) : lib_(std::move(lib)) {
  open = lib_.entry<vkr_renderer_open_fn>("vkr_renderer_open");
  close = lib_.entry<vkr_renderer_close_fn>("vkr_renderer_close");
  render = lib_.entry<vkr_renderer_render_fn>("vkr_renderer_render");
  keying_supported = lib_.entry<vkr_renderer_query_fn>("vkr_renderer_keying_supported");
  external_keying_supported =
      lib_.entry<vkr_renderer_query_fn>("vkr_renderer_external_keying_supported");
  alpha_blending_on = lib_.entry<vkr_renderer_blending_on_fn>("vkr_renderer_alpha_blending_on");
  alpha_blending_off = lib_.entry<vkr_renderer_query_fn>("vkr_renderer_alpha_blending_off");
  set_alpha_level = lib_.entry<vkr_renderer_alpha_level_fn>("vkr_renderer_set_alpha_level");
}

bool renderer_library::can_key() const {
  return keying_supported && external_keying_supported && alpha_blending_on && alpha_blending_off &&
         set_alpha_level;
}

std::shared_ptr<const renderer_library> process_renderer_library(graph_mode mode) {
  if (mode == graph_mode::decklink) {
    // Set up at the first call for this mode, once even when threads race; later calls share the
    // same object.
    static const auto decklink =
        std::make_shared<const renderer_library>(platform::library::load("DeckLinkRenderer.dll"));
    return decklink;
  }
  if (mode == graph_mode::aja) {
    static const auto aja =
        std::make_shared<const renderer_library>(platform::library::load("AJARenderer.dll"));
    return aja;
  }
  return nullptr;
}

result renderer_sink::create(std::shared_ptr<const renderer_library> library,
                             std::unique_ptr<video_sink>& sink) {
  if (!library || !library->usable()) return e_not_registered;
  sink.reset(new (std::nothrow) renderer_sink(std::move(library)));
  return sink ? ok : e_out_of_memory;
}

renderer_sink::~renderer_sink() {
  if (renderer_) library_->close(renderer_);
}

result renderer_sink::connect(const video_format& format) {
  // A second connect would overwrite the handle and leave the first renderer open.
  if (renderer_) return e_unexpected;
  const vkr_renderer_format f{format.width, format.height, format.rate, format.frame_duration,
                              format.image_size};
  std::int32_t status = 0;
  renderer_ = library_->open(&f, &status);
  if (renderer_) return ok;
  // No renderer is a failure even when the status claims success, so such a status becomes e_fail.
  return succeeded(status) ? e_fail : status;
}

result renderer_sink::render(const std::uint8_t* pixels, std::size_t size,
                             const buffer_times& times) {
  // A card that never takes a picture holds the stream only until it is stopped.
  while (!stopped_.load(std::memory_order_acquire)) {
    const std::int32_t r = library_->render(renderer_, pixels, static_cast<std::int64_t>(size),
                                            times.start, times.stop, render_wait_ms);
    // 1 means the card has not taken the picture yet, so it is offered again after a look at the
    // stop flag, about every 100 ms. Other non-negative answers count as ok.
    if (r != 1) return r < 0 ? r : ok;
  }
  // A stop is not an error; the graph has set its own flag by then and ends the loop itself.
  return ok;
}

// Null until connect has succeeded, because the keying calls need the renderer handle.
keyer* renderer_sink::keying() { return renderer_ && library_->can_key() ? this : nullptr; }

result renderer_sink::keying_supported() { return library_->keying_supported(renderer_); }

result renderer_sink::external_keying_supported() {
  return library_->external_keying_supported(renderer_);
}

result renderer_sink::alpha_blending_on(bool external) {
  return library_->alpha_blending_on(renderer_, external ? 1 : 0);
}

result renderer_sink::alpha_blending_off() { return library_->alpha_blending_off(renderer_); }

result renderer_sink::set_alpha_level(std::int32_t level) {
  return library_->set_alpha_level(renderer_, level);
}

}  // namespace vkr::output
