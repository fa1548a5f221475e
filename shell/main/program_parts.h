// What the program's start-up takes from the subsystems above the shell: the interface
// pictures, the viewer, the settings and composition files, and the opening of media.
// Each is optional; without it the player runs with the stand-in named beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "commands/command_registry.h"
#include "platform/clipboard.h"
#include "shell/main/window_glue.h"
#include "shell/ui/interface_core.h"
#include "state/state.h"
#include "state/state_services.h"

namespace vkr::app {

// One path to open as a layer, as the command line, a drop or a paste asks.
struct open_request {
  enum class kind {
    layer,      // a file (a sequence unless single_image)
    range,      // a sequence limited to the frames of range
    forced_sequence,  // a numbered sequence, one entry when none of its files exist yet
    replace,    // the file becomes the selected layer's source
  };
  kind type = kind::layer;
  std::string path;
  std::string range;
  bool single_image = false;
  bool append = false;
  bool other_view = false;
};

// The bars and panels of the main window, built above the shell and owned together.
struct window_panels {
  glue_panels panels;  // into owner; the viewer is set by the window
  std::shared_ptr<void> owner;
};

// The window's canvas as the viewer reads it, in client coordinates: the pixel last shown
// there, and the pixel information text with the composition pixel under the point.
struct viewer_canvas {
  std::function<lib::color(ui::point)> read_pixel;
  std::function<std::u16string(ui::point)> pixel_info;
  // Whether the window has the keyboard focus now.
  std::function<bool()> in_foreground;
};

// What the external outputs take of the main window once it stands: its message wait
// (true when input or a wake ended it before ms), the wake that ends that wait from any
// thread, and the display the window is on (-1 for none).
struct output_window_link {
  std::function<bool(std::uint32_t ms)> wait;
  std::function<void()> wake;
  std::function<std::int32_t()> display;
};

// The external video outputs behind the state's output command, its playback step and the
// end-of-tick wait. UI thread only.
class external_outputs {
 public:
  virtual ~external_outputs() = default;
  virtual bool running() const = 0;
  // Starts the record's device; the record takes what the device accepted. False, and no
  // output runs, when it cannot start.
  virtual bool open(state_services::output_config& config) = 0;
  virtual void close() = 0;
  virtual bool set_alpha(std::int32_t mode) = 0;
  virtual void frame_step(double& elapsed) = 0;
  // Until the device has taken a frame, input comes or ms pass.
  virtual void wait(std::uint32_t ms) = 0;
  // Empty members: the window has gone.
  virtual void connect_window(output_window_link link) = 0;
};

struct program_parts {
  // The packed interface pictures built into the program; empty: none.
  std::span<const std::uint8_t> image_pack;
  // The viewer that composes the composition into the top of the canvas; empty: the
  // state's background colour alone.
  std::function<std::shared_ptr<ui::view_area>(vkr::state&)> make_viewer;
  // Joins that viewer to the window's canvas once the window's interface stands. Empty:
  // the viewer reads no pixels.
  std::function<void(vkr::state&, ui::view_area&, viewer_canvas)> connect_viewer;
  // The bars and panels below and over the viewer; their controls run commands by name
  // through the registry. Empty: none.
  std::function<window_panels(vkr::state&, command_registry&, main_window_glue&)> make_panels;
  // The settings file: false when it was not read; a file that did not read whole throws
  // what its reader gave. save_settings throws when the file could not be written. Empty:
  // the defaults, nothing written.
  std::function<bool(vkr::state&, const std::string& path)> load_settings;
  std::function<void(vkr::state&, const std::string& path)> save_settings;
  // Opens media; reports its own failures. Empty: every path is reported unopened.
  std::function<void(vkr::state&, const open_request&)> open_media;
  // Opens a composition file, leaving an empty composition when it cannot (false then, and
  // the composition stays unnamed). Empty: reported.
  std::function<bool(vkr::state&, const std::string& path)> open_composition;
  // A picture from the clipboard as a layer. Empty: reported.
  std::function<void(vkr::state&, const platform::clipboard_picture&)> add_picture_layer;
  // The composition is about to go with the window (kept among the unsaved ones when it
  // has changes). Empty: nothing is kept.
  std::function<void(vkr::state&)> discard_composition;
  // The external video outputs. Null: none ever runs.
  std::shared_ptr<external_outputs> outputs;
  // The composition at time t composed at the mask's size, for the mask's save, mail and
  // copy commands; false with the reason. Empty: no mask picture.
  std::function<bool(vkr::state&, double t, img::image&, std::string& why)> compose_mask;
};

}  // namespace vkr::app
