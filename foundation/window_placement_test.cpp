/*
 * Checks how a window placement is saved, loaded and restored, against real files and tables of
 * cases. The fixture tests write into a private directory, then compare the bytes on disk with
 * golden, which is sample() in XML form, or unpack the binary form and compare its integers. The
 * plain tests cover the rules that need no file: which show command a start uses, and where a
 * frame lands on the displays present. The restoring test joins both halves. The failed-save test
 * changes limits of the whole process and has to put them back before it checks anything.
 */
#include "foundation/window_placement.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/compressed_stream.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"

namespace {

using namespace vkr;
namespace fs = std::filesystem;
using platform::window_rect;

// Each test gets its own directory, named after the process id and the test, so parallel runs do
// not see each other's files.
struct placement_fixture : ::testing::Test {
  fs::path root;
  std::string folder;

  placement_fixture() {
    root = fs::temp_directory_path() /
           ("vkr_placement_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of a run that died under the same name would upset the file counts below.
    fs::remove_all(root);
    fs::create_directories(root);
    // The trailing slash matters: paths are made by plain concatenation of folder and file name.
    folder = root.string() + "/";
  }
  ~placement_fixture() override { fs::remove_all(root); }

  std::string file() const { return folder + window_placement_file_name; }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next read.
  void put(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
  // A file that cannot be opened gives an empty string, which then fails the comparison with
  // golden.
  std::string text(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// Negative and positive values are mixed so that a lost sign shows up. The normal frame is 940
// wide and 800 high, sizes the clamping cases use again.
window_placement sample() {
  window_placement p;
  p.flags = 2;
  p.show_cmd = 3;
  p.min_position = {-1, -1};
  p.max_position = {-8, -31};
  p.normal_position = {100, -20, 1040, 780};
  return p;
}

// Compared byte for byte, so blank lines and the two spaces per level count too. The length member
// has no element here.
const char* const golden =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
    "\n"
    "<stream version=\"4\">\n"
    "\n"
    "<r name=\"windowPlacement\">\n"
    "  <f name=\"flags\">2</f>\n"
    "  <f name=\"showCmd\">3</f>\n"
    "  <r name=\"ptMinPosition\">\n"
    "    <f name=\"x\">-1</f>\n"
    "    <f name=\"y\">-1</f>\n"
    "  </r>\n"
    "  <r name=\"ptMaxPosition\">\n"
    "    <f name=\"x\">-8</f>\n"
    "    <f name=\"y\">-31</f>\n"
    "  </r>\n"
    "  <r name=\"rcNormalPosition\">\n"
    "    <f name=\"left\">100</f>\n"
    "    <f name=\"top\">-20</f>\n"
    "    <f name=\"right\">1040</f>\n"
    "    <f name=\"bottom\">780</f>\n"
    "  </r>\n"
    "</r>\n"
    "\n"
    "</stream>\n";

TEST_F(placement_fixture, the_xml_file_is_the_golden_text_and_reads_back) {
  ASSERT_TRUE(save_window_placement(folder, sample()));
  EXPECT_EQ(text(file()), golden);
  window_placement back;
  // Cleared so that the check for 44 proves that reading sets it: 4 bytes for length itself plus
  // ten 4-byte values.
  back.length = 0;
  read_window_placement(file(), back);
  EXPECT_EQ(back, sample());
  EXPECT_EQ(back.length, 44u);

  // The extension chooses the form in any case; no temporary file is left beside.
  write_window_placement(folder + "upper.XML", sample(), "windowPlacement");
  EXPECT_EQ(text(folder + "upper.XML"), golden);
  std::size_t files = 0;
  // Each regular file adds one. The saved file and upper.XML make two; a forgotten temporary file
  // would make three.
  for (const auto& e : fs::directory_iterator(root)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
  write_window_placement("", sample(), "windowPlacement");  // writes nothing, throws nothing
}

// The packed form carries no names: the root name passed below appears nowhere in the expected
// bytes.
TEST_F(placement_fixture, the_packed_file_is_ten_int32_after_the_archive_header) {
  const std::string path = folder + "placement.dat";
  write_window_placement(path, sample(), "ignored");
  const std::string packed = text(path);
  io::memory_reader source(packed.data(), packed.data() + packed.size());
  io::unpacker unpacker(source);
  // The room of 200 bytes exceeds the 48 expected (8 of header, 40 of values), so surplus data
  // would be seen as well.
  std::string bytes(200, '\0');
  bytes.resize(static_cast<std::size_t>(unpacker.read(bytes.data(), 200)));
  // The explicit length keeps the zero bytes; without it the string would end after \x04.
  std::string expected = std::string("LSB\x1a\x04\0\0\0", 8);
  // Lowest byte first. The cast to unsigned gives negative values their two's complement bytes:
  // -20 becomes EC FF FF FF, and 1040 becomes 10 04 00 00.
  for (const std::int32_t v : {2, 3, -1, -1, -8, -31, 100, -20, 1040, 780})
    for (int i = 0; i < 4; ++i)
      expected.push_back(static_cast<char>((std::uint32_t(v) >> (8 * i)) & 0xff));
  EXPECT_EQ(bytes, expected);
  window_placement back;
  read_window_placement(path, back);
  EXPECT_EQ(back, sample());

  // A newer archive version is refused.
  io::memory_writer raw;
  {
    io::packer packer(raw);
    std::string newer = expected;
    // Byte 4 is the low byte of the version that follows the four signature bytes, so this turns
    // version 4 into 5.
    newer[4] = 5;
    packer.write(newer.data(), static_cast<std::int64_t>(newer.size()));
    packer.flush();
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(raw.bytes().data()),
             static_cast<std::streamsize>(raw.bytes().size()));
  EXPECT_THROW(read_window_placement(path, back), io::invalid_version);
}

TEST_F(placement_fixture, a_malformed_file_is_ignored_whole) {
  const std::string good = golden;
  // Changes the first match only: ">-1</f>" hits x of the minimum position. A pattern that is not
  // found makes replace throw, so a case cannot silently test the unchanged text.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a number followed by a letter", replaced(">-1</f>", ">-1x</f>")},
      {"a negative unsigned field", replaced(">2</f>", ">-2</f>")},
      {"a number too large", replaced(">100</f>", ">99999999999</f>")},
      {"cut at half its length", good.substr(0, good.size() / 2)},
      {"a missing member", replaced("    <f name=\"bottom\">780</f>\n", "")},
      {"an empty file", ""},
      {"no XML at all", "windowPlacement 1 2 3"},
      {"a frame without width", replaced(">1040</f>", ">100</f>")},
      {"far too large for the record", good + std::string(100000, ' ')},
  };
  const std::vector<window_rect> displays = {{0, 0, 1920, 1080}};
  for (const auto& c : cases) {
    put(c.text);
    window_placement record = sample();
    // A marker value: if it survives, the failed restore did not touch the caller's record.
    record.show_cmd = 99;
    EXPECT_FALSE(restore_window_placement(folder, 1, displays, record)) << c.what;
    EXPECT_EQ(record.show_cmd, 99u) << c.what;
  }
  // A missing file counts like a malformed one: false, and no exception.
  fs::remove(file());
  window_placement record;
  EXPECT_FALSE(restore_window_placement(folder, 1, displays, record));

  // Only the order counts: other names read, and white space around a number is allowed.
  put(replaced("name=\"flags\">2", "name=\"anything\"> 2 "));
  ASSERT_TRUE(restore_window_placement(folder, 1, displays, record));
  EXPECT_EQ(record.flags, 2u);
}

// The rules apply in the order of the groups: the start's own request, then a stored hidden or
// minimised state, then the stored command. A start value of 10 asks for neither extreme, so the
// stored state decides.
TEST(window_placement, the_show_state_table) {
  const struct {
    int start;
    std::uint32_t stored, flags, shown;
  } cases[] = {
      // The start asks for minimised or maximised: that wins.
      {sw_showminimized, sw_shownormal, 0, sw_showminimized},
      {sw_showmaximized, sw_shownormal, 0, sw_showmaximized},
      {sw_showmaximized, sw_showminimized, 0, sw_showmaximized},
      // Stored hidden or minimised: normal, or maximised when it was before.
      {sw_shownormal, sw_hide, 0, sw_shownormal},
      {sw_shownormal, sw_showminimized, 0, sw_shownormal},
      {sw_shownormal, sw_showminimized, wpf_restoretomaximized, sw_showmaximized},
      {10, sw_minimize, wpf_restoretomaximized, sw_showmaximized},
      {sw_shownormal, sw_showminnoactive, 0, sw_shownormal},
      {sw_shownormal, sw_forceminimize, wpf_restoretomaximized, sw_showmaximized},
      // Otherwise as stored; a command the platform does not know becomes normal.
      {sw_shownormal, sw_showmaximized, 0, sw_showmaximized},
      {sw_shownormal, sw_shownormal, wpf_restoretomaximized, sw_shownormal},
      {sw_shownormal, 9, 0, 9},
      {sw_shownormal, 12, 0, sw_shownormal},
      {sw_shownormal, 0xffffffffu, 0, sw_shownormal},
  };
  for (const auto& c : cases) {
    window_placement stored;
    stored.show_cmd = c.stored;
    stored.flags = c.flags;
    EXPECT_EQ(restored_show_command(c.start, stored), c.shown)
        << c.start << " " << c.stored << " " << c.flags;
  }
  // What the shell stores for each state of its window.
  const window_rect frame{1, 2, 3, 4};
  EXPECT_EQ(placement_of_window(frame, false, false, false).show_cmd, sw_shownormal);
  EXPECT_EQ(placement_of_window(frame, true, false, false).show_cmd, sw_showmaximized);
  // A window minimised from the maximised state is stored as minimised plus a flag, and that flag
  // brings it back maximised. Without the last argument the flags stay 0.
  const window_placement minimised = placement_of_window(frame, false, true, true);
  EXPECT_EQ(minimised.show_cmd, sw_showminimized);
  EXPECT_EQ(restored_show_command(sw_shownormal, minimised), sw_showmaximized);
  EXPECT_EQ(placement_of_window(frame, false, true, false).flags, 0u);
}

// A frame keeps its size where it fits and is moved by the least needed. The frame at 4000 is 940
// wide, so on a display ending at 1920 it starts at 980. The one from 1800 to 2740 has 120 columns
// on the left display and 820 on the right, so it moves to the right one. The extreme frame is
// wider than a 32-bit integer can hold, so its size needs wider arithmetic.
TEST(window_placement, the_frame_comes_back_on_a_display_that_exists) {
  const window_rect left{0, 0, 1920, 1080}, right{1920, 0, 3200, 1024};
  const std::vector<window_rect> two = {left, right};
  const struct {
    const char* what;
    window_rect frame;
    std::vector<window_rect> displays;
    window_rect expected;
  } cases[] = {
      {"inside stays", {100, 50, 1040, 850}, two, {100, 50, 1040, 850}},
      {"no displays known", {-5000, 0, -4000, 800}, {}, {-5000, 0, -4000, 800}},
      {"on a display that is gone", {4000, 100, 4940, 900}, {left}, {980, 100, 1920, 900}},
      {"above and left of all", {-3000, -2000, -2060, -1200}, two, {0, 0, 940, 800}},
      {"larger than the display", {-10, -10, 2500, 1500}, {left}, {0, 0, 1920, 1080}},
      {"mostly on the right one", {1800, 100, 2740, 900}, two, {1920, 100, 2860, 900}},
      {"cut to the right one", {1900, 0, 3900, 1100}, two, {1920, 0, 3200, 1024}},
      {"extreme values", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {left}, {0, 0, 1920, 1080}},
      {"degenerate displays are skipped",
       {10, 10, 20, 20},
       {{0, 0, 0, 0}, right},
       {1920, 10, 1930, 20}},
  };
  for (const auto& c : cases) {
    const window_rect r = clamp_to_displays(c.frame, c.displays);
    // Compared as vectors so that a failure prints all four edges.
    EXPECT_EQ(
        (std::vector<int>{r.left, r.top, r.right, r.bottom}),
        (std::vector<int>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
        << c.what;
  }
}

TEST_F(placement_fixture, restoring_applies_the_table_and_the_displays) {
  window_placement closed_minimised = sample();
  closed_minimised.show_cmd = sw_showminimized;
  // Lies wholly right of the only display given below; its width of 940 puts the left edge at 1920
  // - 940 = 980. The flags from sample() turn minimised into maximised.
  closed_minimised.normal_position = {2500, 300, 3440, 1100};
  ASSERT_TRUE(save_window_placement(folder, closed_minimised));
  window_placement record;
  ASSERT_TRUE(restore_window_placement(folder, sw_shownormal, {{0, 0, 1920, 1080}}, record));
  EXPECT_EQ(record.show_cmd, sw_showmaximized);
  EXPECT_EQ(record.normal_position.left, 980);
  EXPECT_EQ(record.normal_position.right, 1920);
  // The file itself keeps what was stored.
  window_placement stored;
  read_window_placement(file(), stored);
  EXPECT_EQ(stored, closed_minimised);
}

// A save that cannot complete, here because the disk is full (a file-size limit stands in
// for it), keeps the old file whole.
TEST_F(placement_fixture, a_failed_save_leaves_the_old_file_whole) {
  ASSERT_TRUE(save_window_placement(folder, sample()));
  window_placement other = sample();
  other.normal_position = {1, 2, 3, 4};
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process; ignored, it lets the oversized write fail with an
  // error that the save can report.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops, so the process may raise it again without privileges. 100 bytes is
  // less than the golden text needs.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, so that the limit and the handler are restored before
  // anything else writes a file.
  const bool saved_anyway = save_window_placement(folder, other);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved_anyway);
  EXPECT_EQ(text(file()), golden);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(root)) files += e.is_regular_file();
  // One file means that the aborted save also removed its temporary file.
  EXPECT_EQ(files, 1u);
  // A folder that does not exist: false, nothing thrown.
  EXPECT_FALSE(save_window_placement(folder + "missing/", other));
  EXPECT_FALSE(save_window_placement("", other));
}

}  // namespace
