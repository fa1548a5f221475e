// The main window's menu bar: File, Edit, View, Play and Layer built from fixed tables of
// command names, refreshed from the registry before a popup opens, plus the submenus of
// recent files, recent compositions, capture devices and unsaved compositions that are
// filled each time they open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_registry.h"
#include "commands/menu.h"

struct video_input_device;

namespace vkr {

// What the dynamic submenus list and do; the program's start-up fills it in.
class main_menu_sources {
 public:
  struct recent_entry {
    std::string path;  // UTF-8
    std::int32_t flag = 0;
  };
  struct unsaved_entry {
    std::string name;  // UTF-8, shown
    std::string path;  // the kept copy
  };

  virtual ~main_menu_sources() = default;
  // Newest first; list_name is "add" or "open".
  virtual std::vector<recent_entry> recent_items(const std::string& list_name) = 0;
  virtual std::vector<std::shared_ptr<video_input_device>> video_inputs() = 0;
  // Empty when the device gives none.
  virtual std::string video_input_name(const std::shared_ptr<video_input_device>& device) = 0;
  // In the kept order.
  virtual std::vector<unsaved_entry> unsaved_compositions() = 0;

  virtual void add_file_as_layer(const std::string& path, bool single_image) = 0;
  virtual void open_composition_file(const std::string& path) = 0;
  virtual void add_video_input(const std::shared_ptr<video_input_device>& device) = 0;
  virtual void open_unsaved_composition(const unsaved_entry& entry) = 0;
};

// Text of at most max units unchanged; a longer one as its first max / 2 units, "..." and
// its last max / 2 units.
std::u16string shorten_middle(std::u16string_view text, std::size_t max);

class main_menu {
 public:
  struct table {
    const char* title_key;
    int first_id;
    std::vector<std::string_view> entries;  // "-" is a separator
  };

  static constexpr int add_recent_first = 25100;
  static constexpr int open_recent_first = 25200;
  static constexpr int video_input_first = 25300;
  static constexpr int unsaved_first = 25400;
  // Each dynamic range holds this many ids.
  static constexpr int range_width = 100;
  // Recent paths are shown at most this long (plus the "...").
  static constexpr std::size_t recent_caption_length = 64;

  // The five popups' tables in bar order.
  static const std::array<table, 5>& tables();

  // Without a translator, titles and placeholders come from the program's string table.
  main_menu(const command_registry& commands, main_menu_sources& sources,
            text_translator translate = {});

  // Builds the bar; the same bar is answered again later.
  menu_ptr create();
  const menu_ptr& bar() const { return bar_; }

  // Brings a popup up to date just before it is shown: a dynamic submenu is filled again,
  // any other popup has the items of the table ranges refreshed.
  void on_init_menu_popup(menu& popup);
  // Runs what the id stands for; ids outside the ranges or past a stored list do nothing.
  void on_menu_command(int id);

  // The table entry of the id; empty for an id outside the five tables.
  static std::string_view table_entry(int id);

 private:
  std::u16string item_caption(const std::string& name) const;
  void append_menu_item(menu& popup, int id, std::string_view entry);
  void update_menu_item(menu& popup, int id, const std::string& name);
  void add_command_popup(menu& bar, const table& t);
  void fill_recent_menu(menu& popup, std::vector<main_menu_sources::recent_entry>& stored,
                        int first_id, const std::string& list_name);
  void fill_video_input_menu(menu& popup);
  void fill_unsaved_menu(menu& popup);
  menu_ptr submenu_of(std::string_view entry) const;

  const command_registry& commands_;
  main_menu_sources& sources_;
  text_translator translate_;
  menu_ptr bar_;
  menu_ptr add_recent_menu_ = std::make_shared<menu>();
  menu_ptr open_recent_menu_ = std::make_shared<menu>();
  menu_ptr video_input_menu_ = std::make_shared<menu>();
  menu_ptr unsaved_menu_ = std::make_shared<menu>();
  // Copies taken when each submenu was last filled: an item's id minus the first id is
  // its index, so that a choice acts on what was shown.
  std::vector<main_menu_sources::recent_entry> add_recent_list_;
  std::vector<main_menu_sources::recent_entry> open_recent_list_;
  std::vector<std::shared_ptr<video_input_device>> video_input_list_;
  std::vector<main_menu_sources::unsaved_entry> unsaved_list_;
};

}  // namespace vkr
