// The recent-items file: its exact text, the list rule, the silent load and save, and files
// that are cut, overlong or cannot be written.
#include "persistence/recent_items.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and file path, and checks the list rule, the exact XML text and
// the handling of damaged or unwritable files. Most tests pass the file path to the functions that
// take one, so the user's own lists stay out of it. The last test covers the functions that find
// the folder themselves, by pointing XDG_STATE_HOME into the test folder. Raw text helpers let a
// test compare the file byte for byte or replace it with a damaged one.
struct recent_fixture : ::testing::Test {
  fs::path root;
  std::string file;

  recent_fixture() {
    root = fs::temp_directory_path() /
           ("vkr_recent_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run can leave a folder behind and process ids are reused, so the folder is emptied
    // before it is made.
    fs::remove_all(root);
    fs::create_directories(root);
    file = (root / recent_file_name).string();
  }
  ~recent_fixture() override { fs::remove_all(root); }

  static std::string text(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write_text(const std::string& p, const std::string& t) {
    std::ofstream(p, std::ios::binary) << t;
  }
};

std::vector<std::string> paths(const std::vector<recent_item>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.path);
  return out;
}

TEST_F(recent_fixture, the_file_is_the_documented_text) {
  // "open" is listed first here, but the map sorts by key, so "add" comes first in the expected
  // text. The path with spaces and an ampersand shows how both are escaped.
  const recent_lists lists{{"open", {{"/c/shot.vkrcomp", 0}}},
                           {"add", {{"/a/b & c.exr", 1}, {"/a/seq/", 0}}}};
  save_recent_file(file, lists);
  EXPECT_EQ(text(file),
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
            "\n"
            "<stream version=\"4\">\n"
            "\n"
            "<m size=\"2\" name=\"recent\">\n"
            "  <r name=\"[0]\">\n"
            "    <f name=\"key\">add</f>\n"
            "    <q size=\"2\" name=\"value\">\n"
            "      <r v=\"0\" name=\"[0]\">\n"
            "        <f name=\"path\">/a/b&#32;&amp;&#32;c.exr</f>\n"
            "        <f name=\"flags\">1</f>\n"
            "      </r>\n"
            "      <r v=\"0\" name=\"[1]\">\n"
            "        <f name=\"path\">/a/seq/</f>\n"
            "        <f name=\"flags\">0</f>\n"
            "      </r>\n"
            "    </q>\n"
            "  </r>\n"
            "  <r name=\"[1]\">\n"
            "    <f name=\"key\">open</f>\n"
            "    <q size=\"1\" name=\"value\">\n"
            "      <r v=\"0\" name=\"[0]\">\n"
            "        <f name=\"path\">/c/shot.vkrcomp</f>\n"
            "        <f name=\"flags\">0</f>\n"
            "      </r>\n"
            "    </q>\n"
            "  </r>\n"
            "</m>\n"
            "\n"
            "</stream>\n");
  // The stale list must be gone after the load: the file replaces the lists and is not merged into
  // them.
  recent_lists back{{"stale", {{"x", 0}}}};
  load_recent_file(file, back);
  EXPECT_EQ(back, lists);
  save_recent_file("", lists);  // writes nothing
}

TEST(recent_items, pushing_keeps_one_entry_a_path_and_at_most_the_limit) {
  struct {
    const char* what;
    std::vector<recent_item> before;
    recent_item item;
    std::vector<recent_item> after;
  } cases[] = {
      {"into an empty list", {}, {"/a", 0}, {{"/a", 0}}},
      {"the same path again goes first with the new flags",
       {{"/b", 0}, {"/a", 0}, {"/c", 0}},
       {"/a", 1},
       {{"/a", 1}, {"/b", 0}, {"/c", 0}}},
      {"letter case and separators differ",
       {{"/A", 0}, {"\\a", 0}},
       {"/a", 0},
       {{"/a", 0}, {"/A", 0}, {"\\a", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Pushing changes the list in place, so each case works on a copy.
    std::vector<recent_item> list = c.before;
    push_recent_front(list, c.item);
    EXPECT_EQ(list, c.after);
  }
  std::vector<recent_item> list;
  for (int i = 0; i < 25; ++i) push_recent_front(list, {"/p" + std::to_string(i), 0});
  ASSERT_EQ(list.size(), recent_list_limit);
  EXPECT_EQ(list.front().path, "/p24");
  EXPECT_EQ(list.back().path, "/p1");  // the oldest, /p0, went
}

TEST_F(recent_fixture, adds_read_change_and_write_the_file) {
  EXPECT_TRUE(recent_items_of(file, "add").empty());
  add_recent_item_to(file, "add", "/a.exr", 1);
  EXPECT_EQ(recent_items_of(file, "add"), (std::vector<recent_item>{{"/a.exr", 1}}));
  recent_lists lists;
  load_recent_file(file, lists);
  // Asking for "add" while there was no file stored nothing; only the add itself created a list.
  EXPECT_EQ(lists.size(), 1u);

  add_recent_item_to(file, "open", "/c.vkrcomp", 0);
  add_recent_item_to(file, "add", "/b.exr", 0);
  // The path is already listed with flags 1. Adding it again moves it ahead of /b.exr, and the new
  // flags 0 replace the old ones.
  add_recent_item_to(file, "add", "/a.exr", 0);
  EXPECT_EQ(recent_items_of(file, "add"), (std::vector<recent_item>{{"/a.exr", 0}, {"/b.exr", 0}}));
  EXPECT_EQ(recent_items_of(file, "open"), (std::vector<recent_item>{{"/c.vkrcomp", 0}}));
  EXPECT_TRUE(recent_items_of(file, "other").empty());
  // Two- and three-byte UTF-8 characters, a space and angle brackets must all come back unchanged
  // from the XML.
  add_recent_item_to(file, "open", "/caf\xc3\xa9/\xe2\x82\xac <1>.vkrcomp", 0);
  EXPECT_EQ(paths(recent_items_of(file, "open")),
            (std::vector<std::string>{"/caf\xc3\xa9/\xe2\x82\xac <1>.vkrcomp", "/c.vkrcomp"}));
}

TEST_F(recent_fixture, a_file_holding_only_the_open_list_gets_an_add_list_beside_it) {
  save_recent_file(file, {{"open", {{"/c.vkrcomp", 0}}}});
  add_recent_item_to(file, "add", "/a.exr", 0);
  EXPECT_EQ(recent_items_of(file, "open"), (std::vector<recent_item>{{"/c.vkrcomp", 0}}));
  EXPECT_EQ(recent_items_of(file, "add"), (std::vector<recent_item>{{"/a.exr", 0}}));
}

TEST_F(recent_fixture, lists_longer_than_the_limit_are_cut_when_read) {
  recent_lists lists;
  // Saving does not cut, so all 30 entries reach the file. Reading keeps the first 24, /p0 to
  // /p23.
  for (int i = 0; i < 30; ++i) lists["add"].push_back({"/p" + std::to_string(i), 0});
  save_recent_file(file, lists);
  const auto list = recent_items_of(file, "add");
  ASSERT_EQ(list.size(), recent_list_limit);
  EXPECT_EQ(list.back().path, "/p23");
  // The 24 entries read plus the new one make 25, so /p23 drops off and the size stays at the
  // limit.
  add_recent_item_to(file, "add", "/new", 0);
  EXPECT_EQ(paths(recent_items_of(file, "add")).front(), "/new");
  EXPECT_EQ(recent_items_of(file, "add").size(), recent_list_limit);
}

TEST_F(recent_fixture, a_partly_readable_file_is_shown_but_never_written_back_shortened) {
  save_recent_file(file, {{"add", {{"/a", 0}, {"/b", 0}}}, {"open", {{"/c", 0}, {"/d", 0}}}});
  const std::string whole = text(file);
  // The text ends inside the second entry of "open". "add" sorts first and is therefore complete,
  // while the read as a whole still fails.
  const std::string cut = whole.substr(0, whole.find("/d"));
  write_text(file, cut);
  EXPECT_EQ(paths(recent_items_of(file, "add")), (std::vector<std::string>{"/a", "/b"}));
  recent_lists lists;
  EXPECT_EQ(load_recent_from(file, lists), recent_read::partial);
  // The "add" list itself was read whole, yet the add must not write: saving now would lose the
  // rest of "open" for good.
  add_recent_item_to(file, "add", "/e", 0);
  EXPECT_EQ(text(file), cut);

  // A huge stored count costs nothing before the data runs out.
  std::string forged = whole;
  // The first size in the text is the map's own, so the file claims two billion lists and holds
  // two. Both are read before the third is found missing, which makes the result partial.
  forged.replace(forged.find("size=\"2\""), 8, "size=\"2000000000\"");
  write_text(file, forged);
  EXPECT_EQ(load_recent_from(file, lists), recent_read::partial);
  EXPECT_EQ(paths(lists["add"]), (std::vector<std::string>{"/a", "/b"}));
}

// The disk runs full during the save: a file-size limit makes the writes fail as ENOSPC
// would. The add fails silently and the old file stays whole.
TEST_F(recent_fixture, a_full_disk_leaves_the_old_file_whole) {
  recent_lists lists;
  // Twenty paths of 301 characters each exceed 6000 bytes, so saving them again is sure to pass
  // the 4096-byte limit set below.
  for (int i = 0; i < 20; ++i) lists["add"].push_back({"/" + std::string(300, 'a' + i), 0});
  save_recent_file(file, lists);
  const std::string before = text(file);
  ASSERT_GT(before.size(), 4096u);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; while it is ignored, a write past the limit fails with
  // EFBIG instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  add_recent_item_to(file, "add", "/new", 0);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(text(file), before);
  // One entry in the folder means that the failed save left no temporary file beside the old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 1);
}

TEST_F(recent_fixture, the_first_add_creates_the_folder_and_the_file) {
  const char* saved = ::getenv("XDG_STATE_HOME");
  // Copied because setenv may invalidate the pointer from getenv. The pointer itself is later
  // tested only for null, to tell an unset variable from an empty one.
  const std::string saved_value = saved ? saved : "";
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  // No folder exists yet, and a query must answer with an empty list rather than fail.
  EXPECT_TRUE(recent_items("open").empty());
  add_recent_item("open", "/c.vkrcomp", 0);
  const std::string expected = (root / "state" / "velkaro" / recent_file_name).string();
  std::string found;
  // Asked without create, this succeeds because the add above has already made the folder.
  EXPECT_TRUE(recent_file_path(false, found));
  EXPECT_EQ(found, expected);
  EXPECT_EQ(recent_items("open"), (std::vector<recent_item>{{"/c.vkrcomp", 0}}));
  if (saved)
    ::setenv("XDG_STATE_HOME", saved_value.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
