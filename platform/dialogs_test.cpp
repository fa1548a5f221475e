/*
 * Runs the dialog functions against a scripted helper and checks both sides of the exchange: the
 * request a call sent, and what the call did with the reply to its out-parameters and to the
 * memory for later calls. A test places the reply and, where needed, a delay, exit code or signal
 * as files in its own folder, calls a dialog, then takes the request from that folder. The
 * remembered folders and filters, the owner and the translator outlive a call, so the fixture
 * resets them before and after each of its tests. The record format is tested by itself first, and
 * the last test drives the real helper on an X display with simulated keys.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/dialog_protocol.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "platform/test_kits/private_display.h"
#include "platform/window.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace vkr::platform;
namespace fs = std::filesystem;
namespace proto = dialog_protocol;

// A file that does not exist reads as an empty string, since the iterator of a stream that failed
// to open is at its end at once.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The helper is a small script: it keeps the request it was sent and answers with the
// reply the test left for it, after an optional delay and with an optional exit code.
struct dialog_fixture : ::testing::Test {
  // Holds the script and the files it exchanges with the test; the script finds it through
  // VKR_DIALOG_STUB_DIR.
  fs::path root;

  dialog_fixture() {
    // The process id and the test's name keep test programs running side by side apart; what an
    // earlier process with the same id left is removed first.
    root = fs::temp_directory_path() /
           ("vkr_dialogs_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path stub = root / "stub";
    // The first cat ends at the end of its input, so the script answers once the caller has closed
    // the request. A missing reply file gives no output and a missing status file exit code 0. The
    // sleep is cut off from the script's output: if the shell is killed meanwhile, the sleep left
    // behind does not hold the answer pipe open. The stream is a temporary, so the script is
    // written and closed before it is run.
    std::ofstream(stub) << "#!/bin/sh\n"
                           "d=\"$VKR_DIALOG_STUB_DIR\"\n"
                           "cat > \"$d/request\"\n"
                           "if [ -f \"$d/delay\" ]; then\n"
                           "  sleep \"$(cat \"$d/delay\")\" </dev/null >/dev/null 2>&1\n"
                           "fi\n"
                           "cat \"$d/reply\" 2>/dev/null\n"
                           "if [ -f \"$d/signal\" ]; then kill -\"$(cat \"$d/signal\")\" $$; fi\n"
                           "exit \"$(cat \"$d/status\" 2>/dev/null || echo 0)\"\n";
    // Includes the execute permission, without which the script could not be started.
    fs::permissions(stub, fs::perms::owner_all);
    ::setenv("VKR_DIALOG_HELPER", stub.c_str(), 1);
    ::setenv("VKR_DIALOG_STUB_DIR", root.c_str(), 1);
    detail::reset_dialog_memory();
    set_dialog_owner({});
    // The brackets show in an expected text which parts were looked up as keys:
    // "<all_formats_filter>" was, "EXR" was not.
    set_dialog_translator([](const std::string& key) { return "<" + key + ">"; });
  }
  ~dialog_fixture() override {
    ::unsetenv("VKR_DIALOG_HELPER");
    ::unsetenv("VKR_DIALOG_STUB_DIR");
    // Runs after the test's body, whose locals an owner's functions may refer to; clearing the
    // owner here keeps a later test from calling into them.
    detail::reset_dialog_memory();
    set_dialog_owner({});
    set_dialog_translator({});
    fs::remove_all(root);
  }

  // The reply stays in place until the next one overwrites it, so several dialogs in a row can get
  // the same answer. A name may occur repeatedly, as "box_checked" does; the order of the fields
  // is kept.
  void reply(std::initializer_list<std::pair<const char*, std::string>> fields) const {
    proto::message m;
    for (const auto& [name, value] : fields) m.add(name, value);
    std::ofstream(root / "reply", std::ios::binary) << proto::encode(m);
  }
  // Takes the request away, so that a later call cannot see an old one. If no dialog has asked
  // since, the missing file reads as empty, which decodes to a message without fields; the checks
  // on the fields then fail, not the decoding.
  proto::message request() const {
    proto::message m;
    EXPECT_TRUE(proto::decode(read_file(root / "request"), m));
    fs::remove(root / "request");
    return m;
  }
  void put(const char* name, const std::string& text) const { std::ofstream(root / name) << text; }
};

TEST(dialog_protocol, records_round_trip_and_broken_ones_are_refused) {
  proto::message m;
  m.add("kind", "open");
  // The length is given because a plain literal would end at the zero byte: 4 bytes up to the line
  // feed, 6 for "lines ", the zero, and 11 after it make 22.
  m.add("text", std::string("two\nlines \0 and a zero", 22));
  m.add("filter_label", "");
  m.add_number("filter_index", -3);
  const std::string bytes = proto::encode(m);
  proto::message back;
  ASSERT_TRUE(proto::decode(bytes, back));
  EXPECT_EQ(back.fields, m.fields);
  EXPECT_EQ(back.number("filter_index", 0), -3);
  // "open" is no number, so the given fallback comes back.
  EXPECT_EQ(back.number("kind", 7), 7);
  EXPECT_EQ(back.all("filter_label"), std::vector<std::string>{""});
  // No bytes at all is a valid message without fields, and decoding replaces what the message held
  // before.
  EXPECT_TRUE(proto::decode("", back));
  EXPECT_TRUE(back.fields.empty());
  // A good record is "kind 4\nopen\n": name, blank, byte count, line feed, the bytes, line feed.
  // In turn these lack the last byte, lack the closing line feed, have another byte in its place,
  // have a capital in the name, a negative count, no count, no name, a count too large for 64
  // bits, and a blank after the count.
  for (const std::string& broken :
       {bytes.substr(0, bytes.size() - 1), std::string("kind 4\nopen"),
        std::string("kind 4\nopenX"), std::string("Kind 4\nopen\n"), std::string("kind -4\nopen\n"),
        std::string("kind\nopen\n"), std::string(" 4\nopen\n"),
        std::string("kind 99999999999999999999\nopen\n"), std::string("kind 4 \nopen\n")}) {
    // Filled beforehand to show that a refused input leaves the message as it was, with nothing
    // half decoded in it.
    back.fields = {{"kept", "1"}};
    EXPECT_FALSE(proto::decode(broken, back)) << broken;
    EXPECT_EQ(back.text("kept"), "1");
  }
}

// One long sequence: each step depends on the folder and filter the steps before it left behind,
// so steps cannot be reordered or taken out alone.
TEST_F(dialog_fixture, each_kind_reopens_in_its_last_folder_with_its_last_filter) {
  reply({{"result", "ok"}, {"path", "/data/shots/a.exr"}, {"filter_index", "9"}});
  std::string path;
  ASSERT_TRUE(open_media_dialog(path, "Add Layer"));
  EXPECT_EQ(path, "/data/shots/a.exr");
  proto::message r = request();
  EXPECT_EQ(r.text("kind"), "open");
  EXPECT_EQ(r.text("title"), "Add Layer");
  EXPECT_EQ(r.text("folder"), "");
  EXPECT_EQ(r.number("filter_index", 0), 1);
  EXPECT_FALSE(r.has("box_label"));
  // The media types: all of them first, then one entry each.
  const std::vector<std::string> labels = r.all("filter_label");
  const std::vector<std::string> patterns = r.all("filter_pattern");
  ASSERT_EQ(labels.size(), 26u);
  ASSERT_EQ(patterns.size(), 26u);
  // The lists count from 0 and filter_index from 1: the 9 in the reply above is labels[8], EXR,
  // and the 15 used below is labels[14], PNG.
  EXPECT_EQ(labels[0], "<all_formats_filter>");
  // Compares the first 24 characters, which are the first four globs of the joined pattern.
  EXPECT_EQ(patterns[0].substr(0, 24), "*.zova;*.avi;*.bmp;*.cin");
  EXPECT_EQ(labels[8], "EXR");
  EXPECT_EQ(patterns[8], "*.exr;*.sxr");
  EXPECT_EQ(labels[14], "PNG");
  EXPECT_EQ(labels[25], "YUV");

  // The second opens where the first chose; switching to PNG and cancelling keeps PNG.
  reply({{"result", "cancel"}, {"filter_index", "15"}});
  std::string second;
  EXPECT_FALSE(open_media_dialog(second, "Add Layer"));
  EXPECT_EQ(second, "");
  r = request();
  EXPECT_EQ(r.text("folder"), "/data/shots/");
  // The request still carries the 9 confirmed before; the 15 came with the reply to it and shows
  // in the next request.
  EXPECT_EQ(r.number("filter_index", 0), 9);
  // After the cancel the folder is the platform's choice again; the filter stays.
  EXPECT_FALSE(open_media_dialog(second, "Add Layer"));
  r = request();
  EXPECT_EQ(r.text("folder"), "");
  EXPECT_EQ(r.number("filter_index", 0), 15);
  // A filter index the dialog does not have is not taken.
  reply({{"result", "cancel"}, {"filter_index", "27"}});
  EXPECT_FALSE(open_media_dialog(second, "Add Layer"));
  // Dropped unchecked: it was sent before the reply with 27, one past the 26 filters, was read.
  // The request after it shows what was kept.
  request();
  EXPECT_FALSE(open_media_dialog(second, "Add Layer"));
  EXPECT_EQ(request().number("filter_index", 0), 15);

  // The composition dialog keeps its own folder.
  reply({{"result", "ok"}, {"path", "/comps/night.vkrcomp"}, {"filter_index", "1"}});
  std::string composition;
  ASSERT_TRUE(open_composition_dialog(composition));
  EXPECT_EQ(composition, "/comps/night.vkrcomp");
  r = request();
  EXPECT_EQ(r.text("folder"), "");
  EXPECT_EQ(r.text("title"), "<open_composition_title>");
  EXPECT_EQ(r.text("default_extension"), "vkrcomp");
  EXPECT_EQ(r.all("filter_label"), std::vector<std::string>{"<velkaro_composition_filter>"});
  EXPECT_EQ(r.all("filter_pattern"), std::vector<std::string>{"*.vkrcomp"});
  ASSERT_TRUE(open_composition_dialog(composition));
  EXPECT_EQ(request().text("folder"), "/comps/");

  // A path given to the media dialog opens it in that path's folder.
  path = "/other/take 2/b.exr";
  ASSERT_TRUE(open_media_dialog(path, "Replace"));
  // The composition's reply is still in place and ends up in path; what counts here is the folder
  // asked for, which is cut after the last "/" and keeps its blank.
  EXPECT_EQ(request().text("folder"), "/other/take 2/");

  // Saving a composition proposes the current one, and the open dialog follows it.
  reply({{"result", "ok"}, {"path", "/saved/new.vkrcomp"}});
  composition = "/comps/night.vkrcomp";
  ASSERT_TRUE(save_composition_dialog(composition, "Save Composition As"));
  EXPECT_EQ(composition, "/saved/new.vkrcomp");
  r = request();
  EXPECT_EQ(r.text("kind"), "save");
  // The proposed path is split after its last "/": "/comps/night.vkrcomp" goes out as folder
  // "/comps/" and name "night.vkrcomp".
  EXPECT_EQ(r.text("folder"), "/comps/");
  EXPECT_EQ(r.text("name"), "night.vkrcomp");
  EXPECT_EQ(r.text("default_extension"), "vkrcomp");
  ASSERT_TRUE(open_composition_dialog(composition));
  EXPECT_EQ(request().text("folder"), "/saved/");
}

TEST_F(dialog_fixture, the_lookup_table_dialogs_start_in_the_luts_folder) {
  std::string luts;
  // The expected folder is asked for, not written out, because it depends on where the program is.
  ASSERT_TRUE(standard_folder(folder_luts, false, luts));
  reply({{"result", "ok"}, {"path", "/grades/look.cube"}, {"filter_index", "1"}});
  std::string path;
  ASSERT_TRUE(open_lookup_table_dialog(path));
  EXPECT_EQ(path, "/grades/look.cube");
  proto::message r = request();
  EXPECT_EQ(r.text("folder"), luts);
  EXPECT_EQ(r.text("title"), "<import_lookup_table_title>");
  EXPECT_EQ(r.text("default_extension"), "lut");
  // This label has its pattern added in parentheses, which the composition filter's label has not.
  EXPECT_EQ(r.all("filter_label"),
            std::vector<std::string>{"<lookup_table_filter> (*.lut;*.3dl;*.cms;*.cube)"});
  EXPECT_EQ(r.all("filter_pattern"), std::vector<std::string>{"*.lut;*.3dl;*.cms;*.cube"});
  ASSERT_TRUE(open_lookup_table_dialog(path));
  EXPECT_EQ(request().text("folder"), "/grades/");
  reply({{"result", "cancel"}});
  EXPECT_FALSE(open_lookup_table_dialog(path));
  // The cancelled dialog itself still opened in "/grades/"; its request is cleared away so that
  // the next one is the one checked.
  request();
  EXPECT_FALSE(open_lookup_table_dialog(path));
  // path still holds a file in "/grades", yet the dialog starts in the LUTs folder: unlike the
  // media dialog, this one does not start from the path it is given.
  EXPECT_EQ(request().text("folder"), luts);
  EXPECT_EQ(path, "/grades/look.cube");

  // Exporting starts there too, with no name proposed.
  reply({{"result", "ok"}, {"path", "/grades/out.cube"}});
  std::string exported;
  ASSERT_TRUE(export_lookup_table_dialog(exported, "Export"));
  EXPECT_EQ(exported, "/grades/out.cube");
  r = request();
  EXPECT_EQ(r.text("kind"), "save");
  EXPECT_EQ(r.text("folder"), luts);
  EXPECT_EQ(r.text("name"), "");
}

TEST_F(dialog_fixture, the_option_boxes_show_their_states_and_take_the_checked_ones_back) {
  add_options options;
  options.single_image = {true, false};
  options.append_at_end = {false, true};
  options.other_stereo_view = {false, false};
  const add_options before = options;
  // The cancel comes with all three boxes checked, to show that the states in it are not taken.
  reply({{"result", "cancel"}, {"box_checked", "1"}, {"box_checked", "1"}, {"box_checked", "1"}});
  std::string path;
  EXPECT_FALSE(open_media_dialog(path, "Replace", &options));
  EXPECT_EQ(options, before);
  proto::message r = request();
  EXPECT_EQ(r.all("box_label"),
            (std::vector<std::string>{"<add_as_single_image>", "<append_at_end>",
                                      "<add_layer.add_other_stereo_view>"}));
  // The boxes are told apart by position alone: the same field name three times, in the order
  // single image, append at end, other stereo view.
  EXPECT_EQ(r.all("box_enabled"), (std::vector<std::string>{"1", "0", "0"}));
  EXPECT_EQ(r.all("box_checked"), (std::vector<std::string>{"0", "1", "0"}));

  reply({{"result", "ok"},
         {"path", "/a.exr"},
         {"box_checked", "1"},
         {"box_checked", "1"},
         {"box_checked", "0"}});
  ASSERT_TRUE(open_media_dialog(path, "Replace", &options));
  // The enabled state is not part of the reply and stays as the caller set it; here the checked
  // state turns from false to true.
  EXPECT_EQ(options.single_image, (option_box{true, true}));
  EXPECT_EQ(options.append_at_end, (option_box{false, true}));
  EXPECT_EQ(options.other_stereo_view, (option_box{false, false}));
}

TEST_F(dialog_fixture, folders_colours_fonts_and_texts) {
  // The folder browser gives a trailing separator and can hide its new-folder button.
  reply({{"result", "ok"}, {"path", "/data/plates"}});
  std::string folder = "/data/";
  ASSERT_TRUE(browse_for_folder("<selection_replace_with_title>", folder, true));
  EXPECT_EQ(folder, "/data/plates/");
  proto::message r = request();
  EXPECT_EQ(r.text("kind"), "folder");
  EXPECT_EQ(r.text("folder"), "/data/");
  // The fallback given to number() differs from the expected value, so a request that lacks the
  // field fails the check too.
  EXPECT_EQ(r.number("create_folders", 1), 0);
  reply({{"result", "cancel"}});
  EXPECT_FALSE(browse_for_folder("t", folder));
  EXPECT_EQ(request().number("create_folders", 0), 1);
  EXPECT_EQ(folder, "/data/plates/");

  // A colour confirmed in one colour dialog is among the custom colours of the next.
  proto::message answer;
  answer.add("result", "ok");
  answer.add("color", "ff8000");
  answer.add("custom", "ff8000");
  // One chosen colour and fifteen black ones make up the full sixteen; the colour just confirmed
  // is in the first place.
  for (int i = 1; i < 16; ++i) answer.add("custom", "000000");
  std::ofstream(root / "reply", std::ios::binary) << proto::encode(answer);
  dialog_color color{10, 20, 30};
  ASSERT_TRUE(choose_color(color));
  // Colours travel as two hexadecimal digits each for red, green and blue: ff is 255, 80 is 128,
  // 00 is 0. The request below has 10, 20, 30 as 0a141e.
  EXPECT_EQ(color, (dialog_color{255, 128, 0}));
  r = request();
  EXPECT_EQ(r.text("color"), "0a141e");
  // The request was sent before the reply arrived, so it still shows the sixteen black ones of the
  // start.
  EXPECT_EQ(r.all("custom"), std::vector<std::string>(16, "000000"));
  EXPECT_EQ(custom_colors()[0], (dialog_color{255, 128, 0}));
  reply({{"result", "cancel"}});
  EXPECT_FALSE(choose_color(color));
  EXPECT_EQ(color, (dialog_color{255, 128, 0}));
  EXPECT_EQ(request().all("custom")[0], "ff8000");
  // The cancelling reply has no "custom" fields, and the remembered colours stay as they were.
  EXPECT_EQ(custom_colors()[0], (dialog_color{255, 128, 0}));

  // Bold is a weight of 700 or more.
  const struct {
    const char* weight;
    bool bold;
  } weights[] = {{"600", false}, {"700", true}, {"900", true}, {"400", false}};
  for (const auto& w : weights) {
    reply({{"result", "ok"},
           {"face", "DejaVu Serif"},
           {"size", "31"},
           {"weight", w.weight},
           {"italic", "1"}});
    std::string face = "DejaVu Sans";
    int size = 24;
    // Set opposite to what most of the replies must produce: bold has to be turned off by 600 and
    // 400, and italic turned on.
    bool bold = true, italic = false;
    ASSERT_TRUE(choose_font(face, size, bold, italic));
    EXPECT_EQ(face, "DejaVu Serif");
    EXPECT_EQ(size, 31);
    EXPECT_EQ(bold, w.bold) << w.weight;
    EXPECT_TRUE(italic);
    r = request();
    EXPECT_EQ(r.text("face"), "DejaVu Sans");
    EXPECT_EQ(r.number("size", 0), 24);
    // The starting weight is made from bold alone, so each round sends 700, whatever weight the
    // round before returned.
    EXPECT_EQ(r.number("weight", 0), 700);
    EXPECT_EQ(r.number("italic", 1), 0);
  }
  // The second round is a confirmation with a height of 0: it counts as a cancel, and the face "X"
  // that came with it is not taken either.
  for (const auto& bad : {std::string("cancel"), std::string("ok")}) {
    reply({{"result", bad}, {"face", "X"}, {"size", "0"}, {"weight", "700"}});
    std::string face = "DejaVu Sans";
    int size = 24;
    bool bold = false, italic = false;
    EXPECT_FALSE(choose_font(face, size, bold, italic));
    EXPECT_EQ(face, "DejaVu Sans");
    EXPECT_EQ(size, 24);
  }

  // Line breaks travel as line feeds and come back without carriage returns.
  reply({{"result", "ok"}, {"text", "one\r\ntwo\nthree"}});
  std::string text = "first\nsecond";
  ASSERT_TRUE(edit_text_dialog(text));
  EXPECT_EQ(text, "one\ntwo\nthree");
  EXPECT_EQ(request().text("text"), "first\nsecond");
  // A lone carriage return is a line break too, not a character to drop.
  reply({{"result", "ok"}, {"text", "a\rb\r\n\r\rc\r"}});
  ASSERT_TRUE(edit_text_dialog(text));
  // After "b" come "\r\n", "\r" and "\r": the pair is one break and each single one another, which
  // makes three line feeds. The "\r" at the very end is a break as well.
  EXPECT_EQ(text, "a\nb\n\n\nc\n");
  request();
  // Puts text back to a known value, against which the cancel below, which also carries a text, is
  // checked.
  reply({{"result", "ok"}, {"text", "one\r\ntwo\nthree"}});
  ASSERT_TRUE(edit_text_dialog(text));
  request();
  reply({{"result", "cancel"}, {"text", "dropped"}});
  EXPECT_FALSE(edit_text_dialog(text));
  EXPECT_EQ(text, "one\ntwo\nthree");

  reply({{"result", "ok"}});
  EXPECT_TRUE(open_with_dialog("C:\\shots\\a.exr"));
  // Backslashes are turned into "/" before the path is sent; the drive letter stays.
  EXPECT_EQ(request().text("path"), "C:/shots/a.exr");
  // The "ok" reply is still in place, so the false comes from the empty path and not from the
  // helper's answer.
  EXPECT_FALSE(open_with_dialog(""));
}

// A helper that fails is a cancel for the caller, and the user hears why on standard
// error, once: there is no box to say it, since the helper shows the boxes too.
TEST_F(dialog_fixture, a_helper_that_fails_is_a_cancel_said_once_on_standard_error) {
  std::string path = "/x/a.exr";
  int index = 3;
  const std::vector<file_filter> filters = {{"A", "*.a"}, {"B", "*.b"}, {"C", "*.c"}};
  const std::string stub = (root / "stub").string();
  const std::string missing = (root / "missing").string();
  const auto answer = [](std::initializer_list<std::pair<const char*, std::string>> fields) {
    proto::message m;
    for (const auto& [name, value] : fields) m.add(name, value);
    return proto::encode(m);
  };
  // An empty reply, status or signal means that no such file is written and the script uses its
  // default. In the first case a complete "ok" answer counts for nothing because the exit code is
  // 1. The garbage promises 99 bytes for "path" and has 2.
  struct {
    const char* what;
    std::string helper, reply, status, signal;
    std::string said;  // after "<file_dialog_not_shown>: "; empty: nothing
  } const cases[] = {
      {"exits with an error", stub, answer({{"result", "ok"}, {"path", "/y.a"}}), "1", "",
       "\"" + stub + "\" ended with exit code 1"},
      {"says why it failed", stub, answer({{"result", "error"}, {"why", "no display"}}), "3", "",
       "\"" + stub + "\" ended with exit code 3: no display"},
      {"is killed", stub, "", "", "KILL", "\"" + stub + "\" ended by signal 9"},
      {"answers garbage", stub, "result 2\nok\npath 99\n/y", "", "",
       "\"" + stub + "\" answered what cannot be read"},
      {"answers nothing", stub, "", "", "", "\"" + stub + "\" ended without an answer"},
      {"cannot be started", missing, "", "", "",
       "\"" + missing + "\" cannot be started: No such file or directory"},
      {"is cancelled", stub, answer({{"result", "cancel"}, {"filter_index", "3"}}), "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("VKR_DIALOG_HELPER", c.helper.c_str(), 1);
    // Removes what the case before left, which would otherwise decide this one as well.
    for (const char* name : {"reply", "status", "signal"}) fs::remove(root / name);
    if (!c.reply.empty()) put("reply", c.reply);
    if (!c.status.empty()) put("status", c.status);
    if (!c.signal.empty()) put("signal", c.signal);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open_file_dialog(path, filters, "", "t", index));
    const std::string said = testing::internal::GetCapturedStderr();
    // Compares the whole output, so a message printed twice fails as surely as a missing one.
    EXPECT_EQ(said, c.said.empty() ? "" : "<file_dialog_not_shown>: " + c.said + "\n");
    // This dialog empties its buffer even when nothing was chosen, whereas choose_color and
    // edit_text_dialog keep the caller's value.
    EXPECT_EQ(path, "");
    EXPECT_EQ(index, 3);
  }
  // The other dialogs say so in their own words; a box's text is on standard error already.
  ::setenv("VKR_DIALOG_HELPER", missing.c_str(), 1);
  dialog_color color{1, 2, 3};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(choose_color(color));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "<dialog_not_shown>: \"" + missing + "\" cannot be started: No such file or directory\n");
  EXPECT_EQ(color, (dialog_color{1, 2, 3}));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(message_dialog("t", "x", "warning"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A placeholder in the text takes the reason.
  set_dialog_translator([](const std::string& key) { return key + " ({1})."; });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(browse_for_folder("t", path));
  // The folder browser reports under "file_dialog_not_shown", like the open dialog; the colour
  // dialog used "dialog_not_shown".
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "file_dialog_not_shown (\"" + missing +
                "\" cannot be started: No such file or directory).\n");
}

TEST_F(dialog_fixture, the_wait_keeps_the_loop_going_and_ends_with_the_program) {
  put("delay", "0.3");
  reply({{"result", "ok"}, {"text", "answered"}});
  // Atomic because wake may be called from another thread than the one that runs the pump.
  std::atomic<int> wakes{0};
  int rounds = 0;
  bool nested_refused = false;
  dialog_owner owner;
  owner.x11_window = 4242;
  owner.wake = [&] { ++wakes; };
  owner.pump = [&](const std::function<bool()>& done) {
    while (!done()) {
      ++rounds;
      EXPECT_TRUE(dialog_open());
      // A second dialog while one is open is refused at once.
      std::string other;
      // The nested call has to return without entering the pump, or this function would call
      // itself again and again.
      nested_refused = !edit_text_dialog(other);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
  set_dialog_owner(owner);
  std::string text;
  ASSERT_TRUE(edit_text_dialog(text));
  EXPECT_EQ(text, "answered");
  // 0.3 s at 5 ms a round allows for up to about 60 rounds; asking for more than 5 leaves room for
  // a slow machine.
  EXPECT_GT(rounds, 5);
  EXPECT_TRUE(nested_refused);
  EXPECT_GE(wakes.load(), 1);
  EXPECT_FALSE(dialog_open());
  EXPECT_EQ(request().number("parent", 0), 4242);

  // The program quits while the dialog is open: the helper goes, nothing is changed.
  put("delay", "5");
  // Gives up at once, as a loop does when the program quits before done() is true.
  owner.pump = [](const std::function<bool()>&) { return false; };
  set_dialog_owner(owner);
  text = "kept";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(edit_text_dialog(text));
  // The script would sleep for 5 s, so coming back within 4 s means that its end was not waited
  // for. The "answered" reply is still there and must not reach text.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(dialog_open());
}

TEST_F(dialog_fixture, a_message_box_goes_to_the_helper_over_its_window) {
  const struct {
    message_kind kind;
    const char* icon;
  } kinds[] = {{message_kind::error, "error"},
               {message_kind::warning, "warning"},
               {message_kind::information, "information"}};
  dialog_owner owner;
  owner.x11_window = 77;
  set_dialog_owner(owner);
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.icon);
    reply({{"result", "ok"}});
    EXPECT_TRUE(message_box(nullptr, "Title", "\"/a b\": said", k.kind));
    const proto::message r = request();
    EXPECT_EQ(r.text("kind"), "message");
    EXPECT_EQ(r.text("title"), "Title");
    EXPECT_EQ(r.text("text"), "\"/a b\": said");
    EXPECT_EQ(r.text("icon"), k.icon);
    // No parent was given, so the owner's window is used; the call with 99 further down shows that
    // a given one goes before it.
    EXPECT_EQ(r.number("parent", 0), 77);
  }
  // A box of its own window's: it stands above that one.
  reply({{"result", "cancel"}});
  EXPECT_FALSE(message_dialog("Title", "text", "error", 99));
  EXPECT_EQ(request().number("parent", 0), 99);
}

TEST_F(dialog_fixture, a_quit_closes_the_open_dialog_with_or_without_a_pump) {
  // The helper would answer after 20 s; the program is asked to end after 0.3 s.
  put("delay", "20");
  reply({{"result", "ok"}});
  // With a pump, done() itself has to turn true on the quit, since this pump has no other way out;
  // without one, the dialog's own wait has to notice it.
  for (const bool pumped : {true, false}) {
    SCOPED_TRACE(pumped ? "a pump" : "no pump");
    const auto start = std::chrono::steady_clock::now();
    dialog_owner owner;
    // Copies start, because the dialogs keep this function after the round's locals are gone.
    owner.quitting = [start] {
      return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
    };
    if (pumped)
      owner.pump = [](const std::function<bool()>& done) {
        while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
      };
    set_dialog_owner(owner);
    EXPECT_FALSE(message_dialog("t", "x", "warning"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(dialog_open());
    // Asked to end already: no dialog starts.
    fs::remove(root / "request");
    EXPECT_FALSE(message_dialog("t", "x", "warning"));
    // A script that runs creates this file as its first step, so its absence shows that none got
    // that far. More than 0.3 s have passed since start, so quitting() is still true here.
    EXPECT_FALSE(fs::exists(root / "request"));
  }
}

// The real helper on a virtual display: it stays above the window it is given, and a
// path typed into it comes back; Escape cancels.
TEST(dialogs_on_display, the_real_helper_answers_what_the_user_does) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  ::setenv("VKR_DIALOG_HELPER", VKR_DIALOG_HELPER_FILE, 1);
  detail::reset_dialog_memory();
  const fs::path root =
      fs::temp_directory_path() / ("vkr_dialog_smoke_" + std::to_string(::getpid()));
  fs::create_directories(root);
  // The blank checks that the path comes back in one piece, and the capitals go with the "*.exr"
  // filter selected below, which ignores case.
  const std::string shot = (root / "Shot 1.EXR").string();
  std::ofstream(shot) << "x";

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window owner_window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 800, 600, 0, 0, 0);
  XMapWindow(display, owner_window);
  // Xlib buffers its requests; the window has to exist on the server before another program is
  // told its id.
  XSync(display, False);

  // out receives what was printed even when the run failed, so the caller has to look at both.
  const auto xdotool = [](std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), "xdotool");
    std::vector<std::uint8_t> bytes;
    const bool ok = detail::run_for_output(args, 5000, 65536, bytes);
    if (out) out->assign(bytes.begin(), bytes.end());
    return ok;
  };
  // Finds the dialog by its title, checks its owner and types the keys.
  std::atomic<bool> transient_checked{false};
  // Runs on a thread of its own, because the dialog call keeps the test's thread busy until the
  // dialog closes. It looks for the window for up to 20 s.
  const auto drive = [&](const std::string& title, std::vector<std::vector<std::string>> keys) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string id;
    while (std::chrono::steady_clock::now() < end) {
      // Anchored at both ends, so that a window with the title as a mere part of its name is not
      // taken.
      if (xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, &id) && !id.empty())
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The search prints one id to a line; the first is used, without its line feed.
    id = id.substr(0, id.find('\n'));
    // With no dialog found no key is sent; the pump's deadline then ends the dialog call, and the
    // checks fail without a hang.
    if (id.empty()) return;
    // A connection of this thread's own: one Xlib connection is not to be shared between threads
    // without further measures.
    Display* own = XOpenDisplay(nullptr);
    Window parent = 0;
    if (own && XGetTransientForHint(own, std::stoul(id), &parent) && parent == owner_window)
      transient_checked = true;
    if (own) XCloseDisplay(own);
    xdotool({"windowfocus", id});
    // Leaves time for the focus to arrive, since the keys go to whatever window has it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto& k : keys) {
      xdotool(k);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  };

  dialog_owner owner;
  owner.x11_window = owner_window;
  // Never hang: past the deadline the pump gives up, which closes the dialog.
  owner.pump = [](const std::function<bool()>& done) {
    // Longer than the 20 s search and the keys after it together, so that a slow but working run
    // is not cut off.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  set_dialog_owner(owner);

  std::thread driver([&] {
    drive("Smoke open", {{"key", "ctrl+l"}, {"type", "--delay", "10", shot}, {"key", "Return"}});
  });
  // The trailing "/" makes root itself the folder to open; without it the last part would count as
  // a file name.
  std::string buffer = root.string() + "/";
  int index = 2;
  const bool opened =
      open_file_dialog(buffer, {{"All", "*"}, {"EXR", "*.exr"}}, "", "Smoke open", index);
  // Joined before the checks, because the thread sets transient_checked and uses this function's
  // locals.
  driver.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(buffer, shot);
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(transient_checked);

  std::thread canceller([&] { drive("Edit Text", {{"key", "Escape"}}); });
  std::string text = "unchanged";
  EXPECT_FALSE(edit_text_dialog(text));
  canceller.join();
  EXPECT_EQ(text, "unchanged");

  // Cleared before the window is destroyed, so that no later dialog is placed above a window that
  // is gone.
  set_dialog_owner({});
  XDestroyWindow(display, owner_window);
  XCloseDisplay(display);
  fs::remove_all(root);
}

}  // namespace
