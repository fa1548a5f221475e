// Start-up and teardown of the program, in the order the parts depend on each other.
#include "shell/main/start_up.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

#include "audio/output_ring.h"
#include "cache/frame_cache.h"
#include "color/text_style.h"
#include "commands/main_commands.h"
#include "commands/menu.h"
#include "commands/option_fields.h"
#include "formats/exr_fmt.h"
#include "foundation/diagnostics.h"
#include "foundation/image_pack.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/string_table.h"
#include "persistence/archive_file.h"
#include "persistence/layer_record_hash.h"
#include "platform/files.h"
#include "platform/quit_signals.h"
#include "shell/app/clipboard_png.h"
#include "shell/app/instance_commands.h"
#include "shell/app/instance_forwarding.h"
#include "shell/app/key_definitions.h"
#include "shell/http/http_server.h"
#include "shell/http/news_feed.h"
#include "shell/main/application_wiring.h"
#include "shell/main/control_menus.h"
#include "shell/main/dialog_ownership.h"
#include "shell/main/main_menu_bar.h"
#include "shell/main/news_setting.h"
#include "shell/main/version.h"
#include "shell/ui/menu_presenter.h"
#include "sources/cine_context.h"

namespace vkr::app {

void load_messages(const platform::folder_environment& environment) {
  for (const int folder :
       {platform::folder_config, platform::folder_user, platform::folder_documents}) {
    std::string path;
    if (platform::standard_folder(folder, false, path, environment))
      load_string_table(path + "messages.txt");
  }
}

bool load_player_settings(vkr::state& s, const program_parts& parts, std::string& notice,
                          std::string& left_unsaved) {
  std::string folder;
  if (!parts.load_settings || !platform::standard_folder(platform::folder_app_data, false, folder))
    return false;
  const std::string path = folder + "velkaro.settings.dat";
  try {
    return parts.load_settings(s, path);
  } catch (const std::exception& e) {
    // The settings read up to the damage are kept; the file goes aside before the save at
    // exit can write over what it still holds.
    if (!is_damaged_record_error(e)) return false;
    const std::string kept = path + ".damaged";
    if (platform::rename_path(path, kept) == 0)
      notice = "\"" + path + "\": The settings file is damaged; it was kept as " + kept;
    else
      // It stays the only copy of the user's settings: the exit must not write over it.
      left_unsaved = "\"" + path + "\": The settings file is damaged and could not be kept as " +
                     kept + "; the settings were not saved over it";
    return false;
  }
}

void register_program_commands(command_registry& commands, player& p) {
  commands.register_command(
      "exit", [&p] { p.request_exit(); }, "Exit Velkaro");
  commands.register_command(
      "transient", [&p] { p.set_transient(true); }, "An alias for --transient=1");
  commands
      .register_command(
          "toggle_fullscreen", [&p] { p.toggle_fullscreen(); }, "Toggle full screen mode")
      .set_checked([&p] { return p.is_fullscreen(); });
  commands
      .register_command(
          "toggle_always_on_top", [&p] { p.toggle_always_on_top(); },
          "Toggles the always on top mode")
      .set_checked([&p] { return p.is_always_on_top(); });
  commands
      .register_command(
          "resize_window_to_fit", [&p] { p.resize_window_to_fit(); },
          "Resize the window to fit the visible layers")
      .set_enabled([&p] { return p.can_resize_to_fit(); });
  commands.register_command(
      "http_start", [] { vkr::http::http_start(); }, "Start HTTP server");
  commands.register_command(
      "http_stop", [] { vkr::http::http_stop(); }, "Stop HTTP server");
  commands
      .register_command(
          "http_toggle", [] { vkr::http::http_toggle(); }, "Toggle HTTP server")
      .set_checked([] { return vkr::http::http_is_running(); });
}

namespace {

void load_interface_images(const program_parts& parts) {
  if (parts.image_pack.empty()) return;
  io::memory_reader in(parts.image_pack.data(), parts.image_pack.data() + parts.image_pack.size());
  try {
    load_image_pack(in);
  } catch (const io::exception& e) {
    report_io_error(e);
  }
}

// The program's menus: popups at the pointer, and the controls' own menus, through the
// drawn menus of the main window.
struct menu_installation {
  explicit menu_installation(player& p) {
    set_menu_tracker([&p](vkr::menu& popup, unsigned flags) {
      return ui::show_menu_at_cursor(popup, p.menus(), flags);
    });
    install_control_services([&p](vkr::menu& popup, unsigned flags) {
      return ui::show_menu_at_cursor(popup, p.menus(), flags);
    });
  }
  ~menu_installation() {
    set_menu_tracker({});
    install_control_services({});
  }
  menu_installation(const menu_installation&) = delete;
  menu_installation& operator=(const menu_installation&) = delete;
};

int run_player(player& p, platform::instance_server* forwarded, composition_glue& compositions) {
  // Audio opens only for a composition that has sound already; a layer with sound
  // opened later opens it then.
  if (p.player_state().any_layer_has_audio()) audio_output_open();
  cine_sdk_start();
  menu_installation menus(p);
  // The menu bar, and the fields of text layers, while the window runs.
  main_menu_bar bar(p, command_registry::program());
  bar.set_unsaved(&compositions);
  const int result = p.run(forwarded);
  preload_stop();
  cine_sdk_stop();
  return result;
}

}  // namespace

int run_program(const std::vector<std::string>& args, const program_parts& parts) {
  // The server thread's wake reaches the window once there is one.
  std::atomic<player*> woken{nullptr};
  instance_start start = claim_or_forward(args, [&woken] {
    if (player* p = woken.load()) p->wake();
  });
  if (start.forwarded) return 0;
  // Before SDL starts, which would take the signals for itself otherwise.
  platform::catch_quit_signals();

  load_interface_images(parts);
  text::register_text_styles();
  command_registry& commands = command_registry::program();
  const platform::folder_environment environment = platform::process_folder_environment();
  load_all_key_definitions(commands, environment);
  load_messages(environment);
  install_dialog_translator();
  install_clipboard_png_reader();
  // The composition hash follows what the composition file stores of each layer.
  vkr::install_stored_layer_hasher();
  vkr::state& s = global_state();
  s.recompute_composition_hash();
  std::string settings_notice, settings_left_unsaved;
  load_player_settings(s, parts, settings_notice, settings_left_unsaved);
  img::set_exr_thread_count(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

  std::string httpdocs, temporary;
  platform::standard_folder(platform::folder_httpdocs, false, httpdocs, environment);
  platform::standard_folder(platform::folder_temporary, false, temporary, environment);
  vkr::http::http_set_folders(httpdocs, temporary);

  // The state's fields and the field commands, for the command line and command files;
  // installed before the player, whose command processor keeps the installed access.
  install_state_fields(s, field_registry::program(), commands);
  install_news_setting(field_registry::program());

  int result = 0;
  // The application commands route the parts' compositions through their glue.
  program_parts wired = parts;
  {
    player p(s, commands, wired);
    // The main command table, bound to the window's glue, before the shell's own commands.
    register_main_commands(commands, s, p.glue(), p.glue());
    register_instance_commands(commands);
    register_program_commands(commands, p);
    application_wiring application(p, s, commands, wired);
    if (!settings_notice.empty()) p.notify(settings_notice);
    if (!settings_left_unsaved.empty()) p.leave_settings_unsaved(settings_left_unsaved);
    woken.store(&p);
    platform::on_quit_signal([&p] { p.wake(); });
    p.set_forwarded(start.server.get());
    {
      // A dialog of the start's command line opens before the loop that takes later starts'
      // lines; an exit among them still closes it.
      const dialog_ownership before_window([&p] { return p.forwarded_exit_or_quit(); });
      p.run_command_line(args);
    }
    result = run_player(p, start.server.get(), application.compositions());
    // Nothing may wake the player once it is gone.
    platform::on_quit_signal({});
    start.server.reset();
    woken.store(nullptr);
  }
  vkr::http::http_shutdown();
  vkr::http::stop_news_feed();
  return result;
}

}  // namespace vkr::app
