// The DeckLink and AJA outputs' device end: a renderer library's picture calls and keyer.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/library.h"
#include "viewer/output/output_graph.h"
#include "viewer/output/renderer_abi.h"

namespace vkr::output {

// A renderer library's entry points, bound once.
class renderer_library {
 public:
  explicit renderer_library(platform::library lib);
  // The three picture calls are there.
  bool usable() const { return open && close && render; }
  // All five keying calls are there.
  bool can_key() const;

  vkr_renderer_open_fn* open = nullptr;
  vkr_renderer_close_fn* close = nullptr;
  vkr_renderer_render_fn* render = nullptr;
  vkr_renderer_query_fn* keying_supported = nullptr;
  vkr_renderer_query_fn* external_keying_supported = nullptr;
  vkr_renderer_blending_on_fn* alpha_blending_on = nullptr;
  vkr_renderer_query_fn* alpha_blending_off = nullptr;
  vkr_renderer_alpha_level_fn* set_alpha_level = nullptr;

 private:
  platform::library lib_;
};

// The process's renderer library of a mode ("DeckLinkRenderer.dll" for decklink,
// "AJARenderer.dll" for aja), loaded at the first call and kept until exit.
std::shared_ptr<const renderer_library> process_renderer_library(graph_mode mode);

class renderer_sink final : public video_sink, private keyer {
 public:
  // How long one render call may wait for the card before the stream looks at its stop.
  static constexpr std::uint32_t render_wait_ms = 100;

  // E_CLASSNOTREG-style failure (e_not_registered) when the library or its calls are missing.
  static result create(std::shared_ptr<const renderer_library> library,
                       std::unique_ptr<video_sink>& sink);
  ~renderer_sink() override;

  result connect(const video_format& format) override;
  result render(const std::uint8_t* pixels, std::size_t size, const buffer_times& times) override;
  void stop() override { stopped_ = true; }
  keyer* keying() override;

 private:
  explicit renderer_sink(std::shared_ptr<const renderer_library> library)
      : library_(std::move(library)) {}
  result keying_supported() override;
  result external_keying_supported() override;
  result alpha_blending_on(bool external) override;
  result alpha_blending_off() override;
  result set_alpha_level(std::int32_t level) override;

  std::shared_ptr<const renderer_library> library_;  // keeps the library loaded
  void* renderer_ = nullptr;
  std::atomic<bool> stopped_{false};
};

}  // namespace vkr::output
