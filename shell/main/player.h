// The running player: the main window with its presenter, drawn menus and interface core,
// and the message loop whose idle tick plays the composition and repaints it, joined to
// the player state, the key bindings and the command line. UI thread only, but for wake.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_registry.h"
#include "foundation/image.h"
#include "platform/instance.h"
#include "platform/message_loop.h"
#include "platform/presenter.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "shell/app/application_host.h"
#include "shell/app/command_processor.h"
#include "shell/main/program_parts.h"
#include "shell/main/window_glue.h"
#include "shell/ui/interface_core.h"
#include "shell/ui/menu_presenter.h"
#include "state/state.h"
#include "state/state_services.h"

namespace vkr::app {

// The messages of a start that cannot show its window.
inline constexpr const char* no_window_message = "Unable to create the main window.";
inline constexpr const char* no_presenter_message =
    "Unable to initialize DirectDraw (Error code: %08X).";

class player final : public platform::loop_client,
                     public ui::core_host,
                     public application_host,
                     public state_services {
 public:
  player(vkr::state& state, command_registry& commands, const program_parts& parts);
  ~player() override;
  player(const player&) = delete;
  player& operator=(const player&) = delete;

  command_processor& processor() { return processor_; }
  vkr::state& player_state() { return state_; }

  // Creates the window and its presenter and runs the loop until the window closes: the
  // loop's exit code; 0 at once when exit was asked for before; -1, with the reason on
  // standard error (and in a message box where one can be shown), when the window or the
  // presenter cannot be made. forwarded: the lines of later starts, taken at every tick.
  int run(platform::instance_server* forwarded = nullptr);

  // Closes the window (its exit steps run) or, before there is one, keeps the player
  // from opening it. Asked by a command line (the start's own or a later start's), it is
  // a quit request, as a quit signal is: the program ends without waiting on any box.
  void request_exit();
  bool exit_requested() const override { return exit_requested_; }
  bool quit_requested() const;
  // The command line of the start: its exit is a quit request.
  void run_command_line(const std::vector<std::string>& args);
  // The lines of later starts, also while the start's command line runs.
  void set_forwarded(platform::instance_server* forwarded) { forwarded_ = forwarded; }
  // What an open dialog watches: a quit request, or a later start's exit, which closes the
  // dialog unanswered and then runs in its turn after the lines that came before it.
  bool forwarded_exit_or_quit() const;
  // A message for the user: on standard error at once, and in a message box once the
  // window shows a frame, unless the program is asked to end first.
  void notify(std::string message, platform::message_kind kind = platform::message_kind::warning);

  // The settings file is not written at exit, since it holds what cannot be kept
  // elsewhere; message is said there in place of the save.
  void leave_settings_unsaved(std::string message) { settings_left_ = std::move(message); }

  // The window placement and the settings are not saved at exit.
  void set_transient(bool transient) { transient_ = transient; }
  bool transient() const { return transient_; }

  bool is_fullscreen() const override;
  void toggle_fullscreen();
  // Without a window, what the window will be created with.
  bool is_always_on_top() const;
  void toggle_always_on_top();
  // A window that is neither full screen, minimised nor maximised.
  bool can_resize_to_fit() const;
  // Sizes the window to show the visible layers at the current zoom with the panels.
  void resize_window_to_fit();

  // Any thread: ends the UI thread's current wait.
  void wake();

  // The composition file's path; empty for an unnamed composition.
  void set_composition_path(std::string path);
  const std::string& composition_path() const { return composition_path_; }

  platform::window* main_window() { return window_.get(); }
  platform::presenter& presenter() { return presenter_; }
  ui::interface_core& core() { return core_; }
  main_window_glue& glue() { return glue_; }

  // application_host
  void open_composition_file(const std::string& path) override;
  void add_file_as_layer(const std::string& path, bool single_image, bool append,
                         bool other_view) override;
  void open_with_range(const std::string& path, const std::string& range) override;
  void open_forced_sequence(const std::string& path) override;
  void replace_layer_file(const std::string& path, bool single_image) override;
  void add_clipboard_layer(const platform::clipboard_picture& picture) override;
  void bring_to_front() override;

  // state_services: the program's external outputs, none without them.
  bool ext_output_running() const override { return outputs_ && outputs_->running(); }
  bool open_ext_output(output_config& config) override {
    return outputs_ && outputs_->open(config);
  }
  void close_ext_output() override {
    if (outputs_) outputs_->close();
  }
  bool set_ext_alpha(std::int32_t mode) override { return outputs_ && outputs_->set_alpha(mode); }
  void ext_output_frame_step(double& elapsed) override {
    if (outputs_) outputs_->frame_step(elapsed);
  }

  // loop_client
  void handle(const platform::window_event& event) override;
  bool key_bound(const platform::window_event& key_down) override;
  bool poll_modeless_dialog() override { return false; }
  bool http_poll() override;
  bool interacting() override;
  void count_down_tooltip(std::uint32_t elapsed_ms) override;
  std::uint32_t next_hover_step_ms() override { return core_.next_hover_step_ms(); }
  void tick_playback(double elapsed_seconds, bool interacting,
                     std::uint32_t last_present_time) override;
  std::uint32_t last_present_time() override { return presenter_.last_present_time(); }
  void sync_cache_resolution() override { glue_.sync_cache_resolution(); }
  void rescan_watched() override;
  int vsync_wait_mode() override;
  std::int32_t render_and_present(int present_mode) override;
  void frame_wait(std::uint32_t tick_ms, std::uint32_t spent_ms, bool foreground) override;
  bool is_playing() override { return state_.is_playing(); }
  void cache_trim() override;

  // core_host
  ui::point client_size() override;
  ui::point cursor_client_point() override;
  void set_cursor(ui::cursor_handle shape) override;
  void capture_mouse() override;
  void release_mouse() override;
  bool timeline_visible() override { return state_.timeline_visible(); }
  bool infobar_visible() override { return state_.infobar_visible(); }
  bool spb_enabled() override { return state_.spb_enabled(); }
  int layer_count() override { return static_cast<int>(state_.layer_count()); }
  int layer_stack_rows() override { return state_.layer_rows_shown(); }
  void reset_frame_states() override { state_.reset_all_frame_states(); }
  void mark_changed_frames(const std::string& path) override { state_.mark_changed_frames(path); }
  void draw_timeline_markers(img::image& canvas) override { glue_.draw_timeline_markers(canvas); }
  bool commands_for_key(vkr::key_code code, std::vector<std::string>& commands) override;
  void run_command_text(const std::string& text) override;

  // The menu bar; full screen hides it. Null: no bar (the main menu has not come yet).
  void set_menu_bar(vkr::menu_ptr bar);
  ui::drawn_menus& menus() { return menus_; }
  // The main menu's owner: brings a popup up to date as it opens, runs a chosen bar item.
  std::function<void(vkr::menu&)> menu_popup_hook;
  std::function<void(int)> menu_command_hook;

 private:
  // What the drawn menus ask of the window: client coordinates with the strip included.
  class menu_side final : public ui::menu_host {
   public:
    explicit menu_side(player& p) : p_(p) {}
    ui::point client_size() override;
    ui::point cursor_client_point() override;
    bool run_modal(const std::function<bool()>& done) override;
    void set_cursor(ui::cursor_handle shape) override { p_.set_cursor(shape); }
    void init_menu_popup(vkr::menu& popup) override {
      if (p_.menu_popup_hook) p_.menu_popup_hook(popup);
    }
    void menu_command(int id) override {
      if (p_.menu_command_hook) p_.menu_command_hook(id);
    }
    bool key_bound(const platform::window_event& key_down) override {
      return p_.key_bound(key_down);
    }

   private:
    player& p_;
  };

  // The exit steps of a closing window, then the quit that ends the loop. by_user: the
  // user closed it at the window, who may be told in a box what failed meanwhile.
  void close_window(bool by_user);
  // Shows the first waiting notice, unless a box stands already.
  void show_notice();
  void remember_normal_frame();
  void open(const open_request& request);
  int fail(const std::string& message);

  vkr::state& state_;
  command_registry& commands_;
  const program_parts& parts_;
  external_outputs* outputs_;
  command_processor processor_;
  std::shared_ptr<ui::view_area> viewer_;
  main_window_glue glue_;
  window_panels panels_;
  ui::interface_core core_;
  menu_side menu_side_{*this};
  ui::drawn_menus menus_{menu_side_};
  vkr::menu_ptr menu_bar_;
  platform::presenter presenter_;
  std::unique_ptr<platform::window> window_;
  std::unique_ptr<platform::message_loop> loop_;
  platform::instance_server* forwarded_ = nullptr;
  int present_mode_ = 0;  // of the tick's render, for its frame wait
  // The whole client area when the menu strip takes its top rows.
  img::image window_canvas_{"BGRAZ", 8, 8, 8};

  // What the picture on the screen is drawn from, as far as a tick can tell without drawing:
  // a tick that finds all of it as the last render left it renders nothing (the state's
  // own changes are in its digest, the frames' in the cache's count of changes).
  struct screen_inputs {
    int width = 0, height = 0, strip = 0, x_parity = 0, y_parity = 0;
    ui::point pointer;
    bool over = false, may_hover = false, under_pointer = false, foreground = false;
    const void* hovered = nullptr;
    bool tooltip_shown = false;
    ui::point tooltip_point;
    std::uint64_t state_digest = 0, cache_changes = 0;
    std::uint64_t view_by_itself = 0;  // the info bar's measured frame rate and memory load
    bool operator==(const screen_inputs&) const = default;
  };
  screen_inputs screen_inputs_now(const platform::window_size& size, ui::point pointer, bool over,
                                  bool may_hover);
  // Whether the tick must render: something the inputs above leave out may change the
  // picture by itself (playback, a drag, an edit, a menu, a dialog, an output, a repaint
  // request), or an event came.
  bool must_render(const screen_inputs& now);
  screen_inputs rendered_inputs_;
  // An event came (an expose, a resize, input, the focus): render and present.
  bool events_since_render_ = true;
  // VKR_RENDER_EVERY_TICK in the environment: render and present at every tick, as a
  // reference for the tests of the above.
  bool render_every_tick_ = false;
  // VKR_RENDER_CHECK: a tick that would render nothing renders all the same and says on
  // standard error when its picture differs from the one presented (which stays).
  bool render_check_ = false;
  int render_check_reports_ = 0;
  // The colour planes last presented; a render that gives the same bytes is not presented.
  std::array<std::vector<std::uint8_t>, 3> presented_;
  int presented_width_ = 0, presented_height_ = 0;
  bool same_as_presented(const img::image& shown) const;
  // The bounding box of the pixels that differ from the ones presented, as WxH+X+Y.
  std::string changed_box(const img::image& shown) const;
  void keep_presented(const img::image& shown);

  std::string composition_path_;
  std::string settings_left_;  // why the settings are not saved at exit; empty: they are
  bool exit_requested_ = false;
  bool transient_ = false;
  bool always_on_top_ = false;
  bool closing_ = false;
  bool close_by_user_ = false;
  // Command lines being run; an exit asked meanwhile is a quit request.
  int lines_running_ = 0;
  bool quit_asked_ = false;
  struct notice {
    std::string text;
    platform::message_kind kind;
  };
  std::vector<notice> notices_;  // waiting for a frame of the window
  // The frame of the window while it was last neither maximised nor full screen.
  platform::window_rect normal_frame_;

  platform::lock wake_lock_;
  platform::window* wake_target_ = nullptr;  // under wake_lock_
};

}  // namespace vkr::app
