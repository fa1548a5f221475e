// The main window's menu bar over the running player: the recent lists of the recent-items
// file, the machine's capture devices, and the player's opening of files and devices.
// Also has text layers expand their fields over the player's state while it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/main_menu.h"

namespace vkr::app {

class composition_glue;
class player;

class main_menu_bar final : public main_menu_sources {
 public:
  // Builds the bar, attaches it to the player and routes its popups and commands.
  main_menu_bar(player& p, const command_registry& commands);
  ~main_menu_bar() override;
  main_menu_bar(const main_menu_bar&) = delete;
  main_menu_bar& operator=(const main_menu_bar&) = delete;

  std::vector<recent_entry> recent_items(const std::string& list_name) override;
  std::vector<std::shared_ptr<video_input_device>> video_inputs() override;
  std::string video_input_name(const std::shared_ptr<video_input_device>& device) override;
  // Where the discarded compositions are kept; without it the submenu stays empty.
  void set_unsaved(composition_glue* glue) { unsaved_ = glue; }
  std::vector<unsaved_entry> unsaved_compositions() override;
  void add_file_as_layer(const std::string& path, bool single_image) override;
  void open_composition_file(const std::string& path) override;
  void add_video_input(const std::shared_ptr<video_input_device>& device) override;
  void open_unsaved_composition(const unsaved_entry& entry) override;

 private:
  player& player_;
  composition_glue* unsaved_ = nullptr;
  main_menu menu_;
};

}  // namespace vkr::app
