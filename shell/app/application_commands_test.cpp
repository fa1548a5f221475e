// The composition glue and the application commands over a real state and real files,
// with the dialogs, the window and the mail program replaced by recording fakes.
#include "shell/app/application_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "color/display_transfer.h"
#include "formats/format.h"
#include "foundation/float_image.h"
#include "foundation/path.h"
#include "layers/track_info.h"
#include "platform/clipboard.h"
#include "shell/app/composition_glue.h"
#include "shell/app/frame_pictures.h"
#include "shell/app/pixel_info.h"
#include "state/open_media.h"

namespace vkr::app {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary so that two files can be compared byte for byte. A file that cannot be
// opened gives an empty string, so two missing files would compare equal; a test that relies on a
// comparison should first know that one side exists or is not empty.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The clipboard's PNG decoder for the tests: the bytes read back by the image readers.
bool decode_png_through_a_file(const std::vector<std::uint8_t>& png,
                               platform::clipboard_picture& out) {
  // The process number in the name keeps test programs that run at the same time from overwriting
  // each other's picture.
  const std::string file =
      fs::temp_directory_path() / ("vkr_clip_" + std::to_string(::getpid()) + ".png");
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before the reader opens it. A named stream would still be open at the
  // import below and could hold part of the data in its buffer.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  img::image read;
  img::import_image(read, file.c_str());
  fs::remove(file);
  out = {};
  out.width = read.width;
  out.height = read.height;
  // Three channels whatever the PNG held: alpha is dropped here, so tests that paste can compare
  // colour alone. The planes keep the order of the image readers, blue, green, red, which is why
  // red is looked for in planes[2].
  out.channels = 3;
  for (int c = 0; c < 3; ++c) out.planes[c].assign(read.planes[c].begin(), read.planes[c].end());
  return true;
}

// Layers of kept compositions open nothing again: their files are the test's.
struct no_sources : layer_sources {
  void reopen(track_info&) const override {}
  void restore_shared_memory(track_info&, const std::vector<std::uint8_t>&) const override {}
};

// Keeps the composition's name in a plain string. Tests also write path directly to pretend that a
// composition already has a file, which goes round the setter and needs no such file on disk.
struct title_host : composition_host {
  std::string path;
  std::vector<std::string> titles;
  const std::string& composition_path() const override { return path; }
  void set_composition_path(std::string p) override {
    path = std::move(p);
    titles.push_back(path);
  }
};

// Frames come from the real selected_layer_frame, so their pixels and its refusals are the
// program's own. The screen is a fixed green 6 x 4 picture and the mask is whatever the test put
// in mask. transient starts at -1, which neither value of the argument gives, so a command that
// never reached the window can be told from one that set 0.
struct fake_window : application_window {
  vkr::state* s = nullptr;
  std::vector<std::string> failures;
  int transient = -1;
  bool picture(picture_kind kind, img::image& out, std::string& why) override {
    if (kind == picture_kind::frame) return selected_layer_frame(*s, out, why);
    // Goes through mask_picture_at so that the single picture and the sequence use the same mask
    // function and leave their times in the same record.
    if (kind == picture_kind::mask) return mask_picture_at(s->display_frame(), out, why);
    out.create("BGR", 8, 6, 4);
    out.fill_bgra(0, 255, 0, 255);
    return true;
  }
  // The composition inside the mask: empty, none.
  std::function<bool(double, img::image&, std::string&)> mask;
  // Times in the order they were asked for, including those that then failed. Clear it before a
  // command whose times are compared, since earlier mask commands of the test are in it too.
  std::vector<double> mask_times;
  bool mask_picture_at(double t, img::image& out, std::string& why) override {
    mask_times.push_back(t);
    if (mask) return mask(t, out, why);
    why = "No mask";
    return false;
  }
  void report_failure(const std::string& message) override { failures.push_back(message); }
  void set_transient(bool t) override { transient = t; }
};

// Each dialog answers with the next answer the test queued for it, or cancels.
struct fake_dialogs : application_dialogs {
  std::vector<std::string> asked;  // kind and the path it was shown
  std::vector<std::string> answers;
  std::vector<platform::add_options> options_seen;
  // What the user ticks in the next add or replace dialog.
  bool tick_single = false;

  // The request is recorded with the path as proposed, before the answer overwrites it; that is
  // how tests see what a command suggested. Answers are taken from the front, one per dialog, and
  // an empty queue leaves path alone and returns false like a cancelled dialog. An answer left
  // unused goes to the next dialog, of whatever kind.
  bool answer(const std::string& kind, std::string& path) {
    asked.push_back(kind + " " + path);
    if (answers.empty()) return false;
    path = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  bool open_media(std::string& path, const std::string& title,
                  platform::add_options* options) override {
    // Copied before the tick below, so options_seen holds the boxes as the command offered them
    // and not as the user left them. A dialog called without options is recorded as the default
    // ones, which keeps one entry per call.
    options_seen.push_back(options ? *options : platform::add_options{});
    const bool chosen = answer("media " + title, path);
    if (chosen && options && tick_single) options->single_image.checked = true;
    return chosen;
  }
  bool open_composition(std::string& path) override { return answer("open", path); }
  bool save_composition(std::string& path, const std::string& title) override {
    return answer("save " + title, path);
  }
  bool open_command_file(std::string& path) override { return answer("cmdfile", path); }
  bool save_picture(std::string& path, const std::string& title) override {
    return answer("picture " + title, path);
  }
  bool browse_for_folder(const std::string& title, std::string& path) override {
    return answer("folder " + title, path);
  }
  bool open_with(const std::string& path) override {
    // Nothing is chosen in this dialog or the next, so they record the path and leave the queue of
    // answers alone.
    asked.push_back("open_with " + path);
    return true;
  }
  bool show_in_folder(const std::string& path) override {
    asked.push_back("show " + path);
    return true;
  }
};

// The order of the members matters. The glue holds on to the state, the host, the kept
// compositions and the sources, and the context refers to the glue, the processor, the window and
// the dialogs. Members are destroyed in reverse, so each user goes before what it uses; a new
// member belongs after those it refers to.
struct application_fixture : ::testing::Test {
  fs::path root;
  std::string saved_state_home;
  vkr::state s;
  title_host host;
  no_sources sources;
  std::unique_ptr<unsaved_compositions> unsaved;
  std::unique_ptr<composition_glue> glue;
  fake_window window;
  fake_dialogs dialogs;
  struct null_host : application_host {
    vkr::state* s = nullptr;
    void open_composition_file(const std::string&) override {}
    // The one request that is carried out on the state. The others are swallowed, so a test whose
    // command ends in one of them sees no change in the layers.
    void add_file_as_layer(const std::string& path, bool single, bool append, bool other) override {
      vkr::add_file_as_layer(*s, path, single, append, other);
    }
    void open_with_range(const std::string&, const std::string&) override {}
    void open_forced_sequence(const std::string&) override {}
    void replace_layer_file(const std::string&, bool) override {}
    void add_clipboard_layer(const platform::clipboard_picture&) override {}
    bool exit_requested() const override { return false; }
    void bring_to_front() override {}
  } app_host;
  command_registry commands;
  std::unique_ptr<command_processor> processor;
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
  int start_error = 0;
  std::unique_ptr<application_context> context;

  // Runs before each test. The folder is named after the process and the test, and is emptied
  // first in case a stopped run with the same process number left files there. The subfolders
  // "unsaved" and "tmp" are not made here: the code under test has to create them when it first
  // writes.
  application_fixture() {
    root = fs::temp_directory_path() /
           ("vkr_application_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "state");
    // The recent list goes to the test's folder.
    if (const char* v = std::getenv("XDG_STATE_HOME")) saved_state_home = v;
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    // Folder names are handed over with a trailing "/", as the context asks for its temporary
    // folder, because file names are appended to them as text.
    unsaved = std::make_unique<unsaved_compositions>((root / "unsaved").string() + "/");
    glue = std::make_unique<composition_glue>(s, host, *unsaved, sources);
    window.s = &s;
    app_host.s = &s;
    // The processor takes the registry while it is still empty. It has to exist before the
    // context, which refers to it, and the context before the registration, which takes the
    // context; this order cannot be turned round.
    processor = std::make_unique<command_processor>(app_host, commands);
    context = std::make_unique<application_context>(application_context{
        s, *glue, *processor, window, dialogs, (root / "tmp").string() + "/",
        [this](const std::string& program, const std::vector<std::string>& args) {
          // Records the program and its arguments even when an error is returned, so a failed
          // start adds an entry to started as well.
          started.push_back({program, args});
          return start_error;
        }});
    register_application_commands(commands, *context);
    platform::install_clipboard(nullptr);
  }
  ~application_fixture() override {
    // An empty string stands for a variable that was not set, so it is removed rather than set to
    // nothing; otherwise later tests in the same process would run with a changed environment.
    if (saved_state_home.empty())
      ::unsetenv("XDG_STATE_HOME");
    else
      ::setenv("XDG_STATE_HOME", saved_state_home.c_str(), 1);
    platform::install_clipboard(nullptr);
    fs::remove_all(root);
  }

  // A small PNG of one colour.
  std::string picture_file(const std::string& name, int width = 8, int height = 5) {
    fs::create_directories(root / "shots");
    img::image picture("BGR", 8, width, height);
    // Blue 10, green 20, red 200: three different values, so that planes in the wrong order show
    // up. The default size of 8 x 5 does the same for width and height exchanged.
    picture.fill_bgra(10, 20, 200, 255);
    const std::string path = (root / "shots" / name).string();
    img::export_image(picture, path.c_str());
    return path;
  }
  void add_layer_file(const std::string& path) {
    // The first flag takes the file as a single image, so numbered neighbours are not gathered
    // into a sequence. Without the append flag the new layer goes in at index 0 and pushes the
    // others down, so selecting layer 0 selects the one just added.
    vkr::add_file_as_layer(s, path, true, false, false);
    ASSERT_GT(s.layer_count(), 0u);
    s.select_layer(0);
  }
  // Asserts that the registry accepted the command, not that the command did its work. A cancelled
  // dialog or a reported failure passes here too, so tests look at window.failures, the files or
  // the state for the outcome.
  void run(const std::string& name) { ASSERT_TRUE(commands.execute_command(name)) << name; }
};

TEST_F(application_fixture, a_discarded_composition_is_kept_and_comes_back_unnamed) {
  add_layer_file(picture_file("a.png"));
  add_layer_file(picture_file("b.png"));
  // No such file exists. Only the last part of the name matters here, since the kept copy is
  // listed under it.
  host.path = "/projects/shot.vkrcomp";
  run("new_composition");
  EXPECT_EQ(s.layer_count(), 0u);
  EXPECT_EQ(host.path, "");
  ASSERT_EQ(unsaved->entries().size(), 1u);
  EXPECT_EQ(unsaved->entries()[0].name, "shot.vkrcomp");
  // Taken out now because the list puts the newest entry first: after the next discard this one is
  // no longer at index 0.
  const std::string copy = unsaved->entries()[0].path;
  ASSERT_TRUE(fs::exists(copy));

  // An empty composition is not kept; an unnamed one is kept as "unnamed.vkrcomp".
  run("new_composition");
  // Still one entry: the composition left by the first command has no layers, and discarding it
  // adds nothing.
  EXPECT_EQ(unsaved->entries().size(), 1u);
  add_layer_file(picture_file("c.png"));
  glue->discard_composition(true);
  ASSERT_EQ(unsaved->entries().size(), 2u);
  EXPECT_EQ(unsaved->entries()[0].name, "unnamed.vkrcomp");

  // Reopening gives the layers back, unnamed, and the copy leaves the list.
  ASSERT_TRUE(glue->open_unsaved_composition(copy));
  // The order of the layers survives as well: b.png was added last and so lies on top, at index 0.
  ASSERT_EQ(s.layer_count(), 2u);
  EXPECT_EQ(path_filename(s.layer_at(0).source_file_path()), "b.png");
  EXPECT_EQ(path_filename(s.layer_at(1).source_file_path()), "a.png");
  EXPECT_EQ(host.path, "");
  EXPECT_FALSE(fs::exists(copy));
  ASSERT_EQ(unsaved->entries().size(), 1u);

  // A later run lists what this one left.
  unsaved_compositions next((root / "unsaved").string() + "/");
  // A second object on the same folder plays the next run. It has nothing but the files to go by,
  // so a matching name and path prove that both can be recovered from what is on disk.
  next.adopt_existing();
  ASSERT_EQ(next.entries().size(), 1u);
  EXPECT_EQ(next.entries()[0].name, "unnamed.vkrcomp");
  EXPECT_EQ(next.entries()[0].path, unsaved->entries()[0].path);
}

TEST_F(application_fixture, a_composition_that_fails_to_open_leaves_an_empty_unnamed_one) {
  add_layer_file(picture_file("a.png"));
  host.path = "/projects/old.vkrcomp";
  const std::string broken = (root / "broken.vkrcomp").string();
  std::ofstream(broken) << "not a composition";
  // The first round discards the old composition and keeps a copy of it. The second starts from
  // the empty one the first left behind, which is not kept, so one entry is expected after both
  // rounds. The two files fail differently: one is there with the wrong content, the other is
  // absent.
  for (const std::string& path : {broken, (root / "missing.vkrcomp").string()}) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(glue->open_composition_file(path));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The message has to name the file, or a user who opened several could not tell which one
    // failed.
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_EQ(s.layer_count(), 0u);
    EXPECT_EQ(host.path, "");
  }
  // The composition it replaced was kept.
  ASSERT_EQ(unsaved->entries().size(), 1u);
  EXPECT_EQ(unsaved->entries()[0].name, "old.vkrcomp");
}

TEST_F(application_fixture, save_asks_for_a_file_once_and_export_keeps_the_name) {
  add_layer_file(picture_file("a.png"));
  const std::string first = (root / "first.vkrcomp").string();
  dialogs.answers = {first};
  run("save_composition");
  ASSERT_EQ(dialogs.asked.size(), 1u);
  // The trailing space is the separator that answer() puts before an empty path: an unnamed
  // composition proposes no file.
  EXPECT_EQ(dialogs.asked[0], "save save_composition_as_title ");
  EXPECT_EQ(host.path, first);
  const std::string one_layer = bytes_of(first);
  EXPECT_FALSE(one_layer.empty());

  add_layer_file(picture_file("b.png"));
  run("save_composition");  // no dialog: the composition has its file
  EXPECT_EQ(dialogs.asked.size(), 1u);
  // The second layer has to be in the file now. Equal bytes would mean that the command returned
  // without writing.
  EXPECT_NE(bytes_of(first), one_layer);

  const std::string copy = (root / "copy.vkrcomp").string();
  dialogs.answers = {copy};
  run("export_composition_as");
  EXPECT_EQ(dialogs.asked.back(), "save export_composition_as_title " + first);
  // Identical bytes also show that a composition file does not depend on the name it is saved
  // under.
  EXPECT_EQ(bytes_of(copy), bytes_of(first));
  EXPECT_EQ(host.path, first);

  const std::string renamed = (root / "renamed.vkrcomp").string();
  dialogs.answers = {renamed};
  run("save_composition_as");
  EXPECT_EQ(host.path, renamed);
  EXPECT_TRUE(fs::exists(renamed));

  // Cancelled dialogs change nothing.
  run("save_composition_as");
  run("open_composition");
  EXPECT_EQ(host.path, renamed);
  EXPECT_EQ(s.layer_count(), 2u);
  EXPECT_TRUE(window.failures.empty());

  // Opening through the dialog.
  dialogs.answers = {copy};
  run("open_composition");
  EXPECT_EQ(host.path, copy);
  EXPECT_EQ(s.layer_count(), 2u);

  // What its file holds is not kept when discarded; a composition changed since is.
  const std::size_t kept = unsaved->entries().size();
  run("new_composition");
  EXPECT_EQ(unsaved->entries().size(), kept);
  ASSERT_TRUE(glue->open_composition_file(copy));
  // Replaces the two layers with a different one, so the state no longer matches copy.vkrcomp.
  // Discarding it would lose work, and it is therefore kept under the file's name.
  s.layer_select_all();
  s.layer_delete_selected();
  add_layer_file(picture_file("c.png"));
  run("new_composition");
  ASSERT_EQ(unsaved->entries().size(), kept + 1);
  EXPECT_EQ(unsaved->entries()[0].name, "copy.vkrcomp");
}

TEST_F(application_fixture, a_failed_save_reports_and_leaves_the_old_file_whole) {
  add_layer_file(picture_file("a.png"));
  const std::string target = (root / "kept.vkrcomp").string();
  // With true the composition also takes the file as its own, so the plain save_composition
  // further down writes to target without asking.
  ASSERT_TRUE(glue->save_composition_to(target, true));
  const std::string before = bytes_of(target);
  add_layer_file(picture_file("b.png"));

  // A folder that is not there.
  const std::string nowhere = (root / "no_folder" / "x.vkrcomp").string();
  dialogs.answers = {nowhere};
  ::testing::internal::CaptureStderr();
  run("save_composition_as");
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(window.failures.size(), 1u);
  EXPECT_NE(window.failures[0].find(nowhere), std::string::npos);
  // The name changes only once the file is written. If the failed name had been taken, the next
  // save would go to a folder that does not exist.
  EXPECT_EQ(host.path, target);
  EXPECT_FALSE(fs::exists(nowhere));

  // A disk that fills up while the file is written.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Passing the size limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that the program can report.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Half the size of the one-layer file. The two-layer composition needs more than that, so the
  // write fails part of the way through and not at its first byte. Writing straight into target
  // would leave it cut short.
  small.rlim_cur = before.size() / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ::testing::internal::CaptureStderr();
  run("save_composition");
  ::testing::internal::GetCapturedStderr();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_EQ(window.failures.size(), 2u);
  EXPECT_EQ(bytes_of(target), before);

  // A folder the user may not write (root may write anywhere).
  if (::geteuid() != 0) {
    // The folder may be read and entered but takes no new entries, while target itself stays
    // writable. That the save fails here shows that the new content is first written to a file
    // beside the old one and put in its place afterwards.
    fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
    ::testing::internal::CaptureStderr();
    run("save_composition");
    ::testing::internal::GetCapturedStderr();
    // Given back before the checks, since the destructor has to delete the files in this folder.
    fs::permissions(root, fs::perms::owner_all);
    EXPECT_EQ(window.failures.size(), 3u);
    EXPECT_EQ(bytes_of(target), before);
  }
  // Nothing is left beside it.
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_EQ(e.path().string().find(".vkrcomp."), std::string::npos) << e.path();
}

TEST_F(application_fixture, the_add_dialog_remembers_its_boxes_and_replace_asks_by_selection) {
  const std::string a = picture_file("a.png"), b = picture_file("b.png");
  dialogs.answers = {a};
  dialogs.tick_single = true;
  run("add_layer");
  ASSERT_EQ(s.layer_count(), 1u);
  EXPECT_EQ(s.layer_at(0).kind, track_info::st_image);
  // From here the fake leaves the boxes as they are offered, so the tick seen in the second dialog
  // can come only from what the program remembered of the first.
  dialogs.tick_single = false;
  dialogs.answers = {b};
  run("add_layer");
  ASSERT_EQ(dialogs.options_seen.size(), 2u);
  EXPECT_FALSE(dialogs.options_seen[0].single_image.checked);
  EXPECT_TRUE(dialogs.options_seen[0].single_image.enabled);
  EXPECT_TRUE(dialogs.options_seen[0].append_at_end.enabled);
  EXPECT_TRUE(dialogs.options_seen[0].other_stereo_view.enabled);
  EXPECT_TRUE(dialogs.options_seen[1].single_image.checked);  // kept from the first use
  ASSERT_EQ(s.layer_count(), 2u);

  // None selected: nothing, and the command shows disabled.
  dialogs.asked.clear();
  s.layer_select_none();
  EXPECT_FALSE(commands.is_command_enabled("layer_replace_with"));
  // A command that shows as disabled can still be run by name and is accepted; it has to check the
  // selection itself and do nothing.
  run("layer_replace_with");
  EXPECT_TRUE(dialogs.asked.empty());
  // One: a file, starting at the layer's own; only the single-image box.
  s.select_layer(1);
  const std::string layer_file = s.layer_at(1).source_file_path();
  run("layer_replace_with");
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0], "media layer_replace_with_title " + layer_file);
  EXPECT_EQ(dialogs.options_seen.back(),
            (platform::add_options{{true, false}, {false, false}, {false, false}}));
  // Several: a folder.
  s.layer_select_all();
  run("layer_replace_with");
  EXPECT_EQ(dialogs.asked.back(), "folder selection_replace_with_title ");
}

TEST_F(application_fixture, frames_are_saved_and_mailed_as_picture_files) {
  // The layer's 8 x 5 differs from the 6 x 4 of the screen picture, so the sizes read back tell
  // which picture was written.
  add_layer_file(picture_file("plate.png", 8, 5));
  ASSERT_TRUE(commands.is_command_enabled("save_frame_as"));
  const std::string out = (root / "saved.png").string();
  dialogs.answers = {out};
  run("save_frame_as");
  EXPECT_EQ(dialogs.asked.back(), "picture save_frame_as_title plate.png");
  img::image read;
  img::import_image(read, out.c_str());
  EXPECT_EQ(read.width, 8);
  EXPECT_EQ(read.height, 5);

  // Into a folder that is not there, and in a format nothing writes: reported.
  dialogs.answers = {(root / "none" / "x.png").string(), (root / "x.unknown").string()};
  run("save_frame_as");
  run("save_frame_as");
  ASSERT_EQ(window.failures.size(), 2u);
  EXPECT_FALSE(fs::exists(root / "x.unknown"));

  // The screen as shown, and the mask the window cannot give yet.
  dialogs.answers = {(root / "screen.png").string()};
  run("save_screen_as");
  EXPECT_TRUE(fs::exists(root / "screen.png"));
  run("save_mask_as_image");
  // No answer is queued, and a cancelled dialog reports nothing. The reason arrives all the same,
  // so the picture is asked for before the user is asked for a file.
  EXPECT_EQ(window.failures.back(), "No mask");

  run("mail_frame_as_jpeg");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, "xdg-email");
  ASSERT_EQ(started[0].second.size(), 2u);
  EXPECT_EQ(started[0].second[0], "--attach");
  const std::string mailed = started[0].second[1];
  // The layer's name with the extension of the format: plate.png becomes plate.jpg. The command
  // makes the folder itself and leaves the file there, because the mail program may read it after
  // the command has returned.
  EXPECT_EQ(mailed, (root / "tmp" / "plate.jpg").string());
  img::import_image(read, mailed.c_str());
  EXPECT_EQ(read.width, 8);

  const std::size_t failures = window.failures.size();
  // The picture is written as before but the mail program cannot be started; the user is told of
  // the missing program and not of a picture that failed.
  start_error = ENOENT;
  run("mail_screen_as_png");
  ASSERT_EQ(window.failures.size(), failures + 1);
  EXPECT_NE(window.failures.back().find("mail program"), std::string::npos);

  // Without one selected layer there is no frame.
  s.layer_select_none();
  EXPECT_FALSE(commands.is_command_enabled("save_frame_as"));
  run("mail_frame_as_png");
  EXPECT_EQ(window.failures.back(), "Select one layer");
}

// Frames of more than 8 bits: a half-float EXR pair with alpha and a 10-bit DPX pair,
// each under a colour correction of the layer. Whatever command writes them, the picture
// is the layer's frame as the viewer converts it for display.
TEST_F(application_fixture, wide_frames_are_written_as_the_viewer_shows_the_layer) {
  // An odd width that is no multiple of 4 or 8, so that mistakes with row padding or with the rest
  // of a row handled in blocks shift the pixels and are noticed.
  constexpr int width = 37, height = 5;
  for (const char* extension : {"exr", "dpx"}) {
    SCOPED_TRACE(extension);
    s.layer_delete_all();
    const fs::path folder = root / extension;
    fs::create_directories(folder);
    std::vector<std::string> frames;
    for (int f = 0; f < 2; ++f) {
      img::float_image picture;
      picture.create(width, height, extension == std::string("exr"));
      // Each plane steps through the 41 values from 0 to 40/32 = 1.25 at its own pace, so some lie
      // above 1. Plane 2 of frame 1 at pixel 10 gives (10 * 5 + 7) % 41 = 16, which is 0.5. Planes
      // or frames taken for one another therefore differ.
      for (int p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < picture.planes[p].size(); ++i)
          picture.planes[p][i] = static_cast<float>((i * (p + 3) + 7 * f) % 41) / 32.0f;
      frames.push_back((folder / ("shot." + std::to_string(1001 + f) + "." + extension)).string());
      img::find_format(nullptr, extension)->write_float(picture, frames.back().c_str(), {});
    }
    // Not a single image this time: naming the first file gathers both into one layer.
    vkr::add_file_as_layer(s, frames[0], false, false, false);
    ASSERT_EQ(s.layer_count(), 1u);
    s.select_layer(0);
    track_info& layer = s.layer_at(0);
    ASSERT_EQ(layer.source_frame_count, 2);
    // Green gamma and red gain away from their neutral 100. A writer that left out the layer's
    // correction, or applied it to the wrong channel, would miss the expected picture.
    layer.transfer.set_gamma(1, 140);
    layer.transfer.set_gain(2, 80);
    std::vector<img::image> shown(2);
    for (int f = 0; f < 2; ++f) {
      img::image frame;
      img::import_image(frame, frames[static_cast<std::size_t>(f)].c_str());
      // Guards the point of the test: had the reader already reduced the frame to 8 bits, the
      // conversion of wide frames would not be exercised.
      ASSERT_NE(frame.bits[0], 8);
      img::convert_with_transfer(shown[static_cast<std::size_t>(f)], frame, layer.transfer);
    }
    const bool alpha = shown[0].channels[3] == 'A';
    ASSERT_EQ(alpha, extension == std::string("exr"));
    // The largest difference of a colour (and the alpha) plane from the frame as shown.
    const auto difference = [&](const img::image& written, int f) {
      const img::image& want = shown[static_cast<std::size_t>(f)];
      EXPECT_EQ(written.width, width);
      EXPECT_EQ(written.height, height);
      int worst = 0;
      for (int p = 0; p < (alpha ? 4 : 3); ++p) {
        EXPECT_EQ(written.bits[p], 8) << p;
        // Stops before the loop when the shape is wrong, since indexing by the expected size could
        // run past the planes. 999 is more than two 8-bit values can differ by, so it cannot pass
        // for a small difference.
        if (written.width != width || written.height != height || written.bits[p] != 8) return 999;
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
          worst = std::max(worst, std::abs(written.planes[p][i] - want.planes[p][i]));
      }
      return worst;
    };
    const auto read = [](const std::string& path) {
      img::image picture;
      img::import_image(picture, path.c_str());
      return picture;
    };

    dialogs.answers = {(folder / "frame.png").string()};
    run("save_frame_as");
    // PNG and TIFF lose nothing, so the difference has to be exactly 0; a tolerance would hide a
    // second conversion or a different rounding.
    EXPECT_EQ(difference(read((folder / "frame.png").string()), 0), 0);
    dialogs.answers = {(folder / "copy.tif").string()};
    run("save_layer_as");
    // The written sequence counts from 0001 whatever the numbers of the source, here 1001 and
    // 1002.
    EXPECT_EQ(difference(read((folder / "copy.0001.tif").string()), 0), 0);
    EXPECT_EQ(difference(read((folder / "copy.0002.tif").string()), 1), 0);
    // The loop runs once per format in the same fixture, so the programs started for the previous
    // one have to go before the count below.
    started.clear();
    run("mail_frame_as_png");
    run("mail_frame_as_jpeg");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(difference(read(started[0].second[1]), 0), 0);
    // JPEG keeps no alpha and has its own loss: the frame as shown, through the same
    // writer, gives the same picture.
    const std::string reference = (folder / "reference.jpg").string();
    // Compressing the expected picture with the same writer puts the same loss on both sides. What
    // remains is the difference of the pictures themselves, for which 2 levels are allowed.
    img::export_image(shown[0], reference.c_str());
    const img::image jpeg = read(started[1].second[1]), wanted = read(reference);
    ASSERT_EQ(jpeg.width, width);
    ASSERT_EQ(wanted.width, width);
    int worst = 0;
    for (int p = 0; p < 3; ++p)
      for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        worst = std::max(worst, std::abs(jpeg.planes[p][i] - wanted.planes[p][i]));
    EXPECT_LE(worst, 2);
    platform::install_clipboard_png_decoder(&decode_png_through_a_file);
    run("clipboard_copy_frame");
    platform::clipboard_picture pasted;
    ASSERT_TRUE(platform::get_clipboard_image(pasted));
    ASSERT_EQ(pasted.width, width);
    for (int p = 0; p < 3; ++p)
      EXPECT_TRUE(
          std::equal(pasted.planes[p].begin(), pasted.planes[p].end(), shown[0].planes[p].begin()))
          << p;
    platform::install_clipboard_png_decoder(nullptr);
    EXPECT_TRUE(window.failures.empty()) << window.failures.front();
  }
}

TEST_F(application_fixture, a_layer_saves_as_a_numbered_sequence) {
  for (int f = 1; f <= 3; ++f) picture_file("seq." + std::to_string(1000 + f) + ".png", 4, 3);
  // The second argument after the path is false here, so naming seq.1001.png brings in the three
  // numbered files as one layer.
  vkr::add_file_as_layer(s, (root / "shots" / "seq.1001.png").string(), false, false, false);
  ASSERT_EQ(s.layer_count(), 1u);
  ASSERT_EQ(s.layer_at(0).source_frame_count, 3);
  s.select_layer(0);
  // Made by the test because saving does not create the chosen folder; a missing one is reported
  // as a failure.
  fs::create_directories(root / "out");
  dialogs.answers = {(root / "out" / "copy.png").string()};
  run("save_layer_as");
  EXPECT_TRUE(window.failures.empty()) << window.failures[0];
  for (const char* name : {"copy.0001.png", "copy.0002.png", "copy.0003.png"})
    EXPECT_TRUE(fs::exists(root / "out" / name)) << name;
  EXPECT_FALSE(fs::exists(root / "out" / "copy.0004.png"));

  // As a compositing script's Read node: the frame digits as a pattern, the numbers of
  // the first and last files.
  run("clipboard_copy_layer_as_nk");
  std::string text;
  ASSERT_TRUE(platform::get_clipboard_text(text));
  // The four digits of 1001 turn into %04d, and the first and last numbers are those in the file
  // names, not 1 to 3.
  EXPECT_EQ(text, "Read {\n inputs 0\n file \"" + (root / "shots").string() +
                      "/seq.%04d.png\"\n first 1001\n last 1003\n name Read1\n}\n");
  // A still: frame 1 to 1; quotes and brackets in the name are escaped.
  track_info still;
  still.kind = track_info::st_image;
  still.path = "/p/a \"b\" [c].png";
  still.source_frame_count = 1;
  EXPECT_EQ(read_node_text(still),
            "Read {\n inputs 0\n file \"/p/a \\\"b\\\" \\[c\\].png\"\n first 1\n last 1\n name "
            "Read1\n}\n");
}

TEST_F(application_fixture, copied_layers_paste_back_and_the_frame_file_is_located) {
  // The blank in the name is deliberate: the copied layer travels as command text, and the path
  // has to come back whole.
  const std::string a = picture_file("a b.png");
  add_layer_file(a);
  // The frame goes on the clipboard as PNG, which pastes back as a picture layer.
  platform::install_clipboard_png_decoder(&decode_png_through_a_file);
  run("clipboard_copy_frame");
  platform::clipboard_picture pasted;
  ASSERT_TRUE(platform::get_clipboard_image(pasted));
  EXPECT_EQ(pasted.width, 8);
  EXPECT_EQ(pasted.height, 5);
  EXPECT_EQ(pasted.planes[2][0], 200);  // red
  run("clipboard_copy_mask");           // the window has none: reported, the frame stays
  EXPECT_EQ(window.failures, (std::vector<std::string>{"No mask"}));
  EXPECT_TRUE(platform::clipboard_has_image());
  platform::install_clipboard_png_decoder(nullptr);
  // A picture on the clipboard is not command text, so this paste stays disabled until a layer has
  // been copied.
  EXPECT_FALSE(commands.is_command_enabled("clipboard_paste_vkrcmd"));

  run("clipboard_copy_layer");
  ASSERT_TRUE(commands.is_command_enabled("clipboard_paste_vkrcmd"));
  EXPECT_TRUE(commands.is_command_enabled("clipboard_paste"));
  run("clipboard_paste");
  ASSERT_EQ(s.layer_count(), 2u);
  // The pasted layer lies on top of the one it was copied from, and both name the same file.
  EXPECT_EQ(s.layer_at(0).source_file_path(), a);

  s.select_layer(0);
  run("locate_in_explorer");
  run("open_with");
  EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"show " + a, "open_with " + a}));
  s.layer_select_none();
  EXPECT_FALSE(commands.is_command_enabled("reveal_in_finder"));
}

TEST_F(application_fixture, a_clipboard_picture_becomes_a_still_layer) {
  platform::clipboard_picture picture;
  picture.width = 3;
  picture.height = 2;
  picture.channels = 4;
  // Six values for 3 x 2 pixels, each plane filled with its own value: 0, 40, 80 and 120. The last
  // alpha value checked below is therefore 40 * 3 = 120, which shows that the fourth plane was
  // taken over to its end.
  for (int c = 0; c < 4; ++c) picture.planes[c].assign(6, static_cast<std::uint8_t>(40 * c));
  ASSERT_TRUE(add_picture_layer(s, picture));
  ASSERT_EQ(s.layer_count(), 1u);
  const track_info& layer = s.layer_at(0);
  EXPECT_EQ(layer.kind, track_info::st_clipboard_image);
  ASSERT_TRUE(layer.picture);
  EXPECT_EQ(layer.picture->width, 3);
  EXPECT_EQ(layer.picture->planes[3][5], 120);
  // A picture whose planes do not match its size, or of no size, adds nothing.
  picture.planes[2].resize(5);
  EXPECT_FALSE(add_picture_layer(s, picture));
  picture = {};
  EXPECT_FALSE(add_picture_layer(s, picture));
  EXPECT_EQ(s.layer_count(), 1u);
}

TEST_F(application_fixture, command_files_and_the_transient_argument) {
  const std::string file = (root / "setup.vkrcmd").string();
  // In a command file the argument carries its leading dashes and a line starting with // is
  // skipped; given to the registry directly, as below, the same argument is written without
  // dashes.
  std::ofstream(file) << "// makes the run transient\n--transient=1\n";
  dialogs.answers = {file};
  run("execute_cmdfile");
  EXPECT_EQ(window.transient, 1);
  EXPECT_TRUE(commands.execute_command("transient=0"));
  EXPECT_EQ(window.transient, 0);
  // Values other than 0 and 1 are refused with false, and the window is not called, so the setting
  // made before stays.
  EXPECT_FALSE(commands.execute_command("transient=2"));
  EXPECT_FALSE(commands.execute_command("transient=yes"));
  EXPECT_EQ(window.transient, 0);
}

TEST(find_on_path, takes_the_first_absolute_folder_that_has_the_program) {
  const fs::path root = fs::temp_directory_path() / ("vkr_path_" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const char* d : {"a", "b", "c"}) fs::create_directories(root / d);
  std::ofstream(root / "b" / "tool") << "#!/bin/sh\n";
  fs::permissions(root / "b" / "tool", fs::perms::owner_all);
  std::ofstream(root / "a" / "tool") << "not runnable\n";
  fs::permissions(root / "a" / "tool", fs::perms::owner_read);
  // Folders normally carry the execute permission, so a search that asks only whether the name may
  // be executed would accept this one.
  fs::create_directories(root / "c" / "tool");  // a folder of that name
  const std::string a = (root / "a").string(), b = (root / "b").string(), c = (root / "c").string();
  // Not runnable by anyone, not even root: passed over.
  EXPECT_EQ(find_on_path("tool", a + ":" + b), (root / "b" / "tool").string());
  // The empty entry between the two colons is passed over; by the usual reading of PATH it would
  // mean the current folder.
  EXPECT_EQ(find_on_path("tool", c + "::" + b), (root / "b" / "tool").string());
  EXPECT_EQ(find_on_path("tool", c), "");
  EXPECT_EQ(find_on_path("tool", "b:" + c), "");  // relative entries are never looked in
  // Joined to folder a, this name would lead to the runnable file in b. Names with a path in them
  // are refused, and so is the empty one, which would name the folder itself.
  EXPECT_EQ(find_on_path("../b/tool", a), "");
  EXPECT_EQ(find_on_path("", b), "");
  fs::remove_all(root);
}

TEST(pixel_info, reads_values_fractions_and_hue) {
  // Five channels, of which the text shows four; the Z plane is left as created. Pixels lie row by
  // row, so (3, 1) is index 1 * 4 + 3 = 7.
  img::image canvas("BGRAZ", 8, 4, 2);
  const auto put = [&](int x, int y, int b, int g, int r, int a) {
    const std::size_t i = static_cast<std::size_t>(y) * 4 + x;
    canvas.planes[0][i] = b, canvas.planes[1][i] = g, canvas.planes[2][i] = r,
    canvas.planes[3][i] = a;
  };
  put(0, 0, 0, 0, 255, 255);
  put(1, 0, 128, 128, 128, 255);
  put(2, 0, 0, 0, 0, 0);
  put(3, 1, 255, 0, 128, 64);
  const struct {
    int x, y;
    const char* text;
  } cases[] = {
      {0, 0,
       "X: 10 Y: 20   RGB: 255 0 0  A: 255\nR: 1.0000  G: 0.0000  B: 0.0000  A: 1.0000\n"
       "H: 0.0  S: 1.000  V: 1.000"},
      {1, 0,
       "X: 10 Y: 20   RGB: 128 128 128  A: 255\nR: 0.5020  G: 0.5020  B: 0.5020  A: 1.0000\n"
       "H: 0.0  S: 0.000  V: 0.502"},
      {2, 0,
       "X: 10 Y: 20   RGB: 0 0 0  A: 0\nR: 0.0000  G: 0.0000  B: 0.0000  A: 0.0000\n"
       "H: 0.0  S: 0.000  V: 0.000"},
      // blue is largest: (r - g) * 60 / (max - min) + 240
      {3, 1,
       "X: 10 Y: 20   RGB: 128 0 255  A: 64\nR: 0.5020  G: 0.0000  B: 1.0000  A: 0.2510\n"
       "H: 270.1  S: 1.000  V: 1.000"},
  };
  // The position in the canvas picks the pixel, while 10 and 20 are merely printed as X and Y, so
  // the two pairs are kept different. Fractions are the value over 255: 128 gives 0.5020. The last
  // case has hue 128 * 60 / 255 + 240 = 270.1. Grey and black have no spread to divide by, and
  // their hue is 0.
  for (const auto& c : cases) {
    const std::string expected = c.text;
    EXPECT_EQ(format_pixel_info(canvas, c.x, c.y, 10, 20),
              std::u16string(expected.begin(), expected.end()))
        << c.x << "," << c.y;
  }
  // One step beyond each edge of the 4 x 2 canvas: left, top, right and bottom.
  for (const auto& outside : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 2}})
    EXPECT_TRUE(format_pixel_info(canvas, outside.first, outside.second, 0, 0).empty());
}

}  // namespace
}  // namespace vkr::app

namespace vkr::app {
namespace {

// A mask picture of 6 x 4 whose blue is the frame it was composed at.
bool frame_coloured_mask(double t, img::image& out, std::string&) {
  // The time is cut to a whole number that has to fit in 8 bits, so tests keep to frames below
  // 256. Green and red are constant and tell the mask from the layer's own picture.
  out.create("BGR", 8, 6, 4);
  out.fill_bgra(std::uint8_t(t), 90, 180, 255);
  return true;
}

TEST_F(application_fixture, the_mask_saves_as_an_image_and_as_the_work_area_sequence) {
  add_layer_file(picture_file("plate.png", 8, 5));
  window.mask = &frame_coloured_mask;
  s.set_current_frame(7);
  const std::string out = (root / "mask.png").string();
  dialogs.answers = {out};
  run("save_mask_as_image");
  ASSERT_TRUE(window.failures.empty()) << window.failures[0];
  EXPECT_EQ(dialogs.asked.back(), "picture save_mask_as_image_title plate_mask.png");
  img::image read;
  img::import_image(read, out.c_str());
  EXPECT_EQ(read.width, 6);
  EXPECT_EQ(read.height, 4);
  // Blue 7 is the displayed frame: the picture was composed there and not at the start of the
  // composition.
  EXPECT_EQ(read.planes[0][0], 7);
  EXPECT_EQ(read.planes[2][0], 180);

  // Frames 3, 4 and 5 of the work area, numbered on the timeline from frame base 1.
  s.set_work_area_out(6);
  // The out point is exclusive: 3 to 6 covers frames 3, 4 and 5.
  s.set_work_area_in(3);
  s.set_frame_base(1);
  window.mask_times.clear();
  fs::create_directories(root / "out");
  dialogs.answers = {(root / "out" / "shot.png").string()};
  ASSERT_TRUE(commands.is_command_enabled("save_mask_as_sequence"));
  run("save_mask_as_sequence");
  ASSERT_TRUE(window.failures.empty()) << window.failures[0];
  // Each frame is composed once and in order. Frame 3 does not appear twice although the mask is
  // tried before the dialog opens, so the picture from that trial is the one written.
  EXPECT_EQ(window.mask_times, (std::vector<double>{3, 4, 5}));
  for (int f = 3; f <= 5; ++f) {
    // Frame base 1 shifts the number in the name but not the content: frame 3 goes to
    // shot.0004.png with blue 3.
    const fs::path file = root / "out" / ("shot.000" + std::to_string(f + 1) + ".png");
    ASSERT_TRUE(fs::exists(file)) << file;
    img::import_image(read, file.c_str());
    EXPECT_EQ(read.planes[0][0], f) << file;
  }
  // Counting the folder catches an extra frame at the out point and leftover temporary files,
  // which looking for the three names would miss.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 3);

  // A mask that cannot be composed is told before any dialog, and nothing is written.
  window.mask = nullptr;
  const std::size_t asked = dialogs.asked.size();
  run("save_mask_as_sequence");
  EXPECT_EQ(window.failures.back(), "No mask");
  EXPECT_EQ(dialogs.asked.size(), asked);
  // A frame that fails half way stops the sequence with its reason.
  window.mask = [](double t, img::image& out, std::string& why) {
    if (t >= 4) {
      why = "Frame 4 failed";
      return false;
    }
    return frame_coloured_mask(t, out, why);
  };
  fs::create_directories(root / "half");
  dialogs.answers = {(root / "half" / "h.png").string()};
  run("save_mask_as_sequence");
  EXPECT_EQ(window.failures.back(), "Frame 4 failed");
  EXPECT_TRUE(fs::exists(root / "half" / "h.0004.png"));
  EXPECT_FALSE(fs::exists(root / "half" / "h.0005.png"));

  // Without layers the commands are greyed.
  s.new_composition();
  EXPECT_FALSE(commands.is_command_enabled("save_mask_as_sequence"));
  EXPECT_FALSE(commands.is_command_enabled("save_mask_as_image"));
}

TEST_F(application_fixture, the_mask_and_the_colour_correction_go_to_the_clipboard) {
  add_layer_file(picture_file("plate.png", 8, 5));
  // The mask as PNG, read back through the clipboard's decoder.
  platform::install_clipboard_png_decoder(&decode_png_through_a_file);
  window.mask = &frame_coloured_mask;
  run("clipboard_copy_mask");
  ASSERT_TRUE(window.failures.empty()) << window.failures[0];
  ASSERT_TRUE(platform::clipboard_has_image());
  platform::clipboard_picture pasted;
  ASSERT_TRUE(platform::get_clipboard_image(pasted));
  // 6 x 4 is the size of the mask; the layer's frame would have given 8 x 5.
  EXPECT_EQ(pasted.width, 6);
  EXPECT_EQ(pasted.height, 4);
  EXPECT_EQ(pasted.planes[1][0], 90);
  EXPECT_EQ(pasted.planes[2][0], 180);
  platform::install_clipboard_png_decoder(nullptr);

  // The mailed mask is a JPEG in the temporary folder.
  run("mail_mask_as_jpeg");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].second.back(), (root / "tmp" / "plate_mask.jpg").string());
  EXPECT_TRUE(fs::exists(started[0].second.back()));

  // The colour correction: every control by its stored name, channels blue, green, red.
  track_info& layer = s.layer_at(0);
  // One changed channel in each of three controls, a different one each time: red gain, blue gamma
  // and green saturation. With the channels written blue, green, red, gain reads "100 100 150" and
  // gamma "80 100 100", so a reversed order cannot go unnoticed.
  layer.set_gain(2, 150);
  layer.set_gamma(0, 80);
  layer.set_saturation(1, 120);
  ASSERT_TRUE(commands.is_command_enabled("clipboard_copy_cc"));
  run("clipboard_copy_cc");
  std::string text;
  ASSERT_TRUE(platform::get_clipboard_text(text));
  // The text is compared whole: controls still at their neutral value are written too, and their
  // order is part of the format.
  EXPECT_EQ(text,
            "color_space 0\n"
            "lookup_table_name \n"
            "exposure 0 0 0\n"
            "temperature 6600\n"
            "lift 0 0 0\n"
            "gamma 80 100 100\n"
            "gain 100 100 150\n"
            "brightness 0 0 0\n"
            "contrast 0 0 0\n"
            "soft_clip 0\n"
            "hue 0 0 0\n"
            "saturation 100 120 100\n"
            "cc_disabled 0\n");
  s.layer_select_none();
  EXPECT_FALSE(commands.is_command_enabled("clipboard_copy_cc"));

  // Nothing composed: reported, and the clipboard keeps what it held.
  window.mask = nullptr;
  run("clipboard_copy_mask");
  EXPECT_EQ(window.failures.back(), "No mask");
  ASSERT_TRUE(platform::get_clipboard_text(text));
  // The first 11 characters are the word that opens the colour correction, which is enough to show
  // that the failed copy did not clear or replace the text.
  EXPECT_EQ(text.substr(0, 11), "color_space");
}

}  // namespace
}  // namespace vkr::app
