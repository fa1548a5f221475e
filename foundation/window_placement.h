// The main window's placement between runs: the record in "velkaro.window.xml" of the
// local data folder, written when the window closes and read back, on a display that
// exists now, before it is first shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace vkr {

struct placement_point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const placement_point&) const = default;
};

// The record as the platform's window placement keeps it: the show command, the
// positions of the minimised and maximised window and the frame of the normal window in
// screen coordinates (right and bottom exclusive). length is always 44 and not stored.
struct window_placement {
  std::uint32_t length = 44;
  std::uint32_t flags = 0;
  std::uint32_t show_cmd = 0;
  placement_point min_position;
  placement_point max_position;
  platform::window_rect normal_position;
  bool operator==(const window_placement& other) const;
};

// Show commands and the one flag of the record.
enum : std::uint32_t {
  sw_hide = 0,
  sw_shownormal = 1,
  sw_showminimized = 2,
  sw_showmaximized = 3,
  sw_minimize = 6,
  sw_showminnoactive = 7,
  sw_forceminimize = 11,
};
// The window was maximised before it was minimised: it comes back maximised.
constexpr std::uint32_t wpf_restoretomaximized = 2;

inline constexpr const char* window_placement_file_name = "velkaro.window.xml";

// The record of a window as it is now: its normal frame, and whether it is maximised or
// minimised (and was maximised before that).
window_placement placement_of_window(const platform::window_rect& normal_frame, bool maximised,
                                     bool minimised, bool maximised_before_minimised);

// Writes the record in the form the path's extension chooses: ".xml" in any case the XML
// archive, anything else the packed archive; an empty path writes nothing. The file is
// replaced whole or not at all (io::open_error, io::write_error).
void write_window_placement(const std::string& path, const window_placement& record,
                            const std::string& name);
// Reads a record in the form the extension chooses: io::open_error, io::read_error and
// the archives' format errors, lib::from_string_failed for a field that is no number.
void read_window_placement(const std::string& path, window_placement& record);

// The show command to apply: a start that asks for minimised or maximised gets it;
// otherwise a window stored hidden or minimised comes back normal, or maximised when it
// was maximised before; a show command outside the platform's range becomes normal.
std::uint32_t restored_show_command(int start_show_command, const window_placement& stored);

// The frame moved, and cut where it is larger, onto the display it overlaps most, else
// the one nearest to it; unchanged when no display is known.
platform::window_rect clamp_to_displays(const platform::window_rect& frame,
                                        const std::vector<platform::window_rect>& displays);

// Writes the record to the file in the folder (standard folder 4, made when missing, for
// the first form). False when it could not be written; nothing is reported.
bool save_window_placement(const window_placement& record);
bool save_window_placement(const std::string& folder, const window_placement& record);

// Reads the file of the folder (standard folder 4, not made) into record, with the show
// command of restored_show_command and the normal frame on one of the displays. False,
// with record unchanged, when the folder or the file is missing, or the file is not a
// whole, well-formed record with a frame of some size: such a file is ignored whole.
bool restore_window_placement(int start_show_command,
                              const std::vector<platform::window_rect>& displays,
                              window_placement& record);
bool restore_window_placement(const std::string& folder, int start_show_command,
                              const std::vector<platform::window_rect>& displays,
                              window_placement& record);

}  // namespace vkr
