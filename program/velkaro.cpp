// The player program velkaro: the shell's start-up with the parts built above it.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/diagnostics.h"
#include "foundation/io_exception.h"
#include "panels/metadata_viewer.h"
#include "panels/property_panel.h"
#include "panels/tab_brush.h"
#include "panels/tab_text.h"
#include "persistence/composition_file.h"
#include "persistence/layer_loaders.h"
#include "persistence/recent_items.h"
#include "persistence/settings_file.h"
#include "platform/parallel.h"
#include "resources/interface_images.h"
#include "shell/http/http_server.h"
#include "shell/main/start_up.h"
#include "shell/main/version.h"
#include "state/open_media.h"
#include "timeline/option_bar.h"
#include "timeline/state_model.h"
#include "timeline/timeline_area.h"
#include "timeline/timeline_menus.h"
#include "timeline/track_area.h"
#include "timeline/transport_bar.h"
#include "viewer/ext_output_link.h"
#include "viewer/http_frames.h"
#include "viewer/mask_picture.h"
#include "viewer/output/ext_output.h"
#include "viewer/output/monitor_output.h"
#include "viewer/preview_area.h"
#include "viewer/viewer_drags.h"

namespace {

void open_media(vkr::state& s, const vkr::app::open_request& r) {
  using kind = vkr::app::open_request::kind;
  switch (r.type) {
    case kind::layer:
      vkr::add_file_as_layer(s, r.path, r.single_image, r.append, r.other_view);
      break;
    case kind::forced_sequence:
      s.open_forced_sequence(r.path);
      break;
    case kind::range:
      s.open_frame_range(r.path, r.range);
      break;
    case kind::replace:
      vkr::replace_layer_file(s, r.path, r.single_image);
      break;
  }
}

bool load_settings(vkr::state& s, const std::string& path) {
  load_settings_file(path, s);
  return true;
}

void save_settings(vkr::state& s, const std::string& path) {
  try {
    save_settings_file(path, s);
  } catch (const io::exception& e) {
    report_io_error(e);  // the old file stays whole; the window says so
    throw;
  }
}

bool open_composition(vkr::state& s, const std::string& path) {
  try {
    open_composition_path(path, true, s, track_loaders{});
    return true;
  } catch (const io::exception& e) {
    report_io_error(e);
    s.new_composition();  // never half a composition
    return false;
  }
}

// The property panel as the window's glue asks it.
class property_panel_slot final : public vkr::app::property_panel_object {
 public:
  explicit property_panel_slot(vkr::state& s) : panel_(s) {}
  ui::mouse_handler* hit_test(ui::point p, ui::point origin, ui::point size) override {
    return panel_.hit_test(p, origin, size);
  }
  void paint(img::image& canvas, ui::point origin) override { panel_.paint(canvas, origin); }
  void select_tab(std::int32_t tab) override { panel_.select_tab(tab); }
  void sync_tab() override { panel_.sync_tab(); }

 private:
  panel::property_panel panel_;
};

// The option and transport bars, the timeline strip and the layer rows below the viewer,
// their controls running commands by name, and the property panel and metadata viewer
// over it.
struct bars {
  bars(vkr::state& s, vkr::command_registry& commands, vkr::app::main_window_glue& glue)
      : run([&commands](const std::string& name) { commands.execute_command(name); }),
        model(s),
        options(vkr::timeline::make_option_bar(s, run)),
        main_bar(vkr::timeline::make_main_transport_bar(s, run)),
        full_screen_bar(vkr::timeline::make_full_screen_transport_bar(s, run)),
        timeline(model, 48, vkr::platform::cursor_shape::size_we, run,
                 vkr::timeline::state_actions(s, vkr::timeline::frame_base_menu(s))),
        track(s, 67, vkr::platform::cursor_shape::size_we, &commands),
        property_panel(s),
        metadata(s, [&glue] { return glue.main_view_extent().y; }) {
    vkr::timeline::install_edit_menus(timeline, s, commands);
  }
  vkr::timeline::command_runner run;
  vkr::timeline::state_model model;
  vkr::timeline::option_area options;
  vkr::timeline::control_area main_bar;
  vkr::timeline::control_area full_screen_bar;
  vkr::timeline::timeline_area timeline;
  vkr::timeline::track_area track;
  property_panel_slot property_panel;
  panel::metadata_viewer metadata;
};

vkr::app::window_panels make_panels(vkr::state& s, vkr::command_registry& commands,
                                    vkr::app::main_window_glue& glue) {
  auto made = std::make_shared<bars>(s, commands, glue);
  vkr::app::window_panels panels;
  panels.panels.option_area = &made->options;
  panels.panels.control_area = &made->main_bar;
  panels.panels.second_control_area = &made->full_screen_bar;
  panels.panels.timeline_area = &made->timeline;
  panels.panels.track_area = &made->track;
  panels.panels.property_panel = &made->property_panel;
  panels.panels.metadata_viewer = &made->metadata;
  panels.owner = made;
  return panels;
}

std::shared_ptr<ui::view_area> make_viewer(vkr::state& s) {
  auto viewer = vkr::make_preview_area(s, &vkr::app::version_string);
  // HTTP clients get the composition as this viewer composes it.
  vkr::http::http_set_renderer(vkr::composition_frame_renderer(viewer, s));
  return viewer;
}

void connect_viewer(vkr::state& s, ui::view_area& view, vkr::app::viewer_canvas canvas) {
  vkr::viewer_links links;
  links.read_canvas_pixel = std::move(canvas.read_pixel);
  links.pixel_info = std::move(canvas.pixel_info);
  links.window_in_foreground = std::move(canvas.in_foreground);
  links.edit_text_layer = [&s](std::size_t i) { panel::edit_layer_text(s, i); };
  vkr::set_viewer_links(view, std::move(links));
}

// The process's external outputs, which the viewer hands its frames to, as the player
// state and the frame wait ask them.
class process_outputs final : public vkr::app::external_outputs {
 public:
  bool running() const override { return link_.running(); }
  bool open(state_services::output_config& config) override { return link_.open(config); }
  void close() override { link_.close(); }
  bool set_alpha(std::int32_t mode) override { return link_.set_alpha(mode); }
  void frame_step(double& elapsed) override { link_.frame_step(elapsed); }
  void wait(std::uint32_t ms) override { link_.wait(ms); }
  void connect_window(vkr::app::output_window_link window) override {
    link_.connect_window(std::move(window.wait), std::move(window.wake));
    // The monitor outputs leave out the main window's monitor.
    vkr::output::set_main_window_display(std::move(window.display));
  }

 private:
  vkr::ext_output_link link_{vkr::output::process_ext_output()};
};

}  // namespace

int main(int argc, char** argv) {
  // Answers to forwarded lines (--print_field) must reach a pipe while the player runs.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  vkr::platform::set_parallel_wait_policy();
  vkr::app::program_parts parts;
  parts.image_pack = interface_image_pack();
  vkr::set_recent_item_hook(&add_recent_item);
  parts.open_media = &open_media;
  parts.make_viewer = &make_viewer;
  parts.connect_viewer = &connect_viewer;
  parts.outputs = std::make_shared<process_outputs>();
  // The brush tab's preview drags size and softness as the viewer's Ctrl drag does.
  panel::install_brush_size_drag(
      [](vkr::state& s, bool feedback) { return vkr::make_brush_size_handler(s, feedback); });
  parts.make_panels = &make_panels;
  parts.load_settings = &load_settings;
  parts.save_settings = &save_settings;
  parts.open_composition = &open_composition;
  parts.compose_mask = [](vkr::state& s, double t, img::image& picture, std::string& why) {
    return vkr::compose_mask_picture(s, t, picture, why);
  };
  const std::vector<std::string> args(argv, argv + argc);
  return vkr::app::run_program(args, parts);
}
