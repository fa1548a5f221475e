// The recent-items file: its record, the list rule and the silent load and save.
#include "persistence/recent_items.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <sstream>
#include <utility>

#include "foundation/archive_values.h"
#include "foundation/atomic_file.h"
#include "foundation/io_exception.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {

// 48 entries of long paths take well under a megabyte; a larger file is not ours.
constexpr std::int64_t largest_file_bytes = 16 * 1024 * 1024;

// Keeps named lists of recent paths in one XML file, with no copy in memory between calls. An add
// loads all lists, moves the path to the front of one, and replaces the file; a query loads them
// and copies one list out. The load result steers the add: a missing file starts from empty lists,
// a partial read stops it before anything is written. load_recent_file and save_recent_file throw,
// and the callers above them turn those exceptions into a result or into silence.
void cut_lists(recent_lists& lists) {
  for (auto& [name, list] : lists)
    if (list.size() > recent_list_limit) list.resize(recent_list_limit);
}

// The file's bytes; missing is set when it does not exist.
std::string read_whole_file(const std::string& path) {
  vkr::platform::file_handle file;
  if (const int error = file.open_read(path)) throw io::open_error(path, error);
  const std::int64_t size = file.size();
  if (size < 0) throw io::read_error(path, file.last_error());
  // Checked before the string is allocated, so an oversized file costs no memory.
  if (size > largest_file_bytes) throw io::invalid_format(path, "The file is too large");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const std::int64_t n = file.read(bytes.data(), size);
  if (n < 0) throw io::read_error(path, file.last_error());
  // The file can shrink between the size query and the read; the string is cut to the bytes that
  // arrived.
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

bool file_exists(const std::string& path) {
  vkr::platform::file_status status;
  // Only ENOENT counts as missing. With another error, such as a denied folder, the file counts as
  // present, so a failing load gives partial and an add does not write over it.
  return vkr::platform::stat_path(path, status) != ENOENT;
}

}  // namespace

void write_value(io::xml_archive_writer& out, const recent_item& item, std::string_view name) {
  io::begin_record<recent_item>(out, recent_item_class_version, name);
  io::write_value(out, item.path, "path");
  io::write_value(out, item.flags, "flags");
  io::end_object(out);
}

void read_value(io::xml_archive_reader& in, recent_item& item) {
  io::begin_record<recent_item>(in, recent_item_class_version);
  // The fields are read in the order write_value writes them.
  io::read_value(in, item.path);
  io::read_value(in, item.flags);
  io::end_object(in);
}

void push_recent_front(std::vector<recent_item>& list, recent_item item) {
  std::erase_if(list, [&](const recent_item& e) { return e.path == item.path; });
  list.insert(list.begin(), std::move(item));
  // A new path on a full list of 24 makes 25, and the last entry goes. A path already listed was
  // erased first, so the length stays the same.
  if (list.size() > recent_list_limit) list.resize(recent_list_limit);
}

void save_recent_file(const std::string& path, const recent_lists& lists,
                      std::string_view root_name) {
  if (path.empty()) return;
  io::save_text_file_atomically(path, [&](std::ostream& stream) {
    io::xml_archive_writer out(stream);
    out.write_header();
    io::write_value(out, lists, root_name);
    out.write_footer();
  });
}

void load_recent_file(const std::string& path, recent_lists& lists) {
  // Emptied before the file is opened, so a failed open leaves no old entries behind.
  lists.clear();
  std::istringstream stream(read_whole_file(path));
  io::xml_archive_reader in(stream, path);
  in.read_header();
  // Entry by entry rather than through the map's reader, so that the lists read before a
  // failure stay.
  const std::int32_t count = in.read_map_size();
  try {
    for (std::int32_t i = 0; i < count; ++i) {
      in.begin_object();
      const auto name = io::read_as<std::string>(in);
      // A reference into the map, so entries stored before a failure are already in the caller's
      // lists. If a name occurs twice, the clear below makes the later list replace the earlier
      // one.
      std::vector<recent_item>& list = lists[name];
      list.clear();
      io::read_value(in, list);
      if (list.size() > recent_list_limit) list.resize(recent_list_limit);
      in.end_object();
    }
    in.end_map();
    in.read_footer();
  } catch (...) {
    // A failure inside a list skips the cut in the loop, so the limit is applied here before the
    // exception goes on.
    cut_lists(lists);
    throw;
  }
}

recent_read load_recent_from(const std::string& file, recent_lists& lists) {
  lists.clear();
  if (!file_exists(file)) return recent_read::missing;
  try {
    load_recent_file(file, lists);
    return recent_read::complete;
  } catch (const std::exception&) {
    // Silent by design: the menus show what could be read.
    return recent_read::partial;
  }
}

bool recent_file_path(bool create, std::string& path) {
  std::string folder;
  if (!vkr::platform::standard_folder(vkr::platform::folder_recent, create, folder)) return false;
  // Joined without a separator, so the folder has to end in one.
  path = folder + recent_file_name;
  return true;
}

void add_recent_item_to(const std::string& file, const std::string& list_name,
                        const std::string& path, std::int32_t flags) {
  recent_lists lists;
  if (load_recent_from(file, lists) == recent_read::partial) return;
  // Indexing creates the list when the file has none of that name; the other lists are written
  // back as they were read.
  push_recent_front(lists[list_name], recent_item{path, flags});
  try {
    save_recent_file(file, lists);
  } catch (const std::exception&) {
    // Silent by design: the action that added the path succeeded; the old file stays whole.
  }
}

void add_recent_item(const std::string& list_name, const std::string& path, std::int32_t flags) {
  std::string file;
  if (!recent_file_path(true, file)) return;
  add_recent_item_to(file, list_name, path, flags);
}

std::vector<recent_item> recent_items_of(const std::string& file, const std::string& list_name) {
  recent_lists lists;
  // The result is ignored on purpose: after a partial read the entries that were recovered are
  // still returned.
  load_recent_from(file, lists);
  const auto found = lists.find(list_name);
  return found == lists.end() ? std::vector<recent_item>{} : found->second;
}

std::vector<recent_item> recent_items(const std::string& list_name) {
  std::string file;
  // Passing false means that a mere look at the lists does not create the folder.
  if (!recent_file_path(false, file)) return {};
  return recent_items_of(file, list_name);
}
