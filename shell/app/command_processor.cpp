// Argument classification and the command-file runs of the command processor.
#include "shell/app/command_processor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "foundation/command_line.h"
#include "foundation/diagnostics.h"
#include "foundation/path.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/window_event.h"

namespace vkr::app {

namespace {

constexpr std::string_view composition_extension = ".vkrcomp";
constexpr std::string_view command_file_extension = ".vkrcmd";

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The cast is needed because isalnum is undefined for negative char values, which bytes above 127
// can be.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Ties each raise to one lowering on every way out of a scope. Copying is deleted because a copy
// would lower a second time.
struct verbosity_raise {
  verbosity_raise() { raise_verbosity(); }
  ~verbosity_raise() { lower_verbosity(); }
  verbosity_raise(const verbosity_raise&) = delete;
  verbosity_raise& operator=(const verbosity_raise&) = delete;
};

}  // namespace

std::string strip_comment_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // The bound includes text.size() so that the empty piece after a final newline is still handled.
  // It adds a trailing space: "a\n// x\nb\n" gives "a b ", which splits into the same words as "a
  // b".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Done before the comment test, so that a bare "//" with a Windows line end is still
    // recognised.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The marker must start the line and stand alone or before a blank. An argument such as
    // "//server/share" therefore survives.
    const bool comment = line == "//" || starts_with(line, "// ") || starts_with(line, "//\t");
    if (!comment) {
      if (!out.empty()) out += ' ';
      out += line;
    }
    if (last) break;
    start = end + 1;
  }
  return out;
}

std::string expand_environment(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    const std::string name(text.substr(i + 1, end - i - 1));
    // No closing "%": the name is copied and scanning resumes at the character that ended it,
    // which may itself open a reference. In "%a-%HOME%", "%a-" stays and HOME is still looked up.
    if (end >= text.size() || text[end] != '%') {
      out += '%';
      out += name;
      i = end;
      continue;
    }
    std::string value;
    // Values go straight to the output and are not scanned again, so a "%" inside a value stays
    // literal.
    if (name.empty())
      out += '%';
    else if (platform::get_environment_variable(name, value))
      out += value;
    else
      out += '%' + name + '%';
    i = end + 1;
  }
  return out;
}

std::string fcheck_path(std::string_view path) {
  std::string directory, stem, extension;
  path_split(path, directory, stem, extension);
  // Only the last "#" is looked at, and only when no other precedes it: "a_#" becomes "a_####",
  // "a_##" stays.
  const std::size_t hash = stem.rfind('#');
  if (hash != std::string::npos && (hash == 0 || stem[hash - 1] != '#'))
    stem.replace(hash, 1, "####");
  // Must follow the widening above; otherwise the "#" made from a single "@" would grow to four.
  // "a_@" ends as "a_#". The directory is left alone.
  std::replace(stem.begin(), stem.end(), '@', '#');
  return directory + stem + extension;
}

bool has_command_text(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  std::size_t end = start;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(start, end - start) == "--vkrcmd";
}

bool wants_no_foreground(const std::string& command_line) {
  const std::vector<std::string> args = split_command_line(command_line.c_str());
  // The min keeps the start within range when the line splits into no words.
  return std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(),
                   "--attach_nf") != args.end();
}

command_processor::command_processor(application_host& host, const command_registry& commands,
                                     field_access& fields)
    : host_(host), commands_(commands), fields_(fields) {}

void command_processor::process_arguments(const std::vector<std::string>& args) {
  verbosity_raise verbose;
  std::size_t i = 1;
  // A composition is recognised here only as the first argument, and its path is used without
  // expansion. It opens before the remaining arguments run, so they act on the opened composition.
  if (args.size() >= 2 && !starts_with(args[1], "--") &&
      path_extension(args[1]) == composition_extension) {
    host_.open_composition_file(path_full(args[1]));
    i = 2;
  }
  // Local to this call: a nested command file starts with the mode off, and its switches don't
  // affect the caller.
  bool expand_environment_mode = false;
  // Exit is checked before each argument, so one that requests it stops the rest, including those
  // of the files that ran this one.
  for (; i < args.size() && !host_.exit_requested(); ++i) {
    const std::string& arg = args[i];
    constexpr std::string_view expand_switch = "--expand_env_vars=";
    if (starts_with(arg, expand_switch)) {
      // Applies to the arguments that follow. Text that is not a number reads as 0 and turns the
      // mode off.
      expand_environment_mode = std::atol(arg.c_str() + expand_switch.size()) != 0;
      continue;
    }
    // Classification below uses the expanded text, so a variable or field can supply a command or
    // a file name. An argument gets one kind of expansion, never both.
    std::string element =
        expand_environment_mode ? expand_environment(arg) : expand_field_references(arg, fields_);
    if (element.size() >= 2 && starts_with(element, "--")) {
      execute_argument(element, commands_, fields_);
    } else if (path_extension(element) == command_file_extension) {
      run_command_file(element);
    } else if (!element.empty()) {
      open_media_argument(args, i, std::move(element));
    }
  }
}

// On return i stands on the last argument consumed, and the caller's loop steps past it. For
// "a.png --fcheck --range=1-5" with i = 1, --fcheck moves i to 2 and the range to 3. Modifiers are
// compared as written, without expansion.
void command_processor::open_media_argument(const std::vector<std::string>& args, std::size_t& i,
                                            std::string path) {
  if (!starts_with(path, "shm:/")) path = path_full(path);
  std::size_t next = i + 1;
  if (next < args.size() && args[next] == "--fcheck") {
    path = fcheck_path(path);
    i = next++;
  }
  // A named empty string gives the reference below something to bind to when the path is the last
  // argument.
  const std::string none;
  const std::string& modifier = next < args.size() ? args[next] : none;
  if (starts_with(modifier, "--range=")) {
    host_.open_with_range(path, modifier.substr(8));
  } else if (modifier == "--still_image") {
    host_.add_file_as_layer(path, true, false, false);
  } else if (modifier == "--force_sequence") {
    host_.open_forced_sequence(path);
  } else {
    host_.add_file_as_layer(path, false, false, false);
    // The next argument is no modifier, so i stays before it and the loop handles it by itself.
    return;
  }
  i = next;
}

void command_processor::execute_command_line(std::string_view text) {
  process_arguments(split_command_line(strip_comment_lines(text).c_str()));
}

void command_processor::run_command_file(const std::string& given) {
  verbosity_raise verbose;
  const std::string path = path_full(given);
  platform::file_status status;
  if (platform::stat_path(path, status) != 0 || !status.is_regular) {
    report_open_error(path);
    return;
  }
  const std::pair<std::uint64_t, std::uint64_t> identity{status.device, status.inode};
  // Catches indirect loops too, such as a file that runs another which runs the first. The entry
  // goes when a run ends, so the same file may run again later.
  if (std::find(running_files_.begin(), running_files_.end(), identity) != running_files_.end()) {
    report_self_include(path);
    return;
  }
  if (running_files_.size() >= static_cast<std::size_t>(max_command_file_depth)) {
    print_diagnostic("\"%s\": Command files nested too deeply\n", path.c_str());
    return;
  }
  platform::file_handle file;
  if (file.open_read(path) != 0) {
    report_open_error(path);
    return;
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const std::int64_t got = file.read(buffer, sizeof buffer);
    if (got < 0) {
      report_open_error(path);
      return;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  // Drops a UTF-8 byte order mark, which would otherwise stick to the first word or hide a comment
  // on the first line.
  if (starts_with(content, "\xEF\xBB\xBF")) content.erase(0, 3);
  if (content.empty()) return;
  running_files_.push_back(identity);
  // Removes the entry on return and on exceptions; a leftover one would make later runs look like
  // self-includes.
  struct pop_guard {
    std::vector<std::pair<std::uint64_t, std::uint64_t>>& files;
    ~pop_guard() { files.pop_back(); }
  } pop{running_files_};
  // The comment lines go before a word takes the program path's place, so that a
  // comment on the first line is dropped like any other.
  std::vector<std::string> args = split_command_line(strip_comment_lines(content).c_str());
  args.insert(args.begin(), "velkaro");
  process_arguments(args);
}

void command_processor::add_files(const std::vector<std::string>& paths, bool single_image,
                                  bool replace, bool append) {
  verbosity_raise verbose;
  // Compositions and command files are special only when alone, and they win over replace. In a
  // longer list every path is added as a layer and replace has no effect.
  if (paths.size() == 1) {
    const std::string extension = path_extension(paths[0]);
    if (extension == composition_extension) return host_.open_composition_file(paths[0]);
    if (extension == command_file_extension) return run_command_file(paths[0]);
    if (replace) return host_.replace_layer_file(paths[0], single_image);
  }
  for (const std::string& path : paths) host_.add_file_as_layer(path, single_image, append, false);
}

void command_processor::drop_files(const std::vector<std::string>& paths, unsigned modifiers) {
  add_files(paths, (modifiers & platform::mod_ctrl) != 0, (modifiers & platform::mod_alt) != 0,
            (modifiers & platform::mod_shift) != 0);
  host_.bring_to_front();
}

bool command_processor::paste_command_text() {
  std::string text;
  // False lets paste_any go on to the files and then the image.
  if (!platform::get_clipboard_text(text) || !has_command_text(text)) return false;
  // "--vkrcmd" stands in the place of the program path.
  process_arguments(split_command_line(strip_comment_lines(text).c_str()));
  return true;
}

bool command_processor::paste_files(bool single_image) {
  std::vector<std::string> paths;
  if (!platform::get_clipboard_files(paths) || paths.empty()) return false;
  add_files(paths, single_image, false, false);
  return true;
}

bool command_processor::paste_image() {
  platform::clipboard_picture picture;
  if (!platform::get_clipboard_image(picture)) return false;
  host_.add_clipboard_layer(picture);
  return true;
}

bool command_processor::paste_any() {
  // The first kind that succeeds ends the search, so a clipboard offering both files and a picture
  // pastes the files.
  return paste_command_text() || paste_files(false) || paste_image();
}

}  // namespace vkr::app
