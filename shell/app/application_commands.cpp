// Registration and actions of the application commands.
#include "shell/app/application_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "cache/frame_cache.h"
#include "foundation/command_line.h"
#include "foundation/diagnostics.h"
#include "foundation/path.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "layers/track_info.h"
#include "platform/clipboard.h"
#include "platform/detached_process.h"
#include "platform/shell.h"
#include "shell/app/frame_pictures.h"
#include "state/open_media.h"

namespace vkr::app {

// ---- the desktop's dialogs

bool application_dialogs::open_media(std::string& path, const std::string& title,
                                     platform::add_options* options) {
  return platform::open_media_dialog(path, title, options);
}

bool application_dialogs::open_composition(std::string& path) {
  return platform::open_composition_dialog(path);
}

bool application_dialogs::save_composition(std::string& path, const std::string& title) {
  return platform::save_composition_dialog(path, title);
}

bool application_dialogs::open_command_file(std::string& path) {
  // Static, so one variable serves each use of this dialog for the life of the process. It is
  // separate from the one in save_picture, so the two dialogs do not disturb each other's filter.
  static int filter = 1;
  return platform::open_file_dialog(path, {{"Command files", "*.vkrcmd"}, {"All files", "*"}},
                                    "vkrcmd", "Execute Command File", filter);
}

bool application_dialogs::save_picture(std::string& path, const std::string& title) {
  static int filter = 1;
  return platform::save_file_dialog(path,
                                    {{"PNG", "*.png"},
                                     {"JPEG", "*.jpg;*.jpeg"},
                                     {"TIFF", "*.tif;*.tiff"},
                                     {"OpenEXR", "*.exr"},
                                     {"Targa", "*.tga"},
                                     {"All files", "*"}},
                                    "png", title, filter);
}

bool application_dialogs::browse_for_folder(const std::string& title, std::string& path) {
  return platform::browse_for_folder(title, path);
}

bool application_dialogs::open_with(const std::string& path) {
  return platform::open_with_dialog(path);
}

bool application_dialogs::show_in_folder(const std::string& path) {
  return platform::show_in_folder(path);
}

// Tries the folders of a PATH-like list in order and returns the first match as folder + "/" +
// program. The result is empty when nothing matches, and also when the program is empty or holds a
// slash, since such a name is a path already and not one to search for.
std::string find_on_path(const std::string& program, const std::string& path_variable) {
  if (program.empty() || program.find('/') != std::string::npos) return {};
  std::size_t begin = 0;
  // The comparison includes the end so that the last entry is handled like the others. With
  // "/a:/b" (size 5), begin is 0 for "/a", then 3 for "/b", then 6, which ends the loop. An empty
  // variable gives one empty entry and no match.
  while (begin <= path_variable.size()) {
    std::size_t end = path_variable.find(':', begin);
    if (end == std::string::npos) end = path_variable.size();
    const std::string folder = path_variable.substr(begin, end - begin);
    // An empty entry would mean the current folder: never looked in.
    if (!folder.empty() && folder[0] == '/') {
      const std::string candidate = folder + "/" + program;
      struct stat st {};
      // stat follows symbolic links, so a link to a program counts. The regular-file test is
      // needed because folders usually carry the execute bit too and would pass the access test
      // alone.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    begin = end + 1;
  }
  return {};
}

namespace {

// The string table yields UTF-16, while the dialogs and their titles here take UTF-8 strings.
std::string text_of(const char* key) { return utf16_to_utf8(translate(key)); }

// The commands' shared state for one run.
struct application {
  // Held by reference: the registered commands keep this object alive but not the context, which
  // must therefore outlive the registry's entries.
  application_context& c;
  // The add dialog's boxes: single image, append at the end, the other stereo view; the
  // checked states carry over from one use to the next within the run.
  platform::add_options add_options{{true, false}, {true, false}, {true, false}};

  explicit application(application_context& context) : c(context) {}

  void fail(const std::string& message) { c.window.report_failure(message); }

  // Returns 0 on success, otherwise an error number that mail_picture hands to strerror. A
  // run_program set in the context replaces both the PATH search and the start. A program that is
  // not found gives ENOENT, as does a missing PATH variable, which is treated as an empty one.
  int run(const std::string& program, const std::vector<std::string>& arguments) {
    if (c.run_program) return c.run_program(program, arguments);
    const char* path = std::getenv("PATH");
    const std::string found = find_on_path(program, path ? path : "");
    if (found.empty()) return ENOENT;
    return platform::start_detached(found, arguments);
  }

  // ---- compositions

  // An unnamed composition asks for its file.
  void save_composition() {
    const std::string path = current_path();
    // Passing true makes the chosen file the composition's own, so the next save finds a path and
    // goes straight to it without a dialog.
    if (path.empty())
      save_composition_as(true);
    else if (!c.compositions.save_composition())
      fail("\"" + path + "\": The composition could not be saved");
  }

  std::string current_path() const { return c.compositions.composition_path(); }

  // With rename set, the new file becomes the composition's file; without it, a copy is exported
  // and the composition keeps its old one. The flag picks the dialog title as well. The dialog
  // starts from the current path, which is empty for an unnamed composition, and a false result
  // from it ends the command without a message.
  void save_composition_as(bool rename) {
    std::string path = current_path();
    const std::string title =
        text_of(rename ? "save_composition_as_title" : "export_composition_as_title");
    if (!c.dialogs.save_composition(path, title)) return;
    if (!c.compositions.save_composition_to(path, rename))
      fail("\"" + path + "\": The composition could not be saved");
  }

  void open_composition() {
    std::string path;
    if (c.dialogs.open_composition(path)) c.compositions.open_composition_file(path);
  }

  void execute_command_file() {
    std::string path;
    if (c.dialogs.open_command_file(path)) c.processor.run_command_file(path);
  }

  // ---- layers

  void add_layer() {
    std::string path;
    // The dialog gets a pointer to the member, so the boxes read below hold what the user left
    // checked, and the next use starts from the same states.
    if (!c.dialogs.open_media(path, text_of("add_layer_title"), &add_options)) return;
    // Created after the dialog and alive until the function returns, so it covers the loading and
    // not the time the user spends choosing.
    const verbosity_scope loud;
    add_file_as_layer(c.state, path, add_options.single_image.checked,
                      add_options.append_at_end.checked, add_options.other_stereo_view.checked);
  }

  // Works in two ways. One selected layer gets a new file from the media dialog; several selected
  // layers get a new folder, and each one is relocated there. An empty selection does nothing.
  void replace_with() {
    vkr::state& s = c.state;
    const std::size_t n = s.selection_size();
    if (n == 0) return;
    if (n == 1) {
      const std::size_t i = s.selected_layer_index();
      // The dialog starts at the layer's present file. An index outside the layer list gives an
      // empty start path instead of an invalid access.
      std::string path = i < s.layer_count() ? s.layer_at(i).source_file_path() : std::string();
      // A fresh set on each use, so a checked box does not carry over as it does with add_options.
      // Just the single image box is filled in; the other two keep their default values.
      platform::add_options options{{true, false}, {}, {}};
      if (!c.dialogs.open_media(path, text_of("layer_replace_with_title"), &options)) return;
      const verbosity_scope loud;
      replace_layer_file(s, path, options.single_image.checked);
      return;
    }
    std::string folder;
    if (!c.dialogs.browse_for_folder(text_of("selection_replace_with_title"), folder)) return;
    // Makes the folder end in a slash before it goes to relocate: "/shots/new" becomes
    // "/shots/new/". The empty test comes first because back() on an empty string is undefined.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const verbosity_scope loud;
    // Selection entries are signed, so the sign is tested before the conversion to an unsigned
    // index. Entries that are negative or past the last layer are skipped, and the others are
    // still relocated.
    for (const std::int32_t i : s.selection())
      if (i >= 0 && static_cast<std::size_t>(i) < s.layer_count())
        s.layer_at(static_cast<std::size_t>(i)).relocate(folder, true);
    // Done once after the loop, when all the paths have changed, rather than once for each layer.
    s.recompute_composition_hash();
  }

  // ---- pictures

  // The picture's proposed file name, without folder: the dialogs remember the folder.
  std::string proposed_name(picture_kind kind, const char* extension) const {
    // The viewer is named "screen". Other kinds take the stem of the selected layer's current
    // frame file, or "frame" when there is none, and a mask adds its suffix: with no frame file, a
    // mask with ".png" is proposed as "frame_mask.png".
    std::string stem = kind == picture_kind::screen ? "screen" : "frame";
    if (kind != picture_kind::screen) {
      const std::string file = selected_frame_path(c.state);
      if (!file.empty()) stem = path_stem(file);
      if (kind == picture_kind::mask) stem += "_mask";
    }
    return stem + extension;
  }

  // Fetches the picture from the window and reports a failure itself, with a general text when no
  // reason was given. Callers therefore just return on false; a second message from them would
  // repeat the first.
  bool take(picture_kind kind, img::image& picture) {
    std::string why;
    if (c.window.picture(kind, picture, why)) return true;
    fail(why.empty() ? "There is no picture to save" : why);
    return false;
  }

  // The picture is taken before the dialog opens, so a missing picture is reported without first
  // asking for a name, and the file gets the picture as it was when the command began.
  void save_picture(picture_kind kind, const char* title_key) {
    img::image picture;
    if (!take(kind, picture)) return;
    std::string path = proposed_name(kind, ".png");
    if (!c.dialogs.save_picture(path, text_of(title_key))) return;
    std::string why;
    if (!write_picture_file(picture, path, why)) fail("\"" + path + "\": " + why);
  }

  // The frames of the selected layer as a numbered sequence beside the chosen name:
  // "name.png" becomes name.0001.png, name.0002.png, ...
  void save_layer() {
    vkr::state& s = c.state;
    const std::size_t i = s.selected_layer_index();
    // An index at or past the layer count means there is no single layer to work on. This is
    // checked before layer_at, and here the user is told, unlike in the copy commands.
    if (i >= s.layer_count()) {
      fail("Select one layer");
      return;
    }
    const track_info& layer = s.layer_at(i);
    std::string path = path_stem(layer.source_file_path()) + ".png";
    if (!c.dialogs.save_picture(path, text_of("save_layer_as_title"))) return;
    std::string directory, stem, extension;
    // The name from the dialog is split once and serves as a pattern for the frames. Its extension
    // goes to every file, and the chosen name itself, without a number, is not written.
    path_split(path, directory, stem, extension);
    // A source that gives a frame count of zero or less is still tried as one frame.
    const std::int32_t count = std::max<std::int32_t>(layer.source_frame_count, 1);
    for (std::int32_t f = 0; f < count; ++f) {
      img::image picture;
      std::string why;
      // The first frame that cannot be read or written ends the command with one message. Files
      // written before it stay on disk.
      if (!layer_source_frame(layer, f, picture, why)) {
        fail("\"" + layer.source_file_path() + "\": " + why);
        return;
      }
      char number[16];
      // Frames count from 0 but files from 1, so f = 0 gives ".0001". The width is a minimum:
      // frame 12345 gives ".12345". The longest possible number still fits in the 16 characters
      // with its dot and terminator.
      std::snprintf(number, sizeof number, ".%04d", f + 1);
      const std::string target = directory + stem + number + extension;
      if (!write_picture_file(picture, target, why)) {
        fail("\"" + target + "\": " + why);
        return;
      }
    }
  }

  // Each frame of the work area composed inside the mask, numbered by its frame number on
  // the timeline: "name.png" becomes name.1001.png, name.1002.png, ...
  void save_mask_sequence() {
    vkr::state& s = c.state;
    // The range excludes its end: with first 10 and end 13, frames 10, 11 and 12 are written.
    const std::int32_t first = s.work_area_in(), end = s.work_area_out();
    img::image picture;
    std::string why;
    // Asked before the dialog: a mask that cannot be composed is told at once.
    if (!c.window.mask_picture_at(first, picture, why)) {
      fail(why.empty() ? "There is no picture to save" : why);
      return;
    }
    std::string path = proposed_name(picture_kind::mask, ".png");
    if (!c.dialogs.save_picture(path, text_of("save_mask_as_sequence"))) return;
    std::string directory, stem, extension;
    path_split(path, directory, stem, extension);
    for (std::int32_t f = first; f < end; ++f) {
      // The first frame was already composed for the check before the dialog, and its picture is
      // still in the variable, so composing starts again with the second frame.
      if (f != first && !c.window.mask_picture_at(f, picture, why)) {
        fail(why.empty() ? "There is no picture to save" : why);
        return;
      }
      char number[16];
      // The timeline index is shifted by the composition's frame base: with a base of 1001, index
      // 24 is written as ".1025". In save_layer the numbers start at 1 instead.
      std::snprintf(number, sizeof number, ".%04d", s.frame_base() + f);
      const std::string target = directory + stem + number + extension;
      if (!write_picture_file(picture, target, why)) {
        fail("\"" + target + "\": " + why);
        return;
      }
    }
  }

  // Writes the picture to the temporary folder and starts the mail program with that file
  // attached. Unlike copy_picture, it leaves the file there, because the mail program has to read
  // it.
  void mail_picture(picture_kind kind, const char* extension) {
    img::image picture;
    if (!take(kind, picture)) return;
    std::error_code ignored;
    // The error is not looked at here, since a folder that cannot be created makes the write below
    // fail, and that is reported with the path. A folder that exists already is no error.
    std::filesystem::create_directories(c.temporary_folder, ignored);
    // The folder and the name are joined as they are, so temporary_folder must end in a slash.
    // copy_picture relies on this too.
    const std::string path = c.temporary_folder + proposed_name(kind, extension);
    std::string why;
    if (!write_picture_file(picture, path, why)) {
      fail("\"" + path + "\": " + why);
      return;
    }
    // An argument vector: the file name never passes through a shell.
    const int error = run("xdg-email", {"--attach", path});
    if (error != 0)
      fail(std::string("The mail program cannot be started: ") + std::strerror(error));
  }

  // ---- the clipboard

  // A command text that adds the layer again when it is pasted.
  void copy_layer() {
    const std::size_t i = c.state.selected_layer_index();
    // Without a single selected layer the command ends quietly and the clipboard keeps its
    // contents. The two copy methods below do the same.
    if (i >= c.state.layer_count()) return;
    const std::string file = c.state.layer_at(i).source_file_path();
    // The text holds the option and the source file path. A layer without a path leaves the
    // clipboard alone, because the option by itself would name nothing to add.
    if (!file.empty()) platform::set_clipboard_text(join_command_line({"--vkrcmd", file}));
  }

  void copy_read_node() {
    const std::size_t i = c.state.selected_layer_index();
    if (i >= c.state.layer_count()) return;
    const std::string text = read_node_text(c.state.layer_at(i));
    if (!text.empty()) platform::set_clipboard_text(text);
  }

  void copy_color_correction() {
    const std::size_t i = c.state.selected_layer_index();
    if (i >= c.state.layer_count()) return;
    platform::set_clipboard_text(color_correction_text(c.state.layer_at(i)));
  }

  // The picture as PNG, which every program that pastes pictures takes.
  void copy_picture(picture_kind kind) {
    img::image picture;
    if (!take(kind, picture)) return;
    std::error_code error;
    std::filesystem::create_directories(c.temporary_folder, error);
    // The process number keeps two running programs that share the temporary folder from writing
    // to the same file.
    const std::string path =
        c.temporary_folder + "clipboard-" + std::to_string(::getpid()) + ".png";
    std::string why;
    if (!write_picture_file(picture, path, why)) {
      fail("\"" + path + "\": " + why);
      return;
    }
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file byte by byte; the empty braces stand for the end-of-stream iterator.
    std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::filesystem::remove(path, error);
    if (!platform::set_clipboard_data("image/png", std::move(png)))
      fail("The picture cannot be put on the clipboard");
  }

  // Needs no application object, so it can be given to set_enabled as a plain function. The tests
  // run in order and stop at the first failure, so text is fetched just when the clipboard has
  // some, and it must also look like a command text.
  static bool clipboard_has_command_text() {
    std::string text;
    return platform::clipboard_has_text() && platform::get_clipboard_text(text) &&
           has_command_text(text);
  }
};

}  // namespace

void register_application_commands(command_registry& commands, application_context& context) {
  // Lives as long as the registry's entries that hold it.
  const auto app = std::make_shared<application>(context);
  // Used as the enabled test of the commands that need a file on disk for the selected layer's
  // current frame.
  const auto frame_exists = [app] { return !selected_frame_path(app->c.state).empty(); };
  // Looks the path up again when the command runs, since the selection may have changed after the
  // enabled test. Three command names share this one action.
  const auto locate = [app] {
    const std::string file = selected_frame_path(app->c.state);
    if (!file.empty() && !app->c.dialogs.show_in_folder(file))
      app->fail("\"" + file + "\": The file manager cannot be opened");
  };

  commands
      .register_command("locate_in_explorer", locate,
                        "Open Explorer/Finder on the current frame of the selected layer")
      .set_enabled(frame_exists);
  commands.register_command("reveal_in_finder", locate, "An alias for --locate_in_explorer")
      .set_enabled(frame_exists);
  commands.register_command("open_containing_folder", locate, "An alias for --locate_in_explorer")
      .set_enabled(frame_exists);
  commands
      .register_command(
          "open_with",
          [app] {
            const std::string file = selected_frame_path(app->c.state);
            if (!file.empty()) app->c.dialogs.open_with(file);
          },
          "Show the Open With... dialog for the current frame of the selected layer")
      .set_enabled(frame_exists);
  // Enabled for a selection of any size but zero, because replace_with also handles several
  // layers; requiring a single one would shut off its folder branch.
  commands
      .register_command(
          "layer_replace_with", [app] { app->replace_with(); },
          "Open the Replace With... dialog and replace the current layer")
      .set_enabled([app] { return app->c.state.selection_size() != 0; });
  // The leading colons name the global function. It needs nothing from the shared object, so the
  // action captures nothing.
  commands.register_command(
      "cache_clear", [] { ::cache_clear(); }, "Clear all cache");
  commands
      .register_command(
          "clipboard_paste", [app] { app->c.processor.paste_any(); },
          "Paste the contents of the clipboard as a new layer")
      .set_enabled([] {
        // Any one of the three forms is enough here, whereas the narrower paste commands below
        // test just the form they take.
        return application::clipboard_has_command_text() || platform::clipboard_has_files() ||
               platform::clipboard_has_image();
      });
  commands
      .register_command(
          "clipboard_paste_vkrcmd", [app] { app->c.processor.paste_command_text(); },
          "Paste the contents of the clipboard, which should be text in .vkrcmd format,\n"
          "  as a new layer")
      .set_enabled(&application::clipboard_has_command_text);
  commands
      .register_command(
          "clipboard_paste_frame", [app] { app->c.processor.paste_files(true); },
          "Paste the contents of the clipboard as a new single frame layer")
      .set_enabled([] { return platform::clipboard_has_files(); });
  commands
      .register_command(
          "clipboard_paste_image", [app] { app->c.processor.paste_image(); },
          "Paste the image on the clipboard as a new clipboard layer,\n  ignoring other formats")
      .set_enabled([] { return platform::clipboard_has_image(); });
  commands.register_command(
      "add_layer", [app] { app->add_layer(); }, "Open the Add Layer dialog");
  commands.register_command(
      "open_composition", [app] { app->open_composition(); }, "Open the Open Composition dialog");
  commands.register_command(
      "new_composition", [app] { app->c.compositions.discard_composition(true); },
      "Discards the current composition");
  commands.register_command(
      "cache_stop_preload", [] { ::preload_clear_queue(); }, "Stops preloading a layer");
  commands.register_argument_command(
      "transient",
      [app](const std::string& argument) {
        // Exactly "0" or "1" is accepted. Other text, such as "01" or "true", returns false and
        // leaves the window's mode unchanged.
        if (argument != "0" && argument != "1") return false;
        app->c.window.set_transient(argument == "1");
        return true;
      },
      "When 1, start in transient mode, that is, do not save settings on exit", "{0,1}");

  // The File and Edit menus' commands of the application.
  const auto has_layers = [app] { return app->c.state.layer_count() > 0; };
  // Guards the commands that work on one particular layer, such as those that go through
  // selected_layer_index(). Those for the viewer or the mask use has_layers, since they need some
  // layer but no selection.
  const auto one_selected = [app] { return app->c.state.has_single_selection(); };
  commands.register_command(
      "save_composition", [app] { app->save_composition(); },
      "Save the composition to its file, asking for one when it has none");
  commands.register_command(
      "save_composition_as", [app] { app->save_composition_as(true); },
      "Save the composition to a new file, which becomes its file");
  commands.register_command(
      "export_composition_as", [app] { app->save_composition_as(false); },
      "Save a copy of the composition; the composition keeps its file");
  commands.register_command(
      "execute_cmdfile", [app] { app->execute_command_file(); }, "Run a .vkrcmd command file");
  commands
      .register_command(
          "save_screen_as",
          [app] { app->save_picture(picture_kind::screen, "save_screen_as_title"); },
          "Save the viewer as shown to an image file")
      .set_enabled(has_layers);
  commands
      .register_command(
          "save_frame_as", [app] { app->save_picture(picture_kind::frame, "save_frame_as_title"); },
          "Save the current frame of the selected layer to an image file")
      .set_enabled(one_selected);
  commands
      .register_command(
          "save_mask_as_image",
          [app] { app->save_picture(picture_kind::mask, "save_mask_as_image_title"); },
          "Save the composed frame inside the mask to an image file")
      .set_enabled(has_layers);
  commands
      .register_command(
          "save_mask_as_sequence", [app] { app->save_mask_sequence(); },
          "Save each frame of the work area composed inside the mask as a numbered image "
          "sequence")
      .set_enabled(has_layers);
  commands
      .register_command(
          "save_layer_as", [app] { app->save_layer(); },
          "Save every frame of the selected layer as a numbered image sequence")
      .set_enabled(one_selected);
  // One row for each mail command. The extension is what tells JPEG from PNG: it ends the proposed
  // name, and write_picture_file is given no other word about the format.
  const struct {
    const char* name;
    picture_kind kind;
    const char* extension;
    const char* help;
  } mails[] = {
      {"mail_screen_as_jpeg", picture_kind::screen, ".jpg", "Mail the viewer as shown, as JPEG"},
      {"mail_screen_as_png", picture_kind::screen, ".png", "Mail the viewer as shown, as PNG"},
      {"mail_mask_as_jpeg", picture_kind::mask, ".jpg", "Mail the frame inside the mask, as JPEG"},
      {"mail_mask_as_png", picture_kind::mask, ".png", "Mail the frame inside the mask, as PNG"},
      {"mail_frame_as_jpeg", picture_kind::frame, ".jpg",
       "Mail the current frame of the selected layer, as JPEG"},
      {"mail_frame_as_png", picture_kind::frame, ".png",
       "Mail the current frame of the selected layer, as PNG"},
  };
  // The kind and extension are copied into the action because the table is gone once this function
  // returns; the extension points at a string literal, which lasts as long as the program. Both
  // enabled tests are wrapped in std::function because two lambdas have different types and the
  // conditional needs a common one.
  for (const auto& m : mails)
    commands
        .register_command(
            m.name, [app, kind = m.kind, ext = m.extension] { app->mail_picture(kind, ext); },
            m.help)
        .set_enabled(m.kind == picture_kind::frame ? std::function<bool()>(one_selected)
                                                   : std::function<bool()>(has_layers));
  commands
      .register_command(
          "clipboard_copy_layer", [app] { app->copy_layer(); },
          "Copy the selected layer as command text, which pastes as the layer again")
      .set_enabled(one_selected);
  commands
      .register_command(
          "clipboard_copy_frame", [app] { app->copy_picture(picture_kind::frame); },
          "Copy the current frame of the selected layer as a picture")
      .set_enabled(one_selected);
  commands
      .register_command(
          "clipboard_copy_cc", [app] { app->copy_color_correction(); },
          "Copy the colour correction of the selected layer as text")
      .set_enabled(one_selected);
  commands
      .register_command(
          "clipboard_copy_layer_as_nk", [app] { app->copy_read_node(); },
          "Copy the selected layer as a Read node of a compositing script")
      .set_enabled(one_selected);
  commands
      .register_command(
          "clipboard_copy_screen", [app] { app->copy_picture(picture_kind::screen); },
          "Copy the viewer as shown as a picture")
      .set_enabled(has_layers);
  commands
      .register_command(
          "clipboard_copy_mask", [app] { app->copy_picture(picture_kind::mask); },
          "Copy the composed frame inside the mask as a picture")
      .set_enabled(has_layers);
}

}  // namespace vkr::app
