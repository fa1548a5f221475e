// velkaro-dialog: shows one desktop dialog for the player with GTK and answers on its
// standard output. The request comes whole on standard input (platform/dialog_protocol.h);
// the answer's "result" is "ok", "cancel" or "error". Exit code 0 when it answered.
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialog_protocol.h"

namespace {

namespace proto = vkr::platform::dialog_protocol;

// Channels run from 0 to 255 and start as black. The comparison is what lets a chosen colour be
// looked up in the basic and custom lists.
struct rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const rgb&) const = default;
};

// Collects input until its end, so the sender has to close its side before a dialog can appear.
// False means a read error or a request over the size limit; bytes may then hold a part of it.
bool read_request(std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Tested before the append, so the string never grows past the limit; a request of exactly the
    // limit still passes.
    if (bytes.size() + static_cast<std::size_t>(n) > proto::max_message_bytes) return false;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// A pipe may take less than it is offered, so the loop goes on from the first byte not yet
// written. A result of zero counts as failure, otherwise the loop could spin without progress.
bool write_answer(int fd, const proto::message& answer) {
  const std::string bytes = proto::encode(answer);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Starts an answer with its "result" field; the dialogs add their own fields behind it.
proto::message result(const char* what) {
  proto::message m;
  m.add("result", what);
  return m;
}

// Follows symbolic links, so a link to a folder counts as one.
bool is_folder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for any kind of file. A link whose target is missing, or a path that cannot be examined,
// counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A session bus is there, named or at its usual place.
bool session_bus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && exists(std::string(runtime) + "/bus");
}

// The name after the last "/" holds a dot that is not its first character.
bool has_extension(const std::string& path) {
  // The folder part is cut off first, so that "/a.b/film" has no extension in spite of its dot.
  // "film.avi" has one, ".hidden" has none.
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0;
}

// The desktop's globs match case-sensitively; the player's file types do not.
std::string without_case(const std::string& pattern) {
  // Letters become two-character sets and the rest is copied: "*.avi" turns into "*.[aA][vV][iI]".
  // The cast to unsigned char keeps bytes above 127 from reaching isalpha as negative values,
  // which it does not allow.
  std::string out;
  for (const char c : pattern) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// Splits at semicolons, trims blanks and drops empty entries: "*.avi; *.mkv;" gives "*.avi" and
// "*.mkv".
std::vector<std::string> split_patterns(const std::string& list) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string p = list.substr(start, end - start);
    // For an entry of blanks alone the search finds nothing and the erase clears the whole string.
    // The next line then erases from position npos + 1, which wraps to 0, and that is valid on an
    // empty string.
    p.erase(0, p.find_first_not_of(" \t"));
    p.erase(p.find_last_not_of(" \t") + 1);
    if (!p.empty()) patterns.push_back(p);
    start = end + 1;
  }
  return patterns;
}

// Makes the dialog modal, stays above the player's window and opens centred on it.
void place(GtkWidget* dialog, unsigned long parent_id) {
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // Without an owner the dialog stays centred on the screen.
  if (parent_id == 0) return;
  // The dialog has no GDK window until it is realized, and the transient link below needs one
  // before the dialog is shown.
  gtk_widget_realize(dialog);
  GdkDisplay* display = gtk_widget_get_display(dialog);
  if (!GDK_IS_X11_DISPLAY(display)) return;
  GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, parent_id);
  if (!parent) return;  // the window has gone
  // Set at the GDK level because the owner belongs to another process and has no GtkWindow here.
  gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
  GdkRectangle frame;
  gdk_window_get_frame_extents(parent, &frame);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // The centring rule is taken back first, so that it does not compete with the explicit position.
  // An owner at x = 100 and 800 wide puts a dialog 400 wide at 100 + (800 - 400) / 2 = 300.
  gtk_window_set_position(window, GTK_WIN_POS_NONE);
  gtk_window_move(window, frame.x + (frame.width - width) / 2,
                  frame.y + (frame.height - height) / 2);
}

std::string title_of(const proto::message& r, const char* fallback) {
  const std::string title = r.text("title");
  return title.empty() ? fallback : title;
}

// Serves opening, saving and folder choice, which differ in the action and a few settings. The
// filters and boxes are kept in request order, because the answer refers to them by position.
proto::message file_dialog(const proto::message& r, GtkFileChooserAction action,
                           unsigned long parent) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_OPEN   ? "_Open"
                       : action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save"
                                                                : "_Select";
  const std::string title = title_of(r, "");
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                  accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The answer carries a file system path, and a remote location might have none.
  gtk_file_chooser_set_local_only(chooser, TRUE);

  const std::vector<std::string> labels = r.all("filter_label");
  const std::vector<std::string> patterns = r.all("filter_pattern");
  std::vector<GtkFileFilter*> filters;
  // Labels and patterns pair up by position; surplus entries in the longer list are ignored.
  for (std::size_t i = 0; i < labels.size() && i < patterns.size(); ++i) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, labels[i].c_str());
    for (const std::string& p : split_patterns(patterns[i]))
      gtk_file_filter_add_pattern(filter, without_case(p).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    filters.push_back(filter);
  }
  // The index counts from 1, in the request and in the answer. With three filters, 3 selects
  // filters[2], while 0 or 4 falls back to the first.
  const long long index = r.number("filter_index", 1);
  if (!filters.empty())
    gtk_file_chooser_set_filter(
        chooser, filters[index >= 1 && static_cast<std::size_t>(index) <= filters.size()
                             ? static_cast<std::size_t>(index - 1)
                             : 0]);

  const std::string folder = r.text("folder");
  // A folder that is missing or not given leaves the starting place to GTK.
  if (is_folder(folder)) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_current_name(chooser, r.text("name").c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
    gtk_file_chooser_set_create_folders(chooser, r.number("create_folders", 1) != 0);

  // The option boxes below the file list.
  const std::vector<std::string> box_labels = r.all("box_label");
  const std::vector<std::string> box_enabled = r.all("box_enabled");
  const std::vector<std::string> box_checked = r.all("box_checked");
  std::vector<GtkWidget*> boxes;
  // The three lists describe the same boxes by position. If their lengths differ no box is shown,
  // and the answer then has no box_checked fields.
  if (!box_labels.empty() && box_labels.size() == box_enabled.size() &&
      box_labels.size() == box_checked.size()) {
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    for (std::size_t i = 0; i < box_labels.size(); ++i) {
      GtkWidget* box = gtk_check_button_new_with_label(box_labels[i].c_str());
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), box_checked[i] == "1");
      gtk_widget_set_sensitive(box, box_enabled[i] == "1");
      gtk_box_pack_start(GTK_BOX(column), box, FALSE, FALSE, 0);
      boxes.push_back(box);
    }
    gtk_widget_show_all(column);
    gtk_file_chooser_set_extra_widget(chooser, column);
  }

  place(dialog, parent);
  // Runs a nested main loop until the dialog is answered. The watch set in main is served by the
  // same loop, so the process can end in here without returning.
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // Closing the window or pressing Escape gives another response and so a null name, which becomes
  // "cancel". The name has to be fetched while the dialog still exists.
  char* name = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(chooser) : nullptr;
  proto::message answer = result(name ? "ok" : "cancel");
  // Reported after a cancel as well, since it stands outside the test for a name.
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  for (std::size_t i = 0; i < filters.size(); ++i)
    if (filters[i] == current) answer.add_number("filter_index", static_cast<long long>(i + 1));
  if (name) {
    std::string path = name;
    g_free(name);
    const std::string extension = r.text("default_extension");
    if (!extension.empty() && !has_extension(path)) {
      // A name typed without its extension: a saved file gets it, an opened one when
      // only the name with it exists.
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE ||
          (action == GTK_FILE_CHOOSER_ACTION_OPEN && !exists(path) &&
           exists(path + "." + extension)))
        path += "." + extension;
    }
    answer.add("path", path);
    // One value per box, in the order of the request's labels, so the reader can match them by
    // position.
    for (GtkWidget* box : boxes)
      answer.add_number("box_checked", gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)));
  }
  gtk_widget_destroy(dialog);
  return answer;
}

// Takes exactly six hex digits without a prefix. On failure c is left as it was, and the callers
// use that to keep their default.
bool parse_hex(const std::string& text, rgb& c) {
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  // "ff8000" gives 255, 128 and 0: the shifts bring each channel to the low byte and the mask cuts
  // off those above it.
  const unsigned long v = std::strtoul(text.c_str(), nullptr, 16);
  c = {int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255};
  return true;
}

// Two digits per channel, so the channels must lie within 0 to 255; six digits and the closing
// zero fit the buffer. parse_hex reads the result back unchanged.
std::string hex(const rgb& c) {
  char text[8];
  g_snprintf(text, sizeof text, "%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

GdkRGBA to_gdk(const rgb& c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0}; }

// Rounds to nearest instead of cutting off, so 0.5 becomes 128. The clamp holds a fraction
// slightly outside 0 to 1 within a byte.
int to_byte(double v) { return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255); }

// Eight hues in four shades, and eight greys from black to white.
std::vector<rgb> basic_colors() {
  std::vector<rgb> colors;
  // The value 1.0 stands twice because the last two rows differ in saturation, not in brightness:
  // from the 25th colour on it drops to 0.4.
  for (const double value : {0.5, 0.75, 1.0, 1.0})
    for (int hue = 0; hue < 8; ++hue) {
      const double saturation = colors.size() >= 24 ? 0.4 : 1.0;
      // Hues lie 45 degrees apart, and h counts in sectors of 60 degrees, whose whole part picks
      // the case below. Hue 1 in the first row has h = 0.75, c = 0.5 and x = 0.375, which gives
      // the bytes 128, 96, 0.
      const double h = hue * 45.0 / 60.0;
      const double c = value * saturation, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
      double r = 0, g = 0, b = 0;
      switch (static_cast<int>(h)) {
        case 0:
          r = c, g = x;
          break;
        case 1:
          r = x, g = c;
          break;
        case 2:
          g = c, b = x;
          break;
        case 3:
          g = x, b = c;
          break;
        case 4:
          r = x, b = c;
          break;
        default:
          r = c, b = x;
          break;
      }
      // Lifts the channels so that the largest equals value. A pale red has c = 0.4 and m = 0.6,
      // giving 255, 153, 153; at full saturation m is 0.
      const double m = value - c;
      colors.push_back({to_byte(r + m), to_byte(g + m), to_byte(b + m)});
    }
  // Whole-number steps that reach both ends: 0 gives 0, 3 gives 109 and 7 gives 255.
  for (int i = 0; i < 8; ++i) colors.push_back({i * 255 / 7, i * 255 / 7, i * 255 / 7});
  return colors;
}

// Offers the basic colours and the player's custom ones as two palettes. The custom list makes a
// round trip: it comes with the request, may gain the chosen colour, and goes back whole.
proto::message color_dialog(const proto::message& r, unsigned long parent) {
  std::vector<rgb> custom;
  for (const std::string& text : r.all("custom")) {
    rgb c;
    // An unreadable entry becomes black instead of being dropped, so the ones after it keep their
    // places.
    custom.push_back(parse_hex(text, c) ? c : rgb{});
  }
  // From here on there are 16 entries: missing ones are black, surplus ones are cut.
  custom.resize(16);
  const std::vector<rgb> basic = basic_colors();
  const std::string title = title_of(r, "Color");
  GtkWidget* dialog = gtk_color_chooser_dialog_new(title.c_str(), nullptr);
  GtkColorChooser* chooser = GTK_COLOR_CHOOSER(dialog);
  gtk_color_chooser_set_use_alpha(chooser, FALSE);
  std::vector<GdkRGBA> palette;
  for (const rgb& c : basic) palette.push_back(to_gdk(c));
  // The first palette added also removes GTK's built-in ones. Both palettes show eight colours to
  // a line, which matches the rows that basic_colors builds.
  gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8,
                                static_cast<int>(palette.size()), palette.data());
  std::vector<GdkRGBA> customs;
  for (const rgb& c : custom) customs.push_back(to_gdk(c));
  gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8,
                                static_cast<int>(customs.size()), customs.data());
  rgb initial;
  // The result is not needed: a missing or malformed colour leaves the black that initial starts
  // with.
  parse_hex(r.text("color"), initial);
  const GdkRGBA start = to_gdk(initial);
  gtk_color_chooser_set_rgba(chooser, &start);

  place(dialog, parent);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  proto::message answer = result(response == GTK_RESPONSE_OK ? "ok" : "cancel");
  if (response == GTK_RESPONSE_OK) {
    GdkRGBA chosen;
    gtk_color_chooser_get_rgba(chooser, &chosen);
    const rgb c{to_byte(chosen.red), to_byte(chosen.green), to_byte(chosen.blue)};
    answer.add("color", hex(c));
    // A colour of the user's own joins the custom colours, newest first.
    if (std::find(basic.begin(), basic.end(), c) == basic.end() &&
        std::find(custom.begin(), custom.end(), c) == custom.end()) {
      // The insert and the pop belong together: they keep the list at 16 and push out the last
      // entry.
      custom.insert(custom.begin(), c);
      custom.pop_back();
    }
  }
  // Sent after a cancel too, then with the colours as they were read from the request.
  for (const rgb& c : custom) answer.add("custom", hex(c));
  gtk_widget_destroy(dialog);
  return answer;
}

// GDK gives a negative resolution when none is set; 96 is used then. Needs an open display, so it
// must not run before GTK is initialised.
double screen_dpi() {
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  return dpi > 0 ? dpi : 96.0;
}

// Converts the pixel height to points for the chooser and back for the answer, with the same
// resolution both ways, so an unchanged choice returns the same size apart from rounding.
proto::message font_dialog(const proto::message& r, unsigned long parent) {
  const std::string title = title_of(r, "Font");
  GtkWidget* dialog = gtk_font_chooser_dialog_new(title.c_str(), nullptr);
  GtkFontChooser* chooser = GTK_FONT_CHOOSER(dialog);
  // The chooser speaks points; the player speaks pixels.
  const double dpi = screen_dpi();
  PangoFontDescription* start = pango_font_description_new();
  pango_font_description_set_family(start, r.text("face", "Sans").c_str());
  const long long pixels = std::clamp(r.number("size", 12), 1LL, 10000LL);
  // Pango counts in 1/1024 of a point. At 96 dpi, 16 pixels are 12 points, stored as 12288; the
  // clamp above keeps the product well inside an int.
  pango_font_description_set_size(start,
                                  static_cast<int>(std::lround(pixels * 72.0 / dpi * PANGO_SCALE)));
  // Clamped to the range that Pango weights cover, before the cast to its enumeration.
  pango_font_description_set_weight(
      start, static_cast<PangoWeight>(std::clamp(r.number("weight", 400), 100LL, 1000LL)));
  pango_font_description_set_style(start,
                                   r.number("italic", 0) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  gtk_font_chooser_set_font_desc(chooser, start);
  pango_font_description_free(start);

  place(dialog, parent);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  PangoFontDescription* chosen =
      response == GTK_RESPONSE_OK ? gtk_font_chooser_get_font_desc(chooser) : nullptr;
  proto::message answer = result(chosen ? "ok" : "cancel");
  if (chosen) {
    const char* family = pango_font_description_get_family(chosen);
    const double size = pango_font_description_get_size(chosen) / double(PANGO_SCALE);
    // An absolute size is already in device units; any other is in points, so 12 at 96 dpi becomes
    // 16 pixels.
    const double height =
        pango_font_description_get_size_is_absolute(chosen) ? size : size * dpi / 72;
    answer.add("face", family ? family : "");
    // A tiny size could round to 0, so the answer is held at 1 or more.
    answer.add_number("size", std::max(1L, std::lround(height)));
    answer.add_number("weight", pango_font_description_get_weight(chosen));
    // Oblique faces count as italic too, since the test is for anything but the normal style.
    answer.add_number("italic", pango_font_description_get_style(chosen) != PANGO_STYLE_NORMAL);
    pango_font_description_free(chosen);
  }
  gtk_widget_destroy(dialog);
  return answer;
}

proto::message text_dialog(const proto::message& r, unsigned long parent) {
  GtkWidget* dialog =
      gtk_dialog_new_with_buttons(title_of(r, "Edit Text").c_str(), nullptr, GTK_DIALOG_MODAL,
                                  "O_K", GTK_RESPONSE_OK, "Cancel", GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 480, 260);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  // With no horizontal scrolling, long lines have to wrap, which the view's wrap mode below
  // provides.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  const std::string text = r.text("text");
  // GTK takes only valid UTF-8; anything else starts empty rather than cut.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    gtk_text_buffer_set_text(buffer, text.data(), static_cast<gint>(text.size()));
  gtk_container_add(GTK_CONTAINER(scroller), view);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 8);
  gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);
  gtk_widget_show_all(area);
  gtk_widget_grab_focus(view);

  place(dialog, parent);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  proto::message answer = result(response == GTK_RESPONSE_OK ? "ok" : "cancel");
  if (response == GTK_RESPONSE_OK) {
    // The buffer belongs to the view, so the text is copied out before the dialog is destroyed.
    // The copy is the caller's to free.
    GtkTextIter begin, end;
    gtk_text_buffer_get_bounds(buffer, &begin, &end);
    char* edited = gtk_text_buffer_get_text(buffer, &begin, &end, FALSE);
    answer.add("text", edited ? edited : "");
    g_free(edited);
  }
  gtk_widget_destroy(dialog);
  return answer;
}

// Lets the user pick an application and launches it with the file from here. The answer tells
// whether the launch worked, not which application was chosen.
proto::message open_with_dialog(const proto::message& r, unsigned long parent) {
  GFile* file = g_file_new_for_path(r.text("path").c_str());
  GtkWidget* dialog = gtk_app_chooser_dialog_new(nullptr, GTK_DIALOG_MODAL, file);
  place(dialog, parent);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // Stands unless an application was chosen, so closing the dialog and accepting without a
  // selection end alike.
  proto::message answer = result("cancel");
  GAppInfo* app =
      response == GTK_RESPONSE_OK ? gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog)) : nullptr;
  if (app) {
    // A one-element list on the stack: launching reads it without taking it over, so there is
    // nothing to free.
    GList files{file, nullptr, nullptr};
    GdkAppLaunchContext* context =
        gdk_display_get_app_launch_context(gtk_widget_get_display(dialog));
    GError* error = nullptr;
    if (g_app_info_launch(app, &files, G_APP_LAUNCH_CONTEXT(context), &error)) {
      answer = result("ok");
    } else {
      // A failed launch is an answer of its own, with the reason in "why", so the player can tell
      // it from a cancel.
      answer = result("error");
      answer.add("why", error ? error->message : "the application did not start");
    }
    if (error) g_error_free(error);
    // An application started over the session bus gets its message before this ends.
    if (session_bus())
      if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
      }
    g_object_unref(context);
    g_object_unref(app);
  }
  gtk_widget_destroy(dialog);
  g_object_unref(file);
  return answer;
}

proto::message message_dialog(const proto::message& r, unsigned long parent) {
  const std::string icon = r.text("icon");
  // An unknown or missing icon name shows as plain information.
  const GtkMessageType type = icon == "error"     ? GTK_MESSAGE_ERROR
                              : icon == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
  // The text goes through "%s" so that a percent sign in it is shown and not taken as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                             r.text("text").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), r.text("title").c_str());
  place(dialog, parent);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Closing the box without its button counts as "cancel".
  return result(response == GTK_RESPONSE_OK ? "ok" : "cancel");
}

// The player that asked is gone once nobody reads the answer: a write end whose reader
// has closed polls as an error.
bool nobody_reads(int fd) {
  // The zero timeout makes this a look without waiting. A full pipe with a living reader is merely
  // not ready, so it does not count as gone; error states are reported although only POLLOUT is
  // asked for.
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// Called from the main loop when the answer pipe fails. It ends the process on the spot, without
// unwinding the open dialog, with the same code 5 as the checks in main.
gboolean player_gone(GIOChannel*, GIOCondition, gpointer) { ::_exit(5); }

}  // namespace

// Exit codes: 1 when the answer could not be written, 2 for a broken request, 3 without a display,
// 4 when the descriptors could not be set up, 5 when the player has gone. With 2 and 3 an error
// answer is attempted first.
int main() {
  // A dialog lives no longer than the player: the kernel ends it with the thread that
  // started it, and the answer pipe tells when the player went before this was set.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (nobody_reads(STDOUT_FILENO)) return 5;
  std::string bytes;
  // The outcome is acted on further down, because an error answer needs answer_fd, which does not
  // exist yet.
  const bool read = read_request(bytes);
  // The answer goes to the player's pipe alone: the standard streams become /dev/null,
  // so that neither GTK nor a program started from here holds the player's pipes open.
  const int answer_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  // The copies that dup2 makes do not inherit close-on-exec, so a launched program still finds
  // open standard streams.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (answer_fd < 0 || null_fd < 0) return 4;
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(null_fd, STDOUT_FILENO);

  proto::message request;
  if (!read || !proto::decode(bytes, request)) {
    proto::message answer = result("error");
    answer.add("why", "the request is not whole");
    write_answer(answer_fd, answer);
    return 2;
  }
  const std::string kind = request.text("kind");
  // A missing, zero or negative number means no owner, and place then leaves the dialog centred on
  // the screen.
  const long long parent_number = request.number("parent", 0);
  const unsigned long parent = parent_number > 0 ? static_cast<unsigned long>(parent_number) : 0;
  // The owner is an X11 window; a dialog on another display server could not stay above it.
  if (parent) gdk_set_allowed_backends("x11,*");
  // GTK's own colour memory would outlive the run; the player keeps custom colours itself.
  // Without a session bus the desktop's settings store cannot be reached either, and
  // every attempt would only warn.
  if (kind == "color" || !session_bus()) ::setenv("GSETTINGS_BACKEND", "memory", 1);
  // The check variant returns false where gtk_init would end the process, which leaves room for an
  // answer. The backend and settings choices above have to come first, as GTK reads them when it
  // starts.
  if (!gtk_init_check(nullptr, nullptr)) {
    proto::message answer = result("error");
    answer.add("why", "no display");
    write_answer(answer_fd, answer);
    return 3;
  }

  // Also while the dialog stands: the player may be killed meanwhile.
  GIOChannel* answer_channel = g_io_channel_unix_new(answer_fd);
  g_io_add_watch(answer_channel, static_cast<GIOCondition>(G_IO_ERR | G_IO_HUP), player_gone,
                 nullptr);
  // The player may have gone while the request was read and GTK started; this ends the run before
  // a dialog appears.
  if (nobody_reads(answer_fd)) return 5;

  proto::message answer;
  if (kind == "open")
    answer = file_dialog(request, GTK_FILE_CHOOSER_ACTION_OPEN, parent);
  else if (kind == "save")
    answer = file_dialog(request, GTK_FILE_CHOOSER_ACTION_SAVE, parent);
  else if (kind == "folder")
    answer = file_dialog(request, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, parent);
  else if (kind == "color")
    answer = color_dialog(request, parent);
  else if (kind == "font")
    answer = font_dialog(request, parent);
  else if (kind == "text")
    answer = text_dialog(request, parent);
  else if (kind == "open_with")
    answer = open_with_dialog(request, parent);
  else if (kind == "message")
    answer = message_dialog(request, parent);
  else {
    // An unknown kind is still a complete answer, so the process exits with 0 once it is written.
    answer = result("error");
    answer.add("why", "unknown dialog \"" + kind + "\"");
  }
  return write_answer(answer_fd, answer) ? 0 : 1;
}
