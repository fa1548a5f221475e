// The player's side of the dialogs: the request to the helper, the modal wait that keeps
// the loop going, and what the dialogs remember for the run.
#include "platform/dialogs.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/dialog_protocol.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/quit_signals.h"

namespace vkr::platform {
namespace {

namespace proto = dialog_protocol;

// A helper that answered has ended by then; one that has not is killed.
constexpr std::uint32_t helper_exit_ms = 2000;

constexpr const char* media_pattern =
    "*.zova;*.avi;*.bmp;*.cin;*.dpx;*.dds;*.dng;*.hdr;*.iff;*.jpg;*.jpeg;*.jpe;*.mov;*.mp4;"
    "*.m4v;*.exr;*.sxr;*.pic;*.png;*.psd;*.r3d;*.rla;*.rpf;*.rtv;*.sgi;*.sgi16;*.rgb;*.rgb16;"
    "*.tga;*.tif;*.tiff;*.ftif;*.vrimg;*.wav;*.yuv";

constexpr std::pair<const char*, const char*> media_types[] = {
    {"ZOVA", "*.zova"},
    {"AVI", "*.avi"},
    {"BMP", "*.bmp"},
    {"CIN", "*.cin"},
    {"DDS", "*.dds"},
    {"DNG", "*.dng"},
    {"DPX", "*.dpx"},
    {"EXR", "*.exr;*.sxr"},
    {"HDR", "*.hdr"},
    {"IFF", "*.iff"},
    {"JPEG", "*.jpg;*.jpeg;*.jpe"},
    {"MOV", "*.mov;*.mp4;*.m4v"},
    {"PIC", "*.pic"},
    {"PNG", "*.png"},
    {"PSD", "*.psd"},
    {"R3D", "*.r3d"},
    {"RLA", "*.rla"},
    {"RPF", "*.rpf"},
    {"RTV", "*.rtv"},
    {"SGI", "*.sgi;*.sgi16;*.rgb;*.rgb16"},
    {"TGA", "*.tga"},
    {"TIFF", "*.tif;*.tiff;*.ftif"},
    {"VRIMG", "*.vrimg"},
    {"WAV", "*.wav"},
    {"YUV", "*.yuv"},
};

constexpr const char* lookup_table_patterns = "*.lut;*.3dl;*.cms;*.cube";

// What one kind of file dialog remembers for the run.
struct file_memory {
  std::string buffer;  // the file last chosen; empty after a cancel
  int filter_index = 1;
};

struct dialog_state {
  file_memory media, composition, lookup_table;
  std::array<dialog_color, 16> custom{};
  dialog_owner owner;
  std::function<std::string(const std::string&)> translate;
  bool open = false;
};

dialog_state& state() {
  static dialog_state s;
  return s;
}

std::string translated(const std::string& key) {
  const auto& translate = state().translate;
  return translate ? translate(key) : key;
}

bool separator(char c) { return c == '/' || c == '\\'; }

// Up to and with the last separator; empty when there is none.
std::string directory_part(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (separator(path[i - 1])) return path.substr(0, i);
  return {};
}

std::string name_part(const std::string& path) { return path.substr(directory_part(path).size()); }

std::string hex(const dialog_color& c) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

bool parse_hex(const std::string& text, dialog_color& c) {
  if (text.size() != 6) return false;
  unsigned value = 0;
  for (const char ch : text) {
    const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                      : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                               : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  c = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
       static_cast<std::uint8_t>(value)};
  return true;
}

// Reads the helper's answer while the UI thread pumps: the request is written first (a
// large text may not fit the pipe at once), then everything up to the end of the output.
struct exchange {
  std::string request;
  std::string output;
  bool too_long = false;
  std::atomic<bool> finished{false};
  // The dialog was given up: a program the helper started may still hold its output.
  std::atomic<bool> abandoned{false};
};

void talk(child_process& child, exchange& x, const std::function<void()>& wake) {
  // A helper that ended early breaks the pipe: that must not end the player. The signal
  // is blocked on this thread and taken back if the write raised it.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  const bool written =
      child.input().write_all(x.request.data(), static_cast<std::int64_t>(x.request.size()));
  child.input().close();
  if (!written) {
    const timespec no_wait{};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  char buffer[65536];
  for (;;) {
    if (child.output().wait_readable(50) != pipe_end::wait_result::ready) {
      if (x.abandoned) break;
      continue;
    }
    const std::int64_t n = child.output().read_some(buffer, sizeof buffer);
    if (n <= 0) break;
    if (x.output.size() + static_cast<std::size_t>(n) > proto::max_message_bytes) {
      x.too_long = true;
      break;
    }
    x.output.append(buffer, static_cast<std::size_t>(n));
  }
  x.finished = true;
  if (wake) wake();
}

bool quitting(const dialog_owner& owner) {
  return quit_signalled() || (owner.quitting && owner.quitting());
}

// Said on standard error, once for each dialog that could not be shown; no box says it,
// since a box is shown by the same helper. A message box's own text is said there already.
void report_not_shown(const std::string& kind, const std::string& reason) {
  if (kind == "message") return;
  const bool file = kind == "open" || kind == "save" || kind == "folder";
  std::string text = translated(file ? "file_dialog_not_shown" : "dialog_not_shown");
  if (const std::size_t at = text.find("{1}"); at != std::string::npos)
    text.replace(at, 3, reason);
  else
    text += ": " + reason;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// Why a helper that ended gave no answer to take; empty when it answered.
std::string unanswered(const std::string& program, const exchange& x, int status,
                       proto::message& answer) {
  const std::string named = "\"" + program + "\"";
  if (x.too_long)
    return named + " answered more than " + std::to_string(proto::max_message_bytes) + " bytes";
  const bool decoded = proto::decode(x.output, answer);
  // The helper's own words, when it could say why it failed.
  const std::string why = decoded && answer.has("why") ? ": " + answer.text("why") : "";
  if (status > 0) return named + " ended with exit code " + std::to_string(status) + why;
  if (status < 0) return named + " ended by signal " + std::to_string(-status) + why;
  if (x.output.empty()) return named + " ended without an answer";
  if (!decoded) return named + " answered what cannot be read";
  return {};
}

// Runs one dialog; false when the helper cannot start, the program quits meanwhile, or
// no whole answer comes. parent, when not 0, stands for the owner's window.
bool run_helper(proto::message request, proto::message& answer, std::uint64_t parent = 0) {
  dialog_state& s = state();
  if (s.open || quitting(s.owner)) return false;
  const std::string kind = request.text("kind");
  const std::string program = dialog_helper_path();
  if (program.empty()) {
    report_not_shown(kind, "the program's own folder is not known");
    return false;
  }
  if (parent == 0) parent = s.owner.x11_window;
  if (parent != 0) request.add_number("parent", static_cast<long long>(parent));
  child_process child;
  if (const int error = child.start(program, {}); error != 0) {
    report_not_shown(kind, "\"" + program + "\" cannot be started: " + std::strerror(error));
    return false;
  }

  exchange x;
  x.request = proto::encode(request);
  s.open = true;
  std::thread talker([&] { talk(child, x, s.owner.wake); });
  bool alive = true;
  const auto done = [&] { return x.finished.load() || quitting(s.owner); };
  try {
    if (s.owner.pump) {
      alive = s.owner.pump(done);
    } else {
      // Without a loop to wake, a quit is seen within a few steps of this one.
      while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!x.finished && quitting(s.owner)) alive = false;
  } catch (...) {
    child.kill();
    x.abandoned = true;
    talker.join();
    s.open = false;
    throw;
  }
  // The program quits: the dialog goes with it, unanswered.
  if (!alive) {
    child.kill();
    x.abandoned = true;
  }
  talker.join();
  s.open = false;
  if (!child.wait_for(helper_exit_ms)) child.kill();
  if (!alive) return false;
  const std::string why = unanswered(program, x, child.status(), answer);
  if (why.empty()) return true;
  report_not_shown(kind, why);
  return false;
}

void add_filters(proto::message& r, const std::vector<file_filter>& filters, int filter_index) {
  for (const file_filter& f : filters) {
    r.add("filter_label", f.label);
    r.add("filter_pattern", f.pattern);
  }
  r.add_number("filter_index", filter_index);
}

// The filter the user left selected, when the answer names one that exists.
void take_filter_index(const proto::message& a, std::size_t count, int& filter_index) {
  const long long index = a.number("filter_index", 0);
  if (index >= 1 && static_cast<std::size_t>(index) <= count)
    filter_index = static_cast<int>(index);
}

bool confirmed(const proto::message& a) { return a.text("result") == "ok"; }

bool open_kind(file_memory& memory, std::string& path, const std::vector<file_filter>& filters,
               const std::string& default_extension, const std::string& title,
               add_options* options) {
  std::string chosen = memory.buffer;
  memory.buffer.clear();
  if (!open_file_dialog(chosen, filters, default_extension, title, memory.filter_index, options))
    return false;
  memory.buffer = path = chosen;
  return true;
}

bool save_kind(file_memory& memory, std::string& path, const std::vector<file_filter>& filters,
               const std::string& default_extension, const std::string& title) {
  // A proposed path wins; else the folder of the last file of the kind.
  std::string chosen = path.empty() ? directory_part(memory.buffer) : path;
  if (!save_file_dialog(chosen, filters, default_extension, title, memory.filter_index))
    return false;
  memory.buffer = path = chosen;
  return true;
}

std::string luts_folder() {
  std::string folder;
  return standard_folder(folder_luts, false, folder) ? folder : std::string();
}

}  // namespace

void set_dialog_owner(dialog_owner owner) { state().owner = std::move(owner); }

dialog_owner loop_dialog_owner(std::uint64_t x11_window, message_loop& loop, loop_wait& wait) {
  dialog_owner owner;
  owner.x11_window = x11_window;
  owner.pump = [&loop](const std::function<bool()>& done) { return loop.run_nested(done); };
  owner.wake = [&wait] { wait.wake(); };
  return owner;
}

void set_dialog_translator(std::function<std::string(const std::string& key)> translate) {
  state().translate = std::move(translate);
}

bool dialog_open() { return state().open; }

std::string dialog_helper_path() {
  if (const char* chosen = std::getenv("VKR_DIALOG_HELPER"); chosen && *chosen) return chosen;
  const std::string folder = program_folder();
  return folder.empty() ? std::string() : folder + "velkaro-dialog";
}

bool open_file_dialog(std::string& buffer, const std::vector<file_filter>& filters,
                      const std::string& default_extension, const std::string& title,
                      int& filter_index, add_options* options) {
  proto::message r;
  r.add("kind", "open");
  r.add("title", title);
  r.add("folder", directory_part(buffer));
  // No name is proposed: the buffer is empty from here on unless a file is chosen.
  buffer.clear();
  add_filters(r, filters, filter_index);
  r.add("default_extension", default_extension);
  if (options) {
    const std::pair<const char*, const option_box*> boxes[] = {
        {"add_as_single_image", &options->single_image},
        {"append_at_end", &options->append_at_end},
        {"add_layer.add_other_stereo_view", &options->other_stereo_view},
    };
    for (const auto& [key, box] : boxes) {
      r.add("box_label", translated(key));
      r.add_number("box_enabled", box->enabled);
      r.add_number("box_checked", box->checked);
    }
  }
  proto::message a;
  if (!run_helper(std::move(r), a)) return false;
  take_filter_index(a, filters.size(), filter_index);
  const std::string path = a.text("path");
  if (!confirmed(a) || path.empty()) return false;
  if (options) {
    const std::vector<std::string> checked = a.all("box_checked");
    option_box* boxes[] = {&options->single_image, &options->append_at_end,
                           &options->other_stereo_view};
    if (checked.size() == 3)
      for (int i = 0; i < 3; ++i) boxes[i]->checked = checked[static_cast<std::size_t>(i)] == "1";
  }
  buffer = path;
  return true;
}

bool save_file_dialog(std::string& buffer, const std::vector<file_filter>& filters,
                      const std::string& default_extension, const std::string& title,
                      int& filter_index) {
  proto::message r;
  r.add("kind", "save");
  r.add("title", title);
  r.add("folder", directory_part(buffer));
  r.add("name", name_part(buffer));
  add_filters(r, filters, filter_index);
  r.add("default_extension", default_extension);
  proto::message a;
  if (!run_helper(std::move(r), a)) return false;
  take_filter_index(a, filters.size(), filter_index);
  const std::string path = a.text("path");
  if (!confirmed(a) || path.empty()) return false;
  buffer = path;
  return true;
}

std::vector<file_filter> media_filters() {
  std::vector<file_filter> filters = {{translated("all_formats_filter"), media_pattern}};
  for (const auto& [label, pattern] : media_types) filters.push_back({label, pattern});
  return filters;
}

std::vector<file_filter> composition_filters() {
  return {{translated("velkaro_composition_filter"), "*.vkrcomp"}};
}

std::vector<file_filter> lookup_table_filters() {
  return {{translated("lookup_table_filter") + " (" + lookup_table_patterns + ")",
           lookup_table_patterns}};
}

bool open_media_dialog(std::string& path, const std::string& title, add_options* options) {
  file_memory& memory = state().media;
  if (!path.empty()) memory.buffer = path;
  return open_kind(memory, path, media_filters(), "", title, options);
}

bool open_composition_dialog(std::string& path) {
  return open_kind(state().composition, path, composition_filters(), "vkrcomp",
                   translated("open_composition_title"), nullptr);
}

bool open_lookup_table_dialog(std::string& path) {
  file_memory& memory = state().lookup_table;
  if (memory.buffer.empty()) memory.buffer = luts_folder();
  return open_kind(memory, path, lookup_table_filters(), "lut",
                   translated("import_lookup_table_title"), nullptr);
}

bool save_composition_dialog(std::string& path, const std::string& title) {
  return save_kind(state().composition, path, composition_filters(), "vkrcomp", title);
}

bool export_lookup_table_dialog(std::string& path, const std::string& title) {
  file_memory& memory = state().lookup_table;
  if (memory.buffer.empty()) memory.buffer = luts_folder();
  return save_kind(memory, path, lookup_table_filters(), "lut", title);
}

bool browse_for_folder(const std::string& title, std::string& path, bool no_new_folder_button) {
  proto::message r;
  r.add("kind", "folder");
  r.add("title", title);
  r.add("folder", path);
  r.add_number("create_folders", !no_new_folder_button);
  proto::message a;
  if (!run_helper(std::move(r), a)) return false;
  std::string chosen = a.text("path");
  if (!confirmed(a) || chosen.empty()) return false;
  if (!separator(chosen.back())) chosen += '/';
  path = chosen;
  return true;
}

bool choose_color(dialog_color& color) {
  dialog_state& s = state();
  proto::message r;
  r.add("kind", "color");
  r.add("color", hex(color));
  for (const dialog_color& c : s.custom) r.add("custom", hex(c));
  proto::message a;
  if (!run_helper(std::move(r), a)) return false;
  // The custom colours the user left are kept, also when the dialog was cancelled.
  const std::vector<std::string> custom = a.all("custom");
  std::array<dialog_color, 16> kept = s.custom;
  bool whole = custom.size() == kept.size();
  for (std::size_t i = 0; whole && i < kept.size(); ++i) whole = parse_hex(custom[i], kept[i]);
  if (whole) s.custom = kept;
  dialog_color chosen;
  if (!confirmed(a) || !parse_hex(a.text("color"), chosen)) return false;
  color = chosen;
  return true;
}

const std::array<dialog_color, 16>& custom_colors() { return state().custom; }

bool choose_font(std::string& face, int& size, bool& bold, bool& italic) {
  proto::message r;
  r.add("kind", "font");
  r.add("face", face);
  r.add_number("size", size);
  r.add_number("weight", bold ? 700 : 400);
  r.add_number("italic", italic);
  proto::message a;
  if (!run_helper(std::move(r), a)) return false;
  const std::string chosen = a.text("face");
  const long long height = a.number("size", 0);
  const long long weight = a.number("weight", -1);
  if (!confirmed(a) || chosen.empty() || height <= 0 || height > 100000 || weight < 0) return false;
  face = chosen;
  size = static_cast<int>(height);
  bold = weight >= 700;
  italic = a.number("italic", 0) != 0;
  return true;
}

bool edit_text_dialog(std::string& text) {
  proto::message r;
  r.add("kind", "text");
  r.add("text", text);
  proto::message a;
  if (!run_helper(std::move(r), a) || !confirmed(a) || !a.has("text")) return false;
  // Line breaks are kept as single line feeds: CR LF and a lone CR each become one LF, so a
  // break written as a bare CR does not join its two lines.
  const std::string edited = a.text("text");
  std::string lines;
  lines.reserve(edited.size());
  for (std::size_t i = 0; i < edited.size(); ++i) {
    if (edited[i] != '\r') {
      lines += edited[i];
    } else if (i + 1 >= edited.size() || edited[i + 1] != '\n') {
      lines += '\n';
    }
  }
  text = std::move(lines);
  return true;
}

bool open_with_dialog(const std::string& path) {
  if (path.empty()) return false;
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  proto::message r;
  r.add("kind", "open_with");
  r.add("path", native);
  proto::message a;
  return run_helper(std::move(r), a) && confirmed(a);
}

bool message_dialog(const std::string& title, const std::string& text, const std::string& icon,
                    std::uint64_t parent) {
  proto::message r;
  r.add("kind", "message");
  r.add("title", title);
  r.add("text", text);
  r.add("icon", icon);
  proto::message a;
  return run_helper(std::move(r), a, parent) && confirmed(a);
}

namespace detail {
void reset_dialog_memory() {
  dialog_state& s = state();
  s.media = s.composition = s.lookup_table = file_memory{};
  s.custom = {};
}
}  // namespace detail

}  // namespace vkr::platform
