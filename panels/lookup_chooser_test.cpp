// The look-up-table chooser: stepping through the list, the wheel, the menu's items and
// marks, importing (twice, and a failing file), exporting, deleting, and a disabled chooser.
#include "panels/lookup_chooser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "color/lut_import.h"
#include "formats/test_files.h"
#include "shell/ui/ui_test_kit.h"

namespace {

using panel::pp_lookup_chooser;
using vkr::state;

const std::string ramp = "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
const std::string half = "LUT_1D_SIZE 2\n0 0 0\n0.5 0.5 0.5\n";

img::lookup_table table_of(const img::testing::temp_dir& dir, const std::string& text) {
  const std::string path = dir.file("t.cube");
  std::ofstream(path) << text;
  img::lookup_table t;
  img::load_lookup_table(path, t);
  return t;
}

// The layer as the chooser sees it: a name and a table, or none; the dialogs answer paths.
struct fixture {
  state s;
  bool enabled = true;
  std::string name;
  img::lookup_table table;
  int selections = 0;
  std::optional<std::string> import_answer;
  std::optional<std::string> export_answer;
  std::string proposed;
  pp_lookup_chooser chooser{s,
                            0,
                            0,
                            110,
                            17,
                            [this] { return enabled; },
                            [this](std::string& n, img::lookup_table& t, bool) {
                              n = name;
                              t = table;
                              return true;
                            },
                            [this](const pp_lookup_chooser::entry* e) {
                              ++selections;
                              name = e ? e->first : std::string();
                              table = e ? e->second : img::lookup_table();
                            },
                            {[this](std::string& path) {
                               if (!import_answer) return false;
                               path = *import_answer;
                               return true;
                             },
                             [this](std::string& path) {
                               proposed = path;
                               if (!export_answer) return false;
                               path = *export_answer;
                               return true;
                             }}};
  void add(const std::string& n) { s.store_lookup_table(n, img::lookup_table()); }
};

TEST(LookupChooser, SteppingRunsNoneFirstToLastNoneBothWays) {
  fixture f;
  f.chooser.step_forward();  // empty list, no table: nothing
  EXPECT_EQ(f.selections, 0);
  f.chooser.step_back();  // selects none
  EXPECT_EQ(f.selections, 1);
  EXPECT_EQ(f.name, "");

  f.add("/luts/a.cube");
  f.add("/luts/b.cube");
  f.add("/luts/c.cube");
  std::vector<std::string> forward;
  for (int i = 0; i < 4; ++i) {
    f.chooser.step_forward();
    forward.push_back(f.name);
  }
  EXPECT_EQ(forward,
            (std::vector<std::string>{"/luts/a.cube", "/luts/b.cube", "/luts/c.cube", ""}));
  std::vector<std::string> back;
  for (int i = 0; i < 4; ++i) {
    f.chooser.step_back();
    back.push_back(f.name);
  }
  EXPECT_EQ(back, (std::vector<std::string>{"/luts/c.cube", "/luts/b.cube", "/luts/a.cube", ""}));

  // A name that is not in the list steps forward to none and backward to the last entry.
  f.name = "/gone/x.cube";
  f.chooser.step_forward();
  EXPECT_EQ(f.name, "");
  f.name = "/gone/x.cube";
  f.chooser.step_back();
  EXPECT_EQ(f.name, "/luts/c.cube");

  // Each notch toward the user is the next table, away the previous one.
  f.name = "";
  f.chooser.wheel({0, 0}, -240, 1);
  EXPECT_EQ(f.name, "/luts/b.cube");
  f.chooser.wheel({0, 0}, 120, 1);
  EXPECT_EQ(f.name, "/luts/a.cube");
}

TEST(LookupChooser, DisabledDoesNothingAndShowsDashes) {
  test::menu_script menu;
  fixture f;
  f.add("/luts/a.cube");
  f.enabled = false;
  f.chooser.step_forward();
  f.chooser.step_back();
  f.chooser.wheel({0, 0}, -120, 1);
  f.chooser.click(ui::right_button, {0, 0}, false);
  EXPECT_EQ(f.selections, 0);
  EXPECT_TRUE(menu->shown.empty());
  EXPECT_EQ(f.chooser.tooltip({0, 0}), u"");
  img::image canvas("BGRA", 8, 200, 40);
  canvas.fill_bgra(0, 0, 0, 255);
  f.chooser.paint(canvas, {100, 20});
  EXPECT_EQ(test::pixel(canvas, 100 - 55, 20), (lib::color{255, 44, 80, 106}));
  // Disabled, the box still takes the mouse.
  EXPECT_EQ(f.chooser.hit_test({100, 20}, {100, 20}, {200, 40}), &f.chooser);
}

TEST(LookupChooser, MenuListsTablesWithMarksAndRunsTheChosenOne) {
  test::menu_script menu;
  fixture f;
  f.chooser.click(ui::right_button, {0, 0}, false);
  {
    const auto& e = menu->last();
    ASSERT_EQ(e.size(), 8u);  // none, separator, 3 items, separator, 2 items
    EXPECT_EQ(e[0].caption, u"pp_lookup_chooser.none");
    EXPECT_TRUE(e[0].checked);
    EXPECT_TRUE(e[0].radio);
    EXPECT_FALSE(e[6].enabled);  // delete: no table
    EXPECT_FALSE(e[7].enabled);  // delete unused: empty list
  }
  f.add("/luts/a.cube");
  f.add("/other/b.cms");
  f.name = "/gone/x.cube";
  f.chooser.click(ui::right_button, {0, 0}, false);
  {
    const auto& e = menu->last();
    ASSERT_EQ(e.size(), 10u);
    EXPECT_EQ(e[1].caption, u"a.cube");
    EXPECT_EQ(e[2].caption, u"b.cms");
    for (int i : {0, 1, 2}) EXPECT_FALSE(e[i].checked) << i;  // the name is not listed
    EXPECT_TRUE(e[8].enabled);
    EXPECT_TRUE(e[9].enabled);
  }
  menu->choose = u"b.cms";
  f.chooser.click(ui::right_button, {0, 0}, false);
  EXPECT_EQ(f.name, "/other/b.cms");
  menu->choose = u"";
  f.chooser.click(ui::right_button, {0, 0}, false);
  EXPECT_TRUE(menu->last()[2].checked);

  // Delete takes the table off the layer and out of the list; delete unused keeps what
  // layers use.
  menu->choose = u"pp_lookup_chooser.delete";
  f.chooser.click(ui::right_button, {0, 0}, false);
  EXPECT_EQ(f.name, "");
  EXPECT_EQ(f.s.lookup_table_map().count("/other/b.cms"), 0u);
  EXPECT_EQ(f.s.lookup_table_map().size(), 1u);
  menu->choose = u"pp_lookup_chooser.delete_unused";
  f.chooser.click(ui::right_button, {0, 0}, false);
  EXPECT_TRUE(f.s.lookup_table_map().empty());
}

TEST(LookupChooser, ImportReplacesBySameNameAndAFailureChangesNothing) {
  img::testing::temp_dir dir;
  fixture f;
  const std::string path = dir.file("look.cube");
  std::ofstream(path) << ramp;
  f.import_answer = path;
  f.chooser.import_table();
  EXPECT_EQ(f.name, path);
  const img::lookup_table first = f.table;
  EXPECT_EQ(first, table_of(dir, ramp));

  // The same path again: one entry with the newer table; the layer's old copy was its own.
  std::ofstream(path) << half;
  const img::lookup_table kept = f.table;
  f.chooser.import_table();
  EXPECT_EQ(f.s.lookup_table_map().size(), 1u);
  EXPECT_EQ(f.s.lookup_table_map().at(path), table_of(dir, half));
  EXPECT_EQ(kept, first);
  EXPECT_NE(kept, f.table);

  // A malformed file, a missing one, and a cancelled dialog leave list and layer alone.
  const std::string bad = dir.file("bad.cube");
  std::ofstream(bad) << "LUT_1D_SIZE 99999999999\n";
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>(bad), std::optional<std::string>(dir.file("none.cube")),
        std::optional<std::string>()}) {
    const int before = f.selections;
    f.import_answer = answer;
    f.chooser.import_table();
    EXPECT_EQ(f.selections, before);
    EXPECT_EQ(f.s.lookup_table_map().size(), 1u);
    EXPECT_EQ(f.name, path);
  }
}

TEST(LookupChooser, ExportProposesTheFileNameAndWritesWhatReadsBack) {
  img::testing::temp_dir dir;
  fixture f;
  f.table = table_of(dir, ramp);  // a ".cube" file holds sRGB-encoded values
  f.name = "/luts/look.cube";
  const std::string out = dir.file("out.cube");
  f.export_answer = out;
  f.chooser.export_table(false);
  EXPECT_EQ(f.proposed, "look.cube");
  img::lookup_table back;
  img::load_lookup_table(out, back);
  EXPECT_EQ(back, f.table);

  // A cancelled dialog writes nothing; so does a refused extension, reported, never thrown.
  f.export_answer.reset();
  f.chooser.export_table(false);
  f.export_answer = dir.file("out.png");
  EXPECT_NO_THROW(f.chooser.export_table(false));
  EXPECT_FALSE(std::ifstream(dir.file("out.png")).good());
}

TEST(LookupChooser, ShowsTheFileNameOfThePath) {
  img::testing::temp_dir dir;
  fixture f;
  f.name = "/a/very/long/path/to/a/table.cube";
  f.table = table_of(dir, ramp);
  EXPECT_EQ(f.chooser.tooltip({0, 0}).substr(0, 22), u"pp_lookup_chooser.hint");
  EXPECT_EQ(pp_lookup_chooser::display_name(f.name), u"table.cube");
  EXPECT_EQ(pp_lookup_chooser::display_name(""), u"pp_lookup_chooser.none");
}

}  // namespace
