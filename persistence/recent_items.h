// The paths recently added as layers and the compositions recently opened, newest first,
// kept only in "velkaro.recent.xml" of the recent-items folder: every change reads the
// file, changes its list and writes it back, so that running players share the lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/xml_archive.h"

struct recent_item {
  std::string path;  // UTF-8, exactly as added or opened
  std::int32_t flags = 0;
  friend bool operator==(const recent_item&, const recent_item&) = default;
};

// List name ("add", "open") to its entries, newest first.
using recent_lists = std::map<std::string, std::vector<recent_item>>;

inline constexpr std::int32_t recent_item_class_version = 0;
inline constexpr std::size_t recent_list_limit = 24;
inline constexpr const char* recent_file_name = "velkaro.recent.xml";

// A record of class version 0 with the fields "path" and "flags".
void write_value(io::xml_archive_writer& out, const recent_item& item, std::string_view name);
void read_value(io::xml_archive_reader& in, recent_item& item);

// Drops every entry of the item's path (compared byte for byte), puts the item first and
// cuts the list to its limit.
void push_recent_front(std::vector<recent_item>& list, recent_item item);

// Writes the lists as a map named root_name through the XML archive, replacing the file
// whole or not at all (io::open_error, io::write_error). An empty path writes nothing.
void save_recent_file(const std::string& path, const recent_lists& lists,
                      std::string_view root_name = "recent");
// Replaces lists by the file's, each cut to its limit. io::open_error, io::read_error and
// the archive's errors; the lists read before a failure stay in lists.
void load_recent_file(const std::string& path, recent_lists& lists);

// How far reading the lists from a file got.
enum class recent_read { missing, complete, partial };
// Reads the file into lists, which it empties first; failures are silent.
recent_read load_recent_from(const std::string& file, recent_lists& lists);

// The recent-items file; false when its folder cannot be had (with create, it is made).
bool recent_file_path(bool create, std::string& path);

// Puts the path first in the named list of the file and writes the file back. Silent: a
// file that cannot be had or written changes nothing, and one that exists but cannot be
// read whole is left as it is rather than written back shortened.
void add_recent_item(const std::string& list_name, const std::string& path, std::int32_t flags);
void add_recent_item_to(const std::string& file, const std::string& list_name,
                        const std::string& path, std::int32_t flags);
// A copy of the named list of the file; empty when the file or the list is missing.
std::vector<recent_item> recent_items(const std::string& list_name);
std::vector<recent_item> recent_items_of(const std::string& file, const std::string& list_name);
