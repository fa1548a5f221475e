// The menu bar of the running player.
#include "shell/main/main_menu_bar.h"

#include "commands/text_field_scopes.h"
#include "persistence/recent_items.h"
#include "shell/app/composition_glue.h"
#include "shell/main/player.h"
#include "sources/video_input_context.h"

namespace vkr::app {

main_menu_bar::main_menu_bar(player& p, const command_registry& commands)
    : player_(p), menu_(commands, *this) {
  // Both hooks hold this object's address, so it must not move while they are set; the destructor
  // clears them.
  p.menu_popup_hook = [this](vkr::menu& popup) { menu_.on_init_menu_popup(popup); };
  p.menu_command_hook = [this](int id) { menu_.on_menu_command(id); };
  p.set_menu_bar(menu_.create());
  // The path is asked of the player at each call, so the fields follow a composition opened or
  // saved under another name later.
  install_text_fields(p.player_state(),
                      {[&p] { return p.composition_path(); }, std::function<std::tm()>()});
}

main_menu_bar::~main_menu_bar() {
  // Undoes the constructor while menu_ still exists, since members are destroyed only after this
  // body. The player is used here and so must outlive the menu bar.
  uninstall_text_fields();
  player_.set_menu_bar(nullptr);
  player_.menu_popup_hook = nullptr;
  player_.menu_command_hook = nullptr;
}

std::vector<main_menu_sources::recent_entry> main_menu_bar::recent_items(
    const std::string& list_name) {
  std::vector<recent_entry> out;
  // The leading :: reaches the free function; the bare name would find this member instead.
  for (const recent_item& item : ::recent_items(list_name)) out.push_back({item.path, item.flags});
  return out;
}

std::vector<std::shared_ptr<video_input_device>> main_menu_bar::video_inputs() {
  return enumerate_video_inputs();
}

std::string main_menu_bar::video_input_name(const std::shared_ptr<video_input_device>& device) {
  return video_input_device_name(device);
}

void main_menu_bar::add_file_as_layer(const std::string& path, bool single_image) {
  // The last two arguments leave append and other_view off.
  player_.add_file_as_layer(path, single_image, false, false);
}

void main_menu_bar::open_composition_file(const std::string& path) {
  player_.open_composition_file(path);
}

void main_menu_bar::add_video_input(const std::shared_ptr<video_input_device>& device) {
  player_.player_state().add_video_input_layer(device);
}

std::vector<main_menu_sources::unsaved_entry> main_menu_bar::unsaved_compositions() {
  std::vector<unsaved_entry> kept;
  if (unsaved_)
    for (const auto& e : unsaved_->unsaved().entries()) kept.push_back({e.name, e.path});
  return kept;
}

void main_menu_bar::open_unsaved_composition(const unsaved_entry& entry) {
  // Without the glue the player opens the entry like any composition file, and on success the
  // entry's path becomes the composition's path.
  if (unsaved_)
    unsaved_->open_unsaved_composition(entry.path);
  else
    player_.open_composition_file(entry.path);
}

}  // namespace vkr::app
