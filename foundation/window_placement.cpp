// The window placement file in its two forms, and its restoring onto today's displays.
#include "foundation/window_placement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

#include "foundation/archive.h"
#include "foundation/atomic_file.h"
#include "foundation/compressed_stream.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/path.h"
#include "foundation/xml_archive.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vkr {
namespace {

// The record is 24 short lines; a larger file is not one.
constexpr std::int64_t max_file_bytes = 64 * 1024;

// The writer and the reader both decide here, so a path is read in the form it was written. The
// cast to unsigned char is required: tolower is undefined for a negative char other than EOF.
bool text_form(const std::string& path) {
  std::string extension = path_extension(path);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".xml";
}

std::string read_whole_file(const std::string& path) {
  platform::file_handle file;
  // open_read returns an error code, where zero means success.
  if (const int error = file.open_read(path)) throw io::open_error(path, error);
  const std::int64_t size = file.size();
  if (size < 0) throw io::read_error(path, file.last_error());
  // Checked before the string is allocated, so the file's size cannot demand more than 64 KiB.
  if (size > max_file_bytes) throw io::invalid_format(path, "The file is too large");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const std::int64_t n = file.read(bytes.data(), size);
  if (n < 0) throw io::read_error(path, file.last_error());
  // A read may deliver fewer bytes than the size; without the cut the parser would see zero bytes
  // at the end.
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

// The subtraction is done in 64 bits because two 32-bit coordinates can be up to 4294967295 apart.
std::int64_t extent(std::int32_t from, std::int32_t to) { return std::int64_t(to) - from; }

std::int64_t overlap(const platform::window_rect& a, const platform::window_rect& b) {
  const std::int64_t w = std::int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
  const std::int64_t h = std::int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  // Both sides must be positive: rectangles apart in both directions have two negative values,
  // whose product would look like an overlap.
  return w > 0 && h > 0 ? w * h : 0;
}

// Sums of opposite edges are twice the centre, hence the division by 2. Spans 0 to 100 and 200 to
// 300 give (100 - 500) / 2 = -200. Working in double keeps the sums from overflowing.
double centre_distance(const platform::window_rect& a, const platform::window_rect& b) {
  const double dx = (double(a.left) + a.right - b.left - b.right) / 2;
  const double dy = (double(a.top) + a.bottom - b.top - b.bottom) / 2;
  return std::hypot(dx, dy);
}

}  // namespace

// Compares member by member, so a field added to the record has to be added here as well.
bool window_placement::operator==(const window_placement& o) const {
  const auto& a = normal_position;
  const auto& b = o.normal_position;
  return length == o.length && flags == o.flags && show_cmd == o.show_cmd &&
         min_position == o.min_position && max_position == o.max_position && a.left == b.left &&
         a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

window_placement placement_of_window(const platform::window_rect& normal_frame, bool maximised,
                                     bool minimised, bool maximised_before_minimised) {
  window_placement p;
  // Minimised wins over maximised; the flag below keeps the lost state. A window maximised and
  // then minimised gets show_cmd 2 and flags 2, which restored_show_command turns back into 3.
  p.show_cmd = minimised ? sw_showminimized : maximised ? sw_showmaximized : sw_shownormal;
  p.flags = minimised && maximised_before_minimised ? wpf_restoretomaximized : 0;
  // The platform's "no position known".
  p.min_position = {-1, -1};
  p.max_position = {-1, -1};
  p.normal_position = normal_frame;
  return p;
}

void write_window_placement(const std::string& path, const window_placement& r,
                            const std::string& name) {
  // Returns before any file is touched.
  if (path.empty()) return;
  const auto& n = r.normal_position;
  if (text_form(path)) {
    io::save_text_file_atomically(path, [&](std::ostream& out) {
      io::xml_archive_writer xml(out);
      xml.write_header();
      // The name appears in the XML form only; the packed form has no place for it. The reader
      // does not compare it.
      xml.begin_object(io::xml_name(name));
      xml.write_number(r.flags, io::xml_name("flags"));
      xml.write_number(r.show_cmd, io::xml_name("showCmd"));
      // The minimised position goes first. The order of all these elements has to match
      // read_window_placement, which goes by position and not by label.
      for (const auto& [label, point] : {std::pair{"ptMinPosition", r.min_position},
                                         std::pair{"ptMaxPosition", r.max_position}}) {
        xml.begin_object(io::xml_name(label));
        xml.write_number(point.x, io::xml_name("x"));
        xml.write_number(point.y, io::xml_name("y"));
        xml.end_object();
      }
      xml.begin_object(io::xml_name("rcNormalPosition"));
      xml.write_number(n.left, io::xml_name("left"));
      xml.write_number(n.top, io::xml_name("top"));
      xml.write_number(n.right, io::xml_name("right"));
      xml.write_number(n.bottom, io::xml_name("bottom"));
      xml.end_object();
      xml.end_object();
      xml.write_footer();
    });
    return;
  }
  io::save_file_atomically(path, [&](io::binary_writer& out) {
    io::packer packer(out);
    io::archive_writer archive(packer);
    archive.write_header();
    // The same ten values in the same order as the XML form. The two unsigned ones pass through
    // int32 and are cast back on reading, which keeps their bits.
    for (const std::int32_t v :
         {std::int32_t(r.flags), std::int32_t(r.show_cmd), r.min_position.x, r.min_position.y,
          r.max_position.x, r.max_position.y, n.left, n.top, n.right, n.bottom})
      archive.write_int32(v);
    // What the packer still holds must reach the output before the callback returns.
    packer.flush();
  });
}

void read_window_placement(const std::string& path, window_placement& record) {
  const std::string bytes = read_whole_file(path);
  // Everything is read into a local record and copied at the end, so an exception midway leaves
  // the caller's record as it was.
  window_placement r;
  auto& n = r.normal_position;
  if (text_form(path)) {
    std::istringstream in(bytes);
    io::xml_archive_reader xml(in, path);
    xml.read_header();
    // Members are known by their order alone, as every reader of the archive does.
    xml.begin_object();
    r.flags = xml.read_number<unsigned int>();
    r.show_cmd = xml.read_number<unsigned int>();
    // Pointers let one loop fill both points in the order they were written.
    for (placement_point* point : {&r.min_position, &r.max_position}) {
      xml.begin_object();
      point->x = xml.read_number<int>();
      point->y = xml.read_number<int>();
      xml.end_object();
    }
    xml.begin_object();
    n.left = xml.read_number<int>();
    n.top = xml.read_number<int>();
    n.right = xml.read_number<int>();
    n.bottom = xml.read_number<int>();
    xml.end_object();
    xml.end_object();
    xml.read_footer();
  } else {
    // The reader works directly on the memory of bytes, which therefore has to outlive the whole
    // chain of source, unpacker and archive.
    io::memory_reader source(bytes.data(), bytes.data() + bytes.size());
    io::unpacker unpacker(source);
    io::archive_reader archive(unpacker);
    archive.read_header();
    r.flags = static_cast<std::uint32_t>(archive.read_int32());
    r.show_cmd = static_cast<std::uint32_t>(archive.read_int32());
    for (std::int32_t* v : {&r.min_position.x, &r.min_position.y, &r.max_position.x,
                            &r.max_position.y, &n.left, &n.top, &n.right, &n.bottom})
      *v = archive.read_int32();
  }
  record = r;
}

std::uint32_t restored_show_command(int start_show_command, const window_placement& stored) {
  // Only these two start commands override the record. Any other, sw_shownormal included, leaves
  // the choice to what was stored.
  if (start_show_command == int(sw_showminimized) || start_show_command == int(sw_showmaximized))
    return static_cast<std::uint32_t>(start_show_command);
  switch (stored.show_cmd) {
    case sw_hide:
    case sw_showminimized:
    case sw_minimize:
    case sw_showminnoactive:
    case sw_forceminimize:
      // Stored minimised with the flag gives maximised, without it normal, so the window does not
      // come back hidden or minimised from the record.
      return stored.flags & wpf_restoretomaximized ? sw_showmaximized : sw_shownormal;
    default:
      // Commands up to 11 that have no name here, such as 5, pass unchanged; 12 and above become
      // normal.
      return stored.show_cmd <= sw_forceminimize ? stored.show_cmd : sw_shownormal;
  }
}

platform::window_rect clamp_to_displays(const platform::window_rect& frame,
                                        const std::vector<platform::window_rect>& displays) {
  const platform::window_rect* best = nullptr;
  std::int64_t best_overlap = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const auto& d : displays) {
    // A display without size is passed over; a reversed one would also give std::clamp below an
    // upper bound under its lower one.
    if (extent(d.left, d.right) <= 0 || extent(d.top, d.bottom) <= 0) continue;
    const std::int64_t o = overlap(frame, d);
    const double distance = centre_distance(frame, d);
    // Distance counts only while no display overlaps; after that a larger overlap alone wins, and
    // a tie keeps the earlier display. A frame from 1800 to 2600, 600 high, on displays meeting at
    // 1920 overlaps them by 72000 and 408000, so the second is taken.
    if (o > best_overlap || (best_overlap == 0 && o == 0 && distance < best_distance)) {
      best = &d;
      best_overlap = o;
      best_distance = distance;
    }
  }
  // Reached with an empty list or with no display of any size.
  if (!best) return frame;
  const auto& d = *best;
  // The size is limited before the position, so that d.right - w is never less than d.left, as
  // std::clamp requires. A reversed frame gets width 0.
  const std::int64_t w =
      std::clamp<std::int64_t>(extent(frame.left, frame.right), 0, extent(d.left, d.right));
  const std::int64_t h =
      std::clamp<std::int64_t>(extent(frame.top, frame.bottom), 0, extent(d.top, d.bottom));
  // On a display from 1920 to 3840, a frame from 1800 to 2600 keeps its width of 800 and moves to
  // 1920 to 2720.
  const std::int64_t left = std::clamp<std::int64_t>(frame.left, d.left, d.right - w);
  const std::int64_t top = std::clamp<std::int64_t>(frame.top, d.top, d.bottom - h);
  // The edges now lie within the display, so they fit 32 bits again.
  return platform::window_rect{std::int32_t(left), std::int32_t(top), std::int32_t(left + w),
                               std::int32_t(top + h)};
}

bool save_window_placement(const window_placement& record) {
  std::string folder;
  // true asks for the folder to be made; the restoring counterpart passes false, since without a
  // folder there is nothing to read.
  if (!platform::standard_folder(platform::folder_local_data, true, folder)) return false;
  return save_window_placement(folder, record);
}

bool save_window_placement(const std::string& folder, const window_placement& record) {
  // With an empty folder the bare file name would be written to the current directory.
  if (folder.empty()) return false;
  try {
    // The name is appended as it is, so the folder must end with its own separator. The name's
    // extension selects the XML form.
    write_window_placement(folder + window_placement_file_name, record, "windowPlacement");
    return true;
  } catch (const std::exception&) {
    // The placement is a convenience: a failed save keeps the old file and says nothing.
    return false;
  }
}

bool restore_window_placement(int start_show_command,
                              const std::vector<platform::window_rect>& displays,
                              window_placement& record) {
  std::string folder;
  if (!platform::standard_folder(platform::folder_local_data, false, folder)) return false;
  return restore_window_placement(folder, start_show_command, displays, record);
}

bool restore_window_placement(const std::string& folder, int start_show_command,
                              const std::vector<platform::window_rect>& displays,
                              window_placement& record) {
  window_placement r;
  try {
    // A missing, oversized or malformed file arrives as an exception and ends as false, before the
    // caller's record is touched.
    read_window_placement(folder + window_placement_file_name, r);
  } catch (const std::exception&) {
    return false;
  }
  // A frame without size cannot be shown; the file is as good as malformed.
  if (extent(r.normal_position.left, r.normal_position.right) <= 0 ||
      extent(r.normal_position.top, r.normal_position.bottom) <= 0)
    return false;
  // Takes the decision from the stored command and flags, then overwrites the command; the flags
  // stay as read.
  r.show_cmd = restored_show_command(start_show_command, r);
  // Runs after the size check above, so the frame has a positive width and height to fit onto a
  // display.
  r.normal_position = clamp_to_displays(r.normal_position, displays);
  record = r;
  return true;
}

}  // namespace vkr
