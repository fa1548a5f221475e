// The modal dialogs of the desktop: open, save, folder, colour, font, text editor and
// open-with. Each is shown by our helper program "velkaro-dialog", started for the one
// dialog and answering on its standard output, so that the player's own loop (and its
// idle tick) goes on while the dialog is open. Every dialog returns false when the user
// cancels and when it cannot be shown, and leaves its out-parameters unchanged then; a
// helper that cannot be started or ends without an answer is also said on standard error
// ("file_dialog_not_shown", "dialog_not_shown" of the string table), once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/window_event.h"

namespace vkr::platform {

// One entry of a dialog's file-type list; the pattern lists globs by ";", such as
// "*.exr;*.sxr", matched without regard to case.
struct file_filter {
  std::string label;
  std::string pattern;
  bool operator==(const file_filter&) const = default;
};

// One of the three option boxes of the add and replace dialogs.
struct option_box {
  bool enabled = false;
  bool checked = false;
  bool operator==(const option_box&) const = default;
};

// The boxes below an open dialog. The dialog shows the six states when it opens and
// writes the three checked states back when the user confirms.
struct add_options {
  option_box single_image;
  option_box append_at_end;
  option_box other_stereo_view;
  bool operator==(const add_options&) const = default;
};

struct dialog_color {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const dialog_color&) const = default;
};

// What the dialogs belong to while they are open: set once the main window exists.
struct dialog_owner {
  // The X11 window the dialogs stay above and are centred on; 0 for none.
  std::uint64_t x11_window = 0;
  // Runs the program's loop until done() is true and returns true; false when the
  // program quits meanwhile, which closes the dialog unanswered. Without a pump the
  // dialog's caller just waits.
  std::function<bool(const std::function<bool()>& done)> pump;
  // Any thread: ends the loop's current wait, so that an answer is taken at once.
  std::function<void()> wake;
  // True once the program is asked to end: the open dialog then closes unanswered, as it
  // does at a quit signal (platform/quit_signals.h), with or without an owner.
  std::function<bool()> quitting;
};
void set_dialog_owner(dialog_owner owner);
// The owner for the player's main loop: the loop's nested run is the pump.
dialog_owner loop_dialog_owner(std::uint64_t x11_window, message_loop& loop, loop_wait& wait);

// The texts behind string-table keys (filter labels, box labels, titles); until one is
// set, the keys themselves.
void set_dialog_translator(std::function<std::string(const std::string& key)> translate);

// True while a dialog is open. The main window takes no pointer or key input meanwhile,
// as an owner of a modal dialog does not; a dialog asked for meanwhile is refused.
bool dialog_open();

// The helper: $VKR_DIALOG_HELPER when set (the tests choose a stub there), else
// "velkaro-dialog" in the program's own folder.
std::string dialog_helper_path();

// The open dialog. It opens in the folder of what buffer holds (the platform's choice
// when that is empty) with the filter_index-th filter (from 1); buffer is cleared and,
// when a file was chosen, receives it. The filter the user left selected is written back
// to filter_index also on cancel. options, when given, adds the three boxes.
bool open_file_dialog(std::string& buffer, const std::vector<file_filter>& filters,
                      const std::string& default_extension, const std::string& title,
                      int& filter_index, add_options* options = nullptr);
// The save dialog: buffer holds the proposed path (folder and name) and receives the
// chosen one, with the default extension added when the name has none; an existing file
// is replaced only after the user agreed. filter_index as for the open dialog.
bool save_file_dialog(std::string& buffer, const std::vector<file_filter>& filters,
                      const std::string& default_extension, const std::string& title,
                      int& filter_index);

// The dialogs of the player. Each kind (media, compositions, look-up tables) remembers
// for the whole run the file last chosen in it, so that it reopens in that folder, and
// the filter last selected in it; nothing of it is saved between runs.
// Media files: a path that is not empty makes the dialog open in its folder.
bool open_media_dialog(std::string& path, const std::string& title, add_options* options = nullptr);
bool open_composition_dialog(std::string& path);
// The first dialog of a run, and every one after a cancelled one, opens in the
// program's LUTs folder.
bool open_lookup_table_dialog(std::string& path);
// Saving and exporting compositions: path proposes the file (the current composition's,
// or empty for the folder of the last one chosen) and receives the chosen one.
bool save_composition_dialog(std::string& path, const std::string& title);
// Exporting a look-up table, with the import's file types; the writer goes by the
// extension of the chosen path.
bool export_lookup_table_dialog(std::string& path, const std::string& title);

// The file types of the three kinds, with their labels translated.
std::vector<file_filter> media_filters();
std::vector<file_filter> composition_filters();
std::vector<file_filter> lookup_table_filters();

// The folder browser; path, when not empty, is where it starts, and receives the chosen
// folder with a trailing "/".
bool browse_for_folder(const std::string& title, std::string& path,
                       bool no_new_folder_button = false);

// The colour dialog on the red, green and blue of color. Its sixteen custom colours (all
// black at start) are kept for the whole run: a colour confirmed in one dialog is offered
// again in the next one.
bool choose_color(dialog_color& color);
const std::array<dialog_color, 16>& custom_colors();

// The font chooser, starting on the face, a character height of size pixels, bold
// (weight 700, else 400) and italic. On confirmation size is the chosen height in
// pixels and bold means a weight of 700 or more.
bool choose_font(std::string& face, int& size, bool& bold, bool& italic);

// "Edit Text": a multi-line text in UTF-8, lines separated by line feeds.
bool edit_text_dialog(std::string& text);

// The desktop's choice of an application for the file, which then opens it.
bool open_with_dialog(const std::string& path);

// A message with one button, above the X11 window parent (0: the owner's); icon is
// "error", "warning" or "information". True when the user closed it.
bool message_dialog(const std::string& title, const std::string& text, const std::string& icon,
                    std::uint64_t parent = 0);

namespace detail {
// Forgets what the dialogs remembered (the tests' fresh start).
void reset_dialog_memory();
}  // namespace detail

}  // namespace vkr::platform
