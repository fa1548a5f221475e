// The running player's window procedure, idle tick steps and exit steps.
#include "shell/main/player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cache/frame_cache.h"
#include "color/draw.h"
#include "commands/command_text.h"
#include "commands/sdl_keys.h"
#include "foundation/diagnostics.h"
#include "foundation/repaint_requests.h"
#include "foundation/window_placement.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/monitor_window.h"
#include "platform/quit_signals.h"
#include "shell/app/instance_forwarding.h"
#include "shell/app/pixel_info.h"
#include "shell/http/http_server.h"
#include "shell/main/dialog_ownership.h"
#include "shell/main/frame_pacing.h"
#include "shell/main/version.h"
#include "shell/main/window_fit.h"
#include "shell/ui/focus.h"

namespace vkr::app {

namespace {

// Until the viewer draws the composition, the viewer's part of the canvas shows the
// background colour the state asks for.
class background_view final : public ui::view_area {
 public:
  explicit background_view(vkr::state& s) : state_(s) {}
  void draw_view(img::image& canvas, img::image& output, int px, int py) override {
    (void)output;
    (void)px;
    (void)py;
    lib::color c = state_.back_color();
    c.a = 255;
    ui::fill_rect(canvas, {0, 0, canvas.width, canvas.height}, c);
  }
  ui::mouse_handler* hit_test(ui::point p, ui::point anchor, ui::point size) override {
    (void)p;
    (void)anchor;
    (void)size;
    return nullptr;
  }

 private:
  vkr::state& state_;
};

std::shared_ptr<ui::view_area> make_view(vkr::state& s, const program_parts& parts) {
  if (parts.make_viewer)
    if (auto view = parts.make_viewer(s)) return view;
  return std::make_shared<background_view>(s);
}

window_panels make_panels(vkr::state& s, command_registry& commands, main_window_glue& glue,
                          const program_parts& parts, ui::view_area* viewer) {
  window_panels made;
  if (parts.make_panels) made = parts.make_panels(s, commands, glue);
  made.panels.viewer = viewer;
  glue.set_panels(made.panels);
  return made;
}

ui::panel_set core_panels(const glue_panels& g) {
  ui::panel_set panels;
  panels.option_area = g.option_area;
  panels.control_area = g.control_area;
  panels.second_control_area = g.second_control_area;
  panels.timeline_area = g.timeline_area;
  panels.track_area = g.track_area;
  panels.metadata_viewer = g.metadata_viewer;
  panels.property_panel = g.property_panel;
  panels.viewer = g.viewer;
  return panels;
}

bool inside(ui::point p, ui::point size) {
  return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y;
}

}  // namespace

player::player(vkr::state& s, command_registry& commands, const program_parts& parts)
    : state_(s),
      commands_(commands),
      parts_(parts),
      outputs_(parts.outputs.get()),
      processor_(*this, commands),
      viewer_(make_view(s, parts)),
      glue_(s),
      panels_(make_panels(s, commands, glue_, parts, viewer_.get())),
      core_(*this, core_panels(panels_.panels)) {
  std::string every_tick;
  render_every_tick_ = platform::get_environment_variable("VKR_RENDER_EVERY_TICK", every_tick) &&
                       !every_tick.empty() && every_tick != "0";
  std::string check;
  render_check_ = platform::get_environment_variable("VKR_RENDER_CHECK", check) && !check.empty() &&
                  check != "0";
  core_.set_router(&glue_);
  state_.set_services(this);
  if (parts.connect_viewer && viewer_) {
    viewer_canvas canvas;
    canvas.read_pixel = [this](ui::point p) { return core_.read_canvas_pixel(p); };
    canvas.pixel_info = [this](ui::point p) {
      const ui::point size = client_size();
      const ui::point image = glue_.window_to_image(p, size.x, size.y);
      return format_pixel_info(core_.canvas(), p.x, p.y, image.x, image.y);
    };
    canvas.in_foreground = [this] { return window_ && window_->foreground(); };
    parts.connect_viewer(s, *viewer_, std::move(canvas));
  }
}

player::~player() {
  // A running output goes with the window whose wait it shares.
  if (outputs_) {
    outputs_->close();
    outputs_->connect_window({});
  }
  {
    platform::lock_guard hold(wake_lock_);
    wake_target_ = nullptr;
  }
  presenter_.release();
  loop_.reset();
  window_.reset();
  state_.set_services(nullptr);
}

void player::notify(std::string message, platform::message_kind kind) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  notices_.push_back({std::move(message), kind});
}

int player::fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // A quit request is carried out, not answered with a box: the text above is all. Of the
  // closes, only the user's at the window is told; a quit meanwhile closes the box.
  if (!quit_requested() && (!closing_ || close_by_user_))
    platform::message_box(window_.get(), product_title(), message, platform::message_kind::error);
  return -1;
}

bool player::quit_requested() const { return quit_asked_ || platform::quit_signalled(); }

bool player::forwarded_exit_or_quit() const {
  // A waiting exit closes the dialog and then runs in its turn, with the rest of its line and
  // after the lines that came before it, which a quit here would lose.
  return quit_requested() || (forwarded_ && forwarded_->urgent_waiting());
}

void player::run_command_line(const std::vector<std::string>& args) {
  ++lines_running_;
  processor_.process_arguments(args);
  --lines_running_;
}

int player::run(platform::instance_server* forwarded) {
  if (exit_requested_ || quit_requested()) return 0;
  forwarded_ = forwarded;
  platform::window_options options;
  options.title = window_title(composition_path_);
  options.always_on_top = always_on_top_;
  try {
    window_ = std::make_unique<platform::window>(options);
  } catch (const std::exception& e) {
    // No display, or the window system refused the window.
    print_diagnostic("%s\n", e.what());
    return fail(no_window_message);
  }
  {
    platform::lock_guard hold(wake_lock_);
    wake_target_ = window_.get();
  }

  // The renderer comes before the placement: it may make the hidden window anew, and a new
  // window would be placed by the window manager, not where the last run left it.
  const std::int32_t code = presenter_.init(window_.get());
  if (code < 0) {
    char text[256];
    std::snprintf(text, sizeof text, no_presenter_message, static_cast<unsigned>(code));
    print_diagnostic("%s\n", presenter_.last_error().c_str());
    const int r = fail(text);
    {
      platform::lock_guard hold(wake_lock_);
      wake_target_ = nullptr;
    }
    window_.reset();
    return r;
  }

  // The placement of the last run, on a display that exists now.
  window_placement placement;
  if (restore_window_placement(sw_shownormal, window_->display_work_areas(), placement)) {
    window_->set_frame_rect(placement.normal_position);
    if (placement.show_cmd == sw_showmaximized) window_->maximise();
  }
  window_->show();
  remember_normal_frame();
  if (outputs_) {
    output_window_link link;
    link.wait = [this](std::uint32_t ms) {
      return window_ && window_->wait(ms) != platform::wait_result::timeout;
    };
    link.wake = [this] { wake(); };
    link.display = [this] {
      return window_ ? platform::window_display_index(window_->sdl_window()) : -1;
    };
    outputs_->connect_window(std::move(link));
  }

  loop_ = std::make_unique<platform::message_loop>(*window_, *this);
  const dialog_ownership dialogs(*window_, *loop_, [this] { return forwarded_exit_or_quit(); });
  const int result = loop_->run();
  forwarded_ = nullptr;
  return result;
}

void player::request_exit() {
  exit_requested_ = true;
  if (lines_running_ > 0) quit_asked_ = true;
  // The window closes between events, never inside the handler that asked.
  wake();
}

bool player::is_fullscreen() const { return window_ && window_->is_fullscreen(); }

void player::toggle_fullscreen() {
  if (!window_) return;
  if (!window_->is_fullscreen()) remember_normal_frame();
  if (!window_->toggle_fullscreen()) return;
  // Full screen has no menu strip.
  menus_.set_bar(window_->is_fullscreen() ? nullptr : menu_bar_);
}

bool player::is_always_on_top() const {
  return window_ ? window_->is_always_on_top() : always_on_top_;
}

void player::toggle_always_on_top() {
  if (window_)
    window_->toggle_always_on_top();
  else
    always_on_top_ = !always_on_top_;
}

bool player::can_resize_to_fit() const { return window_ && window_->can_resize_to_fit(); }

void player::resize_window_to_fit() {
  if (!can_resize_to_fit()) return;
  const platform::window_size fit =
      fit_client_size(glue_, window_->client_size(), menus_.strip_height());
  if (fit.width > 0 && fit.height > 0) window_->resize_client(fit.width, fit.height);
}

void player::set_menu_bar(vkr::menu_ptr bar) {
  menu_bar_ = std::move(bar);
  if (!is_fullscreen()) menus_.set_bar(menu_bar_);
}

void player::wake() {
  platform::lock_guard hold(wake_lock_);
  if (wake_target_) wake_target_->wake();
}

void player::set_composition_path(std::string path) {
  composition_path_ = std::move(path);
  if (window_) window_->set_title(window_title(composition_path_));
}

void player::remember_normal_frame() {
  if (window_ && window_->exists() && !window_->is_fullscreen() && !window_->maximised() &&
      !window_->minimised())
    normal_frame_ = window_->frame_rect();
}

void player::close_window(bool by_user) {
  if (closing_ || !window_ || !window_->exists()) return;
  closing_ = true;
  close_by_user_ = by_user && !quit_requested();
  if (parts_.discard_composition) parts_.discard_composition(state_);
  presenter_.release();
  // The placement kept is that of the window, not of the full screen.
  if (window_->is_fullscreen()) toggle_fullscreen();
  if (!transient_) {
    remember_normal_frame();
    save_window_placement(
        placement_of_window(normal_frame_, window_->maximised(), window_->minimised(), false));
    std::string folder, made;
    if (!settings_left_.empty()) {
      fail(settings_left_);
    } else if (parts_.save_settings &&
               platform::standard_folder(platform::folder_app_data, false, folder)) {
      const std::string path = folder + "velkaro.settings.dat";
      bool saved = false;
      // A folder that cannot be made (a read-only file system) fails the save like any other.
      if (platform::standard_folder(platform::folder_app_data, true, made)) {
        try {
          parts_.save_settings(state_, path);
          saved = true;
        } catch (const std::exception&) {
          // said below
        }
      }
      // The old file stays whole, but the session's changes are lost: the user hears of it.
      if (!saved) fail("\"" + path + "\": The settings could not be saved");
    }
  }
  {
    platform::lock_guard hold(wake_lock_);
    wake_target_ = nullptr;
  }
  window_->destroy();
  window_->post_quit(0);
}

// ---- application_host

void player::open(const open_request& request) {
  if (parts_.open_media)
    parts_.open_media(state_, request);
  else
    report_open_error(request.path);
}

void player::open_composition_file(const std::string& path) {
  if (!parts_.open_composition) {
    report_open_error(path);
    return;
  }
  // A file that did not open must not name the empty composition: saving would replace it.
  if (parts_.open_composition(state_, path)) set_composition_path(path);
}

void player::add_file_as_layer(const std::string& path, bool single_image, bool append,
                               bool other_view) {
  open_request r;
  r.path = path;
  r.single_image = single_image;
  r.append = append;
  r.other_view = other_view;
  open(r);
}

void player::open_with_range(const std::string& path, const std::string& range) {
  open_request r;
  r.type = open_request::kind::range;
  r.path = path;
  r.range = range;
  open(r);
}

void player::open_forced_sequence(const std::string& path) {
  open_request r;
  r.type = open_request::kind::forced_sequence;
  r.path = path;
  open(r);
}

void player::replace_layer_file(const std::string& path, bool single_image) {
  open_request r;
  r.type = open_request::kind::replace;
  r.path = path;
  r.single_image = single_image;
  open(r);
}

void player::add_clipboard_layer(const platform::clipboard_picture& picture) {
  if (parts_.add_picture_layer)
    parts_.add_picture_layer(state_, picture);
  else
    print_diagnostic("The clipboard picture cannot be added as a layer\n");
}

void player::bring_to_front() {
  if (window_ && window_->exists()) window_->bring_to_front();
}

// ---- the window procedure

void player::handle(const platform::window_event& e) {
  using kind = platform::window_event::kind;
  if (e.type == kind::close) {
    close_window(true);
    return;
  }
  if (e.type == kind::render_reset) presenter_.note_render_reset();
  events_since_render_ = true;
  if (held_back_by_dialog(e)) return;
  if (menus_.handle_event(e)) return;
  const int strip = menus_.strip_height();
  const ui::point p{e.x, e.y - strip};
  switch (e.type) {
    case kind::key_down: {
      // The bare key: the core adds the modifiers of the event itself.
      const key_code code = key_code_from_sdl(e.key, e.scancode, e.modifiers & platform::mod_num);
      if (code != 0) core_.on_key_down(static_cast<std::int32_t>(code), e.modifiers);
      break;
    }
    case kind::text:
      ::send_focus_text(e.text);
      break;
    case kind::mouse_move:
      core_.pointer_moved(p);
      break;
    case kind::button_down:
      core_.button_pressed(e.button, p, e.double_click);
      break;
    case kind::button_up:
      core_.button_released(e.button, p);
      break;
    case kind::wheel:
      core_.wheel_turned(p, e.wheel_delta, e.wheel_axis);
      break;
    case kind::focus_lost:
      ::cancel_focus();
      break;
    case kind::resized:
      remember_normal_frame();
      break;
    case kind::exposed:
      render_and_present(0);
      break;
    case kind::drop_files:
      processor_.drop_files(e.paths, e.modifiers);
      bring_to_front();
      break;
    default:
      break;
  }
  if (exit_requested_ || quit_requested()) close_window(!quit_requested());
}

bool player::key_bound(const platform::window_event& key_down) {
  return commands_.is_key_bound(
      key_code_from_sdl(key_down.key, key_down.scancode, key_down.modifiers));
}

// ---- the idle tick

bool player::http_poll() {
  // Lines of later starts run first, like a command line given at start-up.
  if (forwarded_) {
    ++lines_running_;
    process_forwarded_lines(*forwarded_, processor_, *this);
    --lines_running_;
  }
  if (exit_requested_ || quit_requested()) close_window(!quit_requested());
  return vkr::http::http_poll() != 0;
}

bool player::interacting() { return core_.drag_active() || ::has_focus(); }

void player::count_down_tooltip(std::uint32_t elapsed_ms) { core_.count_down_tooltip(elapsed_ms); }

void player::tick_playback(double elapsed_seconds, bool interacting,
                           std::uint32_t last_present_time) {
  (void)last_present_time;
  glue_.tick_playback(elapsed_seconds, interacting);
}

void player::rescan_watched() {
  glue_.rescan_watched();  // the loop skips this while the window is minimised
}

int player::vsync_wait_mode() { return glue_.vsync_wait_mode(); }

std::int32_t player::render_and_present(int present_mode) {
  // A closing window has given up its presenter; a box over it may still stand.
  if (!window_ || !window_->exists() || window_->minimised() || closing_)
    return platform::present_code::minimised;
  const platform::window_size size = window_->client_size();
  if (size.width <= 0 || size.height <= 0) return platform::present_code::minimised;
  present_mode_ = present_mode;
  const int strip = menus_.strip_height();
  const platform::window_point origin = window_->client_origin();
  // The pointer's place is asked of the window system only where it counts: over the window,
  // in a drag (the mouse is captured) or in an open menu. Anywhere else hover shows nothing,
  // and the tick spares itself the round trip to the server.
  const bool pointer_counts = window_->under_pointer() || core_.drag_active() ||
                              menus_.tracking() || menus_.open_levels() > 0;
  const ui::point pointer = pointer_counts ? cursor_client_point() : ui::point{-0x10000, -0x10000};
  const ui::point core_size{size.width, size.height - strip};
  // Hover follows the pointer over the window whether or not the window has the focus.
  const bool over = window_->under_pointer() && inside(pointer, core_size);
  const bool may_hover = !::has_focus() && !menus_.tracking();
  const ui::point canvas_origin{origin.x, origin.y + strip};
  const bool presents_all = render_every_tick_ || events_since_render_;
  const screen_inputs before = screen_inputs_now(size, pointer, over, may_hover);
  const bool needed = must_render(before);
  if (!needed && !render_check_) {
    if (viewer_) viewer_->frame_not_drawn();
    show_notice();
    return platform::present_code::done;
  }
  if (may_hover && !over && !core_.drag_active()) {
    // The pointer has gone: what its hover showed goes with it (the full-screen transport
    // bar, tooltips). The point lies far from every zone, and the hit test runs before the
    // paint so that this frame already shows the change.
    const ui::point nowhere{-0x10000, -0x10000};
    core_.handler_at(nowhere);
    core_.render_canvas(core_size.x, core_size.y, canvas_origin, nowhere, true);
  } else {
    core_.render_canvas(core_size.x, core_size.y, canvas_origin, pointer, may_hover && over);
  }

  img::image* shown = &core_.canvas();
  if (strip > 0) {
    // The strip's rows above the interface's.
    img::image& whole = window_canvas_;
    if (whole.width != size.width || whole.height != size.height)
      whole.create("BGRAZ", 8, size.width, size.height);
    const img::image& part = core_.canvas();
    if (part.width == size.width && part.height > 0) {
      const std::size_t offset = static_cast<std::size_t>(strip) * size.width;
      for (int c = 0; c < 3; ++c)
        std::copy(part.planes[c].begin(), part.planes[c].end(), whole.planes[c].begin() + offset);
    }
    shown = &whole;
  }
  if (strip > 0) menus_.follow_pointer({pointer.x, pointer.y + strip}, window_->under_pointer());
  if (strip > 0 || menus_.open_levels() > 0) menus_.paint(*shown);
  if (!needed) {
    // The check: this tick would have drawn nothing, so the screen must already show it.
    if (!same_as_presented(*shown) && render_check_reports_ < 100) {
      ++render_check_reports_;
      std::fprintf(stderr, "render check: a tick that renders nothing would show a change in %s\n",
                   changed_box(*shown).c_str());
    }
    show_notice();
    return platform::present_code::done;
  }
  // The hover as this render left it, and the rest as read before it: a frame stored, a
  // change of the state while it drew is for the next one to show.
  rendered_inputs_ = before;
  rendered_inputs_.hovered = core_.hovered();
  rendered_inputs_.tooltip_shown = core_.hovered() && core_.tooltip_countdown() < 0;
  rendered_inputs_.tooltip_point = core_.tooltip_point();
  events_since_render_ = false;
  if (shown->width != size.width || shown->height != size.height)
    return platform::present_code::wrong_canvas_size;
  if (!presents_all && same_as_presented(*shown)) {
    show_notice();
    return platform::present_code::done;
  }
  const platform::canvas_planes planes{shown->planes[0].data(), shown->planes[1].data(),
                                       shown->planes[2].data(), shown->width, shown->height};
  const std::int32_t presented = presenter_.present(planes, present_mode);
  if (presented == platform::present_code::done)
    keep_presented(*shown);
  else
    presented_width_ = presented_height_ = 0;
  show_notice();
  return presented;
}

player::screen_inputs player::screen_inputs_now(const platform::window_size& size,
                                                ui::point pointer, bool over, bool may_hover) {
  screen_inputs in;
  in.width = size.width;
  in.height = size.height;
  in.strip = menus_.strip_height();
  const platform::window_point origin = window_->client_origin();
  in.x_parity = origin.x & 1;
  in.y_parity = (origin.y + in.strip) & 1;
  in.pointer = pointer;
  in.over = over;
  in.may_hover = may_hover;
  in.under_pointer = window_->under_pointer();
  in.foreground = window_->foreground();
  in.hovered = core_.hovered();
  in.tooltip_shown = core_.hovered() && core_.tooltip_countdown() < 0;
  in.tooltip_point = core_.tooltip_point();
  in.state_digest = state_.shown_digest();
  in.cache_changes = cache_changes();
  if (viewer_) in.view_by_itself = viewer_->changing_by_itself();
  return in;
}

bool player::must_render(const screen_inputs& now) {
  return render_every_tick_ || events_since_render_ || !(now == rendered_inputs_) ||
         state_.is_playing() || core_.drag_active() || ::has_focus() || menus_.tracking() ||
         menus_.open_levels() > 0 || platform::dialog_open() || ext_output_running() ||
         repaint_pending();
}

bool player::same_as_presented(const img::image& shown) const {
  if (shown.width != presented_width_ || shown.height != presented_height_) return false;
  for (int c = 0; c < 3; ++c)
    if (shown.planes[c].size() < presented_[c].size() ||
        std::memcmp(shown.planes[c].data(), presented_[c].data(), presented_[c].size()) != 0)
      return false;
  return true;
}

std::string player::changed_box(const img::image& shown) const {
  if (shown.width != presented_width_ || shown.height != presented_height_)
    return "a canvas of another size";
  int x0 = shown.width, y0 = shown.height, x1 = -1, y1 = -1;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * shown.width + x;
        if (shown.planes[c][i] == presented_[c][i]) continue;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  return std::to_string(x1 - x0 + 1) + "x" + std::to_string(y1 - y0 + 1) + "+" +
         std::to_string(x0) + "+" + std::to_string(y0);
}

void player::keep_presented(const img::image& shown) {
  const std::size_t n = static_cast<std::size_t>(shown.width) * shown.height;
  for (int c = 0; c < 3; ++c)
    presented_[c].assign(shown.planes[c].data(), shown.planes[c].data() + n);
  presented_width_ = shown.width;
  presented_height_ = shown.height;
}

void player::show_notice() {
  // Said over the window as it stands, once. The loop goes on while the box waits for its
  // answer; notices that come meanwhile wait for it to close.
  if (notices_.empty() || platform::dialog_open() || closing_ || quit_requested()) return;
  const notice n = notices_.front();
  notices_.erase(notices_.begin());
  platform::message_box(window_.get(), product_title(), n.text, n.kind);
}

void player::frame_wait(std::uint32_t tick_ms, std::uint32_t spent_ms, bool foreground) {
  const frame_wait_plan plan = glue_.frame_wait(spent_ms, present_mode_, foreground, tick_ms);
  switch (plan.wait) {
    case frame_wait_plan::on::presenter:
      presenter_.wait_presented(plan.ms);
      break;
    case frame_wait_plan::on::external_output:
      if (outputs_) {
        outputs_->wait(plan.ms);  // ends on the device's frame or on input
        break;
      }
      [[fallthrough]];
    case frame_wait_plan::on::messages:
      if (window_) window_->wait(plan.ms);
      break;
    case frame_wait_plan::on::nothing:
      break;
  }
}

void player::cache_trim() { ::cache_trim(); }

// ---- core_host

ui::point player::client_size() {
  if (!window_) return {0, 0};
  const platform::window_size s = window_->client_size();
  return {s.width, std::max(0, s.height - menus_.strip_height())};
}

ui::point player::cursor_client_point() {
  if (!window_) return {0, 0};
  const platform::window_point p = window_->cursor_client_point();
  return {p.x, p.y - menus_.strip_height()};
}

void player::set_cursor(ui::cursor_handle shape) {
  if (window_) window_->set_cursor(shape.value_or(platform::cursor_shape::arrow));
}

void player::capture_mouse() {
  if (window_) window_->capture_mouse();
}

void player::release_mouse() {
  if (window_) window_->release_mouse();
}

bool player::commands_for_key(vkr::key_code code, std::vector<std::string>& commands) {
  return commands_.commands_for_key(code, commands);
}

void player::run_command_text(const std::string& text) { vkr::run_command_text(text, commands_); }

// ---- the drawn menus' side

ui::point player::menu_side::client_size() {
  if (!p_.window_) return {0, 0};
  const platform::window_size s = p_.window_->client_size();
  return {s.width, s.height};
}

ui::point player::menu_side::cursor_client_point() {
  if (!p_.window_) return {0, 0};
  const platform::window_point c = p_.window_->cursor_client_point();
  return {c.x, c.y};
}

bool player::menu_side::run_modal(const std::function<bool()>& done) {
  return p_.loop_ ? p_.loop_->run_nested(done) : false;
}

}  // namespace vkr::app
