// The user's settings between runs: the part of the player state that is not the
// composition, in "velkaro.settings.dat" of the settings folder (packed), or in any file
// whose name ends in ".xml" (text form of the same record).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/archive.h"
#include "foundation/xml_archive.h"
#include "state/state.h"

inline constexpr std::int32_t settings_class_version = 31;
inline constexpr const char* settings_file_name = "velkaro.settings.dat";
inline constexpr const char* settings_root_name = "velkaro.settings";

namespace vkr {

// The settings record over a state: written with every member of the newest version,
// read with every older version's gates and defaults, each value through the state's
// setters and range rules. A class version newer than this reader's is read as far as
// this one knows it (the packed form ignores the rest; the text form then fails on the
// first element it does not expect, with every known setting taken).
class settings_view {
 public:
  explicit settings_view(state& s) : s_(s) {}
  void write(io::archive_writer& out) const;
  void write(io::xml_archive_writer& out, std::string_view root_name) const;
  // A failure (the archives' errors, io::invalid_format "Invalid number" for a stored
  // double that is not finite) ends the read: members read before it hold their new
  // values, the rules for older files are not applied.
  void read(io::archive_reader& in);
  void read(io::xml_archive_reader& in);

  // Members the composition record holds too, in the same order (state_records.h).
  // The brush: size, softness, spacing, colour.
  template <class Out>
  static void write_brush(Out& out, const state& s);
  template <class In>
  static void read_brush(In& in, state& s);
  // The panels of both window modes: timeline, tooltips, full-screen info bar, property
  // panel. A record without them gives the full-screen ones the window's or fixed values.
  template <class Out>
  static void write_panels(Out& out, const state& s);
  template <class In>
  static void read_panels(In& in, state& s);
  static void default_panels(state& s);
  // The metadata viewer of one mode; read_visible false drops the stored visibility.
  template <class Out>
  static void write_metadata(Out& out, const state& s, bool full_screen);
  template <class In>
  static void read_metadata(In& in, state& s, bool full_screen, bool read_visible);
  // Records without the full-screen viewer's members: the window's, hidden.
  static void default_full_screen_metadata(state& s);
  // Records without the second counter: a first one showing frames shows the timecode.
  static void default_counters(state& s);

 private:
  template <class Out>
  void write_members(Out& out) const;
  template <class In>
  void read_members(In& in, std::int32_t version);

  state& s_;
};

}  // namespace vkr

// Reads a settings file into the state (the form by the name): io::open_error for a
// missing file, and the errors of settings_view::read.
void load_settings_file(const std::string& path, vkr::state& s);
// Writes the state's settings, replacing the file whole or not at all; nothing for an
// empty path. The root name is the text form's. Errors go to the caller.
void save_settings_file(const std::string& path, const vkr::state& s,
                        std::string_view root_name = settings_root_name);

// The file of the settings folder (made when asked); false when there is no such folder.
bool settings_file_path(bool create, std::string& path);
// The start-up and exit glue over the global state: false when the folder is unknown or
// the file cannot be read whole (every setting read before the failure is kept); a failed
// save leaves the old file and gives false. Nothing is reported.
bool load_user_settings();
bool save_user_settings();
