// Arguments from every place they come from: the program's own command line, command
// files, command text on the clipboard, lines forwarded by a second start, and dropped
// or pasted files. Decides how each argument is classified and in which order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_text.h"
#include "shell/app/application_host.h"

namespace vkr::app {

// Drops the comment lines ("//" alone, or followed by a space or tab) and joins the rest
// with single spaces; "\r" before a line end is removed.
std::string strip_comment_lines(std::string_view text);

// "%NAME%" becomes the variable's value, "%%" one "%"; a name without a variable, and a
// "%" not closing a name, stay as written.
std::string expand_environment(std::string_view text);

// A stem's last single "#" becomes "####", then every "@" becomes "#".
std::string fcheck_path(std::string_view path);

// True when the text's first word is exactly "--vkrcmd".
bool has_command_text(std::string_view text);

// True when an argument after the first is exactly "--attach_nf".
bool wants_no_foreground(const std::string& command_line);

class command_processor {
 public:
  // Command files running inside each other deeper than this are refused.
  static constexpr int max_command_file_depth = 32;

  command_processor(application_host& host,
                    const command_registry& commands = command_registry::program(),
                    field_access& fields = installed_field_access());

  // Element 0 is the program path or a word in its place and is skipped.
  void process_arguments(const std::vector<std::string>& args);
  // Element 0 of the split text is skipped like the program path.
  void execute_command_line(std::string_view text);
  void run_command_file(const std::string& path);

  // A dropped or pasted list: one composition opens, one command file runs, one file with
  // replace becomes the selected layer's source, anything else is added as layers.
  void add_files(const std::vector<std::string>& paths, bool single_image, bool replace,
                 bool append);
  // The window's drop: Ctrl adds single images, Alt replaces, Shift appends.
  void drop_files(const std::vector<std::string>& paths, unsigned modifiers);

  bool paste_command_text();
  bool paste_files(bool single_image);
  bool paste_image();
  bool paste_any();

 private:
  void open_media_argument(const std::vector<std::string>& args, std::size_t& i, std::string path);

  application_host& host_;
  const command_registry& commands_;
  field_access& fields_;
  // Device and inode of each command file being run: links and "dir/../" spellings of
  // one file are the same file.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> running_files_;
};

}  // namespace vkr::app
