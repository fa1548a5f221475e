// The text tab: its rows at their places, the alpha bytes that carry the outline, shadow and
// background states, the size and opacity conversions, Edit Text and the font chooser through
// a stand-in dialog helper, the menus, make-default and the rows dimmed without one text layer.
#include "panels/tab_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "foundation/string_table.h"
#include "panels/tab_factory.h"
#include "panels/tab_test_kit.h"
#include "platform/dialog_protocol.h"
#include "shell/ui/chooser.h"
#include "shell/ui/control_services.h"
#include "shell/ui/image_button.h"
#include "shell/ui/text_field.h"

namespace {

using vkr::state;
namespace fs = std::filesystem;
namespace proto = vkr::platform::dialog_protocol;

// The dialog helper is a script that keeps the request it is sent and answers with the
// reply the test left for it; without a reply the dialog counts as cancelled.
struct dialog_stub {
  fs::path root;
  dialog_stub() {
    root = fs::temp_directory_path() /
           ("vkr_text_tab_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "stub") << "#!/bin/sh\ncat > \"" << (root / "request").string()
                                 << "\"\ncat \"" << (root / "reply").string() << "\" 2>/dev/null\n";
    fs::permissions(root / "stub", fs::perms::owner_all);
    ::setenv("VKR_DIALOG_HELPER", (root / "stub").c_str(), 1);
  }
  ~dialog_stub() {
    ::unsetenv("VKR_DIALOG_HELPER");
    fs::remove_all(root);
  }
  dialog_stub(const dialog_stub&) = delete;
  dialog_stub& operator=(const dialog_stub&) = delete;

  void reply(std::initializer_list<std::pair<const char*, std::string>> fields) const {
    proto::message m;
    for (const auto& [name, value] : fields) m.add(name, value);
    std::ofstream(root / "reply", std::ios::binary) << proto::encode(m);
  }
  void no_reply() const { fs::remove(root / "reply"); }
  // The request the helper was sent since the last call; false when none was.
  bool took(proto::message& m) const {
    if (!fs::exists(root / "request")) return false;
    std::ifstream in(root / "request", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove(root / "request");
    m = {};
    return proto::decode(bytes, m);
  }
};

struct text_fixture : ::testing::Test {
  test::fixed_fonts fonts;
  state s;
  panel::pp_tab_text tab{s, 380};
  tab_testing::tab_harness h{tab};
  dialog_stub dialog;
  void SetUp() override { tab_testing::fill_kind(s, 2, track_info::st_text); }
  track_info& layer() { return s.layer_at(0); }
  void double_click(int x, int y) {
    h.click(ui::left_button, x, y);
    h.core->button_pressed(ui::left_button, tab_testing::at(x, y), true);
    h.core->button_released(ui::left_button, tab_testing::at(x, y));
  }
};

// Tab places of the rows.
constexpr int text_y = -164, align_x_y = -127, align_y_y = -107, font_y = -70, size_y = -50,
              style_y = -31, color_y = -12, outline_y = 12, outline_color_y = 31, shadow_y = 55,
              shadow_color_y = 74, back_y = 98, back_color_y = 117, opacity_y = 137, cover_y = 156;

TEST_F(text_fixture, every_row_answers_at_its_place_and_binds_its_member) {
  EXPECT_NE(h.control_at<ui_text_field>(0, text_y), nullptr);
  EXPECT_NE(h.control_at<ui_text_field>(0, font_y), nullptr);
  EXPECT_NE(h.control_at<ui_chooser>(0, align_x_y), nullptr);
  EXPECT_NE(h.control_at<ui_chooser>(0, align_y_y), nullptr);
  EXPECT_NE(h.control_at<ui_edit_field>(0, size_y), nullptr);
  EXPECT_NE(h.control_at<ui_edit_field>(0, opacity_y), nullptr);
  for (const int y : {style_y, outline_y, shadow_y, back_y, cover_y})
    EXPECT_NE(h.control_at<ui_check_box>(-47, y), nullptr) << y;
  EXPECT_NE(h.control_at<ui_check_box>(-2, style_y), nullptr);
  for (const int y : {color_y, outline_color_y, shadow_color_y, back_color_y}) {
    EXPECT_NE(h.control_at<ui_color_field>(-8, y), nullptr) << y;
    EXPECT_NE(h.control_at<ui_color_spot>(46, y), nullptr) << y;
  }
  // The headings take no mouse.
  for (const int y : {-181, -144, -87}) EXPECT_EQ(h.handler(0, y), nullptr) << y;
  // The tab's rows follow its height: the first heading sits 9 below the top edge.
  panel::pp_tab_text tall(s, 400);
  tab_testing::tab_harness th(tall);
  EXPECT_NE(th.control_at<ui_text_field>(0, text_y - 10), nullptr);
  EXPECT_NE(th.control_at<ui_check_box>(-47, cover_y - 10), nullptr);

  // The alignment choosers step through 0..2 and wrap.
  h.wheel(0, align_x_y, -120);
  EXPECT_EQ(layer().text_align_x(), 2);
  h.wheel(0, align_x_y, -120);
  EXPECT_EQ(layer().text_align_x(), 0);
  h.wheel(0, align_y_y, 120);
  EXPECT_EQ(layer().text_align_y(), 0);
  EXPECT_EQ(h.control_at<ui_chooser>(0, align_y_y)->choice_caption(2), translate("align_y_bottom"));

  h.click(ui::left_button, -47, style_y);
  h.click(ui::left_button, -2, style_y);
  h.click(ui::left_button, -47, cover_y);
  EXPECT_TRUE(layer().text_bold());
  EXPECT_TRUE(layer().text_italic());
  EXPECT_TRUE(layer().text_back_cover_layer());
  ASSERT_TRUE(h.type(-8, color_y, u"10 20 30"));
  EXPECT_EQ(layer().text_color(), (lib::color{255, 10, 20, 30}));

  // Size: half away from zero, then the layer's floor of 6.
  const struct {
    std::u16string typed;
    std::int32_t stored;
    std::u16string shown;
  } sizes[] = {{u"3", 6, u"6 px"},
               {u"12.5", 13, u"13 px"},
               {u"-0.5", 6, u"6 px"},
               {u"250", 250, u"250 px"},
               {u"40.4", 40, u"40 px"}};
  for (const auto& r : sizes) {
    ASSERT_TRUE(h.type(0, size_y, r.typed));
    EXPECT_EQ(layer().text_size(), r.stored) << std::string(r.typed.begin(), r.typed.end());
    EXPECT_EQ(h.shown(0, size_y), r.shown);
  }
  h.control_at<ui_edit_field>(0, size_y)->toggle_reset();
  EXPECT_EQ(layer().text_size(), 16);
  // Only the selected layer changed.
  EXPECT_EQ(s.layer_at(1).text_attributes(), text_attr{});
}

TEST_F(text_fixture, outline_and_shadow_live_in_their_alpha_and_tick_for_any_non_zero) {
  struct flag_row {
    const char* name;
    int box_y, color_y;
    std::uint8_t on;
    lib::color (track_info::*get)() const;
    void (track_info::*set)(lib::color);
  };
  const flag_row rows[] = {
      {"outline", outline_y, outline_color_y, 255, &track_info::text_outline_color,
       &track_info::set_text_outline_color},
      {"shadow", shadow_y, shadow_color_y, 128, &track_info::text_shadow_color,
       &track_info::set_text_shadow_color},
  };
  for (const flag_row& r : rows) {
    const auto colour = [&] { return (layer().*r.get)(); };
    // Choosing a colour while off switches it on with its own alpha, never 255 for the shadow.
    ASSERT_TRUE(h.type(-8, r.color_y, u"255 0 0"));
    EXPECT_EQ(colour(), (lib::color{r.on, 255, 0, 0})) << r.name;
    h.click(ui::left_button, -47, r.box_y);
    EXPECT_EQ(colour(), (lib::color{0, 255, 0, 0})) << r.name;
    h.click(ui::left_button, -47, r.box_y);
    EXPECT_EQ(colour(), (lib::color{r.on, 255, 0, 0})) << r.name;
    // Any non-zero alpha reads as on, so the next click switches it off.
    for (const std::uint8_t a : {1, 127, 200}) {
      (layer().*r.set)({a, 1, 2, 3});
      h.click(ui::left_button, -47, r.box_y);
      EXPECT_EQ(colour(), (lib::color{0, 1, 2, 3})) << r.name << " " << int(a);
    }
    h.click(ui::left_button, -47, r.box_y);
    EXPECT_EQ(colour(), (lib::color{r.on, 1, 2, 3})) << r.name;
  }

  // The swatch's dialog sees the shadow opaque; the outline as it is stored.
  std::vector<std::uint8_t> seen;
  ui::install_color_dialog([&](lib::color& c) {
    seen.push_back(c.a);
    c.r = 9;
    return true;
  });
  layer().set_text_outline_color({0, 1, 2, 3});
  h.click(ui::left_button, 46, outline_color_y);
  h.click(ui::left_button, 46, shadow_color_y);
  ui::install_color_dialog({});
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(layer().text_outline_color(), (lib::color{255, 9, 2, 3}));
  EXPECT_EQ(layer().text_shadow_color(), (lib::color{128, 9, 2, 3}));
}

TEST_F(text_fixture, background_opacity_is_the_colour_alpha_in_percent) {
  EXPECT_EQ(h.shown(0, opacity_y), u"50%");  // the default alpha 128
  const struct {
    std::u16string typed;
    std::uint8_t alpha;
    std::u16string shown;
  } rows[] = {{u"50", 128, u"50%"}, {u"0", 0, u"0%"},       {u"100", 255, u"100%"},
              {u"30", 77, u"30%"},  {u"150", 255, u"100%"}, {u"-20", 0, u"0%"},
              {u"0.2", 1, u"0%"},   {u"0.1", 0, u"0%"}};
  for (const auto& r : rows) {
    layer().set_text_back_color({200, 4, 5, 6});
    ASSERT_TRUE(h.type(0, opacity_y, r.typed));
    EXPECT_EQ(layer().text_back_color(), (lib::color{r.alpha, 4, 5, 6}))
        << std::string(r.typed.begin(), r.typed.end());
    EXPECT_EQ(h.shown(0, opacity_y), r.shown);
  }
  EXPECT_EQ(panel::back_opacity_percent(255), 100);
  EXPECT_EQ(panel::back_opacity_alpha(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(panel::back_opacity_alpha(1e300), 255);
  // The reset value 100 stores 255.
  h.control_at<ui_edit_field>(0, opacity_y)->toggle_reset();
  EXPECT_EQ(layer().text_back_color().a, 255);

  // A new background colour keeps the opacity and the on/off flag; the swatch sees it opaque.
  ASSERT_TRUE(h.type(0, opacity_y, u"30"));
  ASSERT_TRUE(h.type(-8, back_color_y, u"10 20 30"));
  EXPECT_EQ(layer().text_back_color(), (lib::color{77, 10, 20, 30}));
  EXPECT_EQ(h.shown(0, opacity_y), u"30%");
  EXPECT_FALSE(layer().text_back_enabled());
  std::uint8_t seen = 0;
  ui::install_color_dialog([&](lib::color& c) {
    seen = c.a;
    c.b = 99;
    return true;
  });
  h.click(ui::left_button, 46, back_color_y);
  ui::install_color_dialog({});
  EXPECT_EQ(seen, 255);
  EXPECT_EQ(layer().text_back_color(), (lib::color{77, 10, 20, 99}));
  h.click(ui::left_button, -47, back_y);
  EXPECT_TRUE(layer().text_back_enabled());
  EXPECT_EQ(layer().text_back_color().a, 77);
}

TEST_F(text_fixture, edit_text_hands_back_bare_line_feeds_and_cancel_changes_nothing) {
  layer().set_text(u"first\nsecond\nthird");
  auto* field = h.control_at<ui_text_field>(0, text_y);
  ASSERT_NE(field, nullptr);
  // One line, blanks for the breaks, cut after 14 characters.
  EXPECT_EQ(field->shown_text(), u"first second t...");

  // The dialog gets the text as it is stored; what comes back keeps only line feeds.
  dialog.reply({{"result", "ok"}, {"text", "one\r\ntwo\rthree\r\n\xc3\xa9"}});
  double_click(0, text_y);
  proto::message asked;
  ASSERT_TRUE(dialog.took(asked));
  EXPECT_EQ(asked.text("kind"), "text");
  EXPECT_EQ(asked.text("text"), "first\nsecond\nthird");
  EXPECT_EQ(layer().text(), u"one\ntwo\nthree\n\u00e9");
  EXPECT_FALSE(field->editing());

  // Saved unchanged, the text stays exactly as it was.
  dialog.reply({{"result", "ok"}, {"text", "one\ntwo\nthree\n\xc3\xa9"}});
  EXPECT_TRUE(panel::edit_text_layer(s));
  EXPECT_EQ(layer().text(), u"one\ntwo\nthree\n\u00e9");

  // Cancel, an unanswered dialog and a missing helper change nothing.
  dialog.reply({{"result", "cancel"}, {"text", "dropped"}});
  EXPECT_FALSE(panel::edit_text_layer(s));
  dialog.no_reply();
  EXPECT_FALSE(panel::edit_text_layer(s));
  ::setenv("VKR_DIALOG_HELPER", (dialog.root / "missing").c_str(), 1);
  EXPECT_FALSE(panel::edit_text_layer(s));
  EXPECT_EQ(layer().text(), u"one\ntwo\nthree\n\u00e9");
}

TEST_F(text_fixture, the_viewer_edits_a_layer_by_index_and_only_a_text_layer) {
  state_testing::fill(s, 1);  // a third layer
  for (const std::size_t i : {0, 2}) s.layer_at(i).kind = track_info::st_text;
  s.layer_at(1).kind = track_info::st_image;
  s.layer_select_none();  // the viewer's call needs no selection
  dialog.reply({{"result", "ok"}, {"text", "new"}});
  proto::message asked;
  EXPECT_TRUE(panel::edit_layer_text(s, 2));
  EXPECT_TRUE(dialog.took(asked));
  EXPECT_EQ(s.layer_at(2).text(), u"new");
  EXPECT_EQ(s.layer_at(0).text(), u"");
  // Another kind or an index past the stack opens no dialog.
  EXPECT_FALSE(panel::edit_layer_text(s, 1));
  EXPECT_FALSE(panel::edit_layer_text(s, 3));
  EXPECT_FALSE(dialog.took(asked));
  EXPECT_EQ(s.layer_at(1).text(), u"");
  // Without one selected text layer the tab's action opens nothing either.
  EXPECT_FALSE(panel::edit_text_layer(s));
  EXPECT_FALSE(dialog.took(asked));
}

TEST_F(text_fixture, the_font_chooser_starts_on_the_layer_font_and_stores_its_answer) {
  layer().set_font("Verdana");
  layer().set_text_size(40);
  layer().set_text_bold(true);
  dialog.reply({{"result", "ok"},
                {"face", "DejaVu Serif"},
                {"size", "3"},
                {"weight", "600"},
                {"italic", "1"}});
  double_click(0, font_y);
  proto::message asked;
  ASSERT_TRUE(dialog.took(asked));
  EXPECT_EQ(asked.text("kind"), "font");
  EXPECT_EQ(asked.number("size", 0), 40);
  EXPECT_EQ(asked.number("weight", 0), 700);
  EXPECT_EQ(asked.number("italic", 1), 0);
  EXPECT_EQ(layer().font(), "DejaVu Serif");
  EXPECT_EQ(layer().text_size(), 6);  // the layer's floor
  EXPECT_FALSE(layer().text_bold());  // bold means a weight of 700 or more
  EXPECT_TRUE(layer().text_italic());
  EXPECT_EQ(h.control_at<ui_text_field>(0, font_y)->shown_text(), u"DejaVu Serif");

  dialog.reply({{"result", "cancel"}, {"face", "Other"}, {"size", "20"}, {"weight", "700"}});
  EXPECT_FALSE(panel::choose_text_font(s));
  EXPECT_EQ(layer().font(), "DejaVu Serif");
  EXPECT_EQ(layer().text_size(), 6);

  // A right click on the font field opens no menu; on the text field it opens the tab's own.
  test::menu_script menus;
  h.click(ui::right_button, 0, font_y);
  EXPECT_TRUE(menus->shown.empty());
  h.click(ui::right_button, 0, text_y);
  ASSERT_EQ(menus->shown.size(), 1u);
  const auto& entries = menus->last();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].caption, translate("pp_tab_text.cm_edit_text"));
  EXPECT_TRUE(entries[1].separator());
  EXPECT_EQ(entries[2].caption, translate("pp_tab_text.cm_save_attr_as_default"));

  // Its first entry runs Edit Text.
  menus->choose = translate("pp_tab_text.cm_edit_text");
  dialog.reply({{"result", "ok"}, {"text", "from the menu"}});
  h.click(ui::right_button, 0, text_y);
  EXPECT_EQ(layer().text(), u"from the menu");
}

// Faces "installed" by name; any other falls back to "Fallback Sans".
struct named_engine final : vkr::platform::font_engine {
  std::set<std::string> installed;
  struct face final : vkr::platform::font_face {
    test::fixed_font inner;
    std::string name;
    std::string family() const override { return name; }
    vkr::platform::font_metrics metrics() const override { return inner.metrics(); }
    std::int32_t text_width(std::u16string_view t) override { return inner.text_width(t); }
    void draw(std::u16string_view t, std::uint8_t* c, std::int32_t w, std::int32_t h,
              std::ptrdiff_t stride) override {
      inner.draw(t, c, w, h, stride);
    }
  };
  std::shared_ptr<vkr::platform::font_face> open(const vkr::platform::font_request& r) override {
    auto f = std::make_shared<face>();
    f->name = installed.count(r.face) ? r.face : "Fallback Sans";
    return f;
  }
};

TEST_F(text_fixture, a_face_that_is_not_installed_starts_the_chooser_on_its_stand_in) {
  auto engine = std::make_shared<named_engine>();
  engine->installed = {"Verdana"};
  vkr::platform::install_font_engine(engine);
  proto::message asked;
  const struct {
    std::string face, asked;
  } rows[] = {{"Arial", "Fallback Sans"}, {"Verdana", "Verdana"}, {"", "Fallback Sans"}};
  for (const auto& r : rows) {
    layer().set_font(r.face);
    dialog.no_reply();
    EXPECT_FALSE(panel::choose_text_font(s));
    ASSERT_TRUE(dialog.took(asked)) << r.face;
    EXPECT_EQ(asked.text("face"), r.asked) << r.face;
    // Cancelled: the layer keeps the name it had, installed or not.
    EXPECT_EQ(layer().font(), r.face);
  }
  vkr::platform::install_font_engine(fonts.engine);
}

TEST_F(text_fixture, make_default_copies_the_layer_attributes_into_the_state) {
  layer().set_font("Verdana");
  layer().set_text_size(40);
  layer().set_text_color({255, 1, 2, 3});
  layer().set_text_outline_color({255, 4, 5, 6});
  layer().set_text_shadow_color({128, 7, 8, 9});
  layer().set_text_back_enabled(true);
  layer().set_text_back_color({77, 10, 11, 12});
  layer().set_text_align_x(2);
  const text_attr wanted = layer().text_attributes();

  test::menu_script menus;
  menus->choose = translate("pp_tab_text.cm_save_attr_as_default");
  h.click(ui::right_button, 0, text_y);
  EXPECT_EQ(s.default_text_attr(), wanted);
  proto::message asked;
  EXPECT_FALSE(dialog.took(asked));
  // A text layer made afterwards starts with them.
  ASSERT_TRUE(s.add_default_text_layer(u"new"));
  EXPECT_EQ(s.layer_at(0).text(), u"new");
  EXPECT_EQ(s.layer_at(0).text_attributes(), wanted);

  // Without one selected layer nothing is copied.
  s.set_default_text_attr({});
  s.layer_select_none();
  panel::save_text_attr_as_default(s);
  s.toggle_layer_selected(0);
  s.toggle_layer_selected(1);
  panel::save_text_attr_as_default(s);
  EXPECT_EQ(s.default_text_attr(), text_attr{});
}

TEST(TextTab, RowsDimWithoutExactlyOneTextLayer) {
  const struct {
    const char* name;
    std::int32_t kind;
    std::vector<std::int32_t> selected;
    bool on;
  } rows[] = {
      {"text", track_info::st_text, {0}, true},
      {"image", track_info::st_image, {0}, false},
      {"adjustment", track_info::st_adjustment, {0}, false},
      {"none selected", track_info::st_text, {}, false},
      {"two selected", track_info::st_text, {0, 1}, false},
  };
  for (const auto& r : rows) {
    test::fixed_fonts fonts;
    dialog_stub dialog;
    test::menu_script menus;
    state s;
    tab_testing::fill_kind(s, 2, r.kind);
    s.layer_select_none();
    for (const std::int32_t i : r.selected) s.toggle_layer_selected(i);
    panel::pp_tab_text tab(s, 380);
    tab_testing::tab_harness h(tab);
    EXPECT_EQ(panel::is_text_layer_selected(s), r.on) << r.name;
    // Fields take the mouse only while active; check boxes and choosers answer and do nothing.
    EXPECT_EQ(h.control_at<ui_text_field>(0, text_y) != nullptr, r.on) << r.name;
    EXPECT_EQ(h.control_at<ui_text_field>(0, font_y) != nullptr, r.on) << r.name;
    EXPECT_EQ(h.control_at<ui_edit_field>(0, size_y) != nullptr, r.on) << r.name;
    EXPECT_EQ(h.control_at<ui_edit_field>(0, opacity_y) != nullptr, r.on) << r.name;
    EXPECT_EQ(h.control_at<ui_color_field>(-8, outline_color_y) != nullptr, r.on) << r.name;
    EXPECT_EQ(h.control_at<ui_color_spot>(46, back_color_y) != nullptr, r.on) << r.name;
    EXPECT_NE(h.control_at<ui_check_box>(-47, outline_y), nullptr) << r.name;
    EXPECT_NE(h.control_at<ui_chooser>(0, align_x_y), nullptr) << r.name;
    if (r.on) continue;
    EXPECT_EQ(h.shown(0, size_y), u"(none)") << r.name;
    h.click(ui::left_button, -47, outline_y);
    h.click(ui::left_button, -47, shadow_y);
    h.click(ui::left_button, -47, style_y);
    h.wheel(0, align_x_y, 120);
    h.type(0, size_y, u"30");
    h.click(ui::right_button, 0, text_y);
    dialog.reply({{"result", "ok"}, {"text", "x"}, {"face", "F"}, {"size", "30"}});
    EXPECT_FALSE(panel::edit_text_layer(s)) << r.name;
    if (r.selected.size() != 1) {
      EXPECT_FALSE(panel::choose_text_font(s)) << r.name;
    }
    panel::save_text_attr_as_default(s);
    if (r.selected.size() != 1) {
      EXPECT_EQ(s.default_text_attr(), text_attr{}) << r.name;
    }
    EXPECT_TRUE(menus->shown.empty()) << r.name;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(s.layer_at(i).text_attributes(), text_attr{}) << r.name << " " << i;
      EXPECT_EQ(s.layer_at(i).text(), u"") << r.name << " " << i;
    }
  }
}

TEST(TextTab, IsTheFifthTabOfThePanel) {
  test::fixed_fonts fonts;
  state s;
  EXPECT_NE(dynamic_cast<panel::pp_tab_text*>(panel::make_tab(4, s, 380).get()), nullptr);
}

}  // namespace
