// The source tab's rows and its two choosers over the selected layer's lists.
#include "panels/tab_source.h"

#include <memory>

#include "foundation/string_table.h"
#include "foundation/text.h"
#include "panels/bound_rows.h"
#include "shell/ui/control_services.h"
#include "shell/ui/static_text.h"

namespace panel {

namespace {

// Connects four choosers to the selected layer: image layer, channel view, file version and stereo
// eye. The two list choosers work with positions in the layer's vectors, while the layer stores
// the chosen value itself, and the helpers here translate on each read and write. A list can
// therefore be rescanned or shortened without leaving a stale index in the layer. Without a
// selected layer the reads give a neutral id and the writes do nothing. The state must outlive the
// tab, because the controls refer to it.
int list_size(const vkr::state& s, std::size_t (*size_of)(const track_info&)) {
  const track_info* l = selected_layer(s);
  return l ? static_cast<int>(size_of(*l)) : 0;
}

std::size_t image_layer_count(const track_info& l) { return l.image_layers.size(); }
std::size_t version_count(const track_info& l) { return l.versions.size(); }

// The index of the layer's image-layer selection in its list; -1 for the whole image or a
// selection the file no longer lists.
int image_layer_id(const vkr::state& s) {
  const track_info* l = selected_layer(s);
  if (!l) return -1;
  for (std::size_t i = 0; i < l->image_layers.size(); ++i)
    if (l->image_layers[i] == l->image_layer) return static_cast<int>(i);
  return -1;
}

// Id -1 and an id past the end both store a default-constructed layer, which stands for the whole
// image.
void set_image_layer_id(vkr::state& s, int id) {
  track_info* l = selected_layer(s);
  if (!l) return;
  if (id >= 0 && static_cast<std::size_t>(id) < l->image_layers.size())
    l->set_image_layer(l->image_layers[static_cast<std::size_t>(id)]);
  else
    l->set_image_layer(img::layer{});
}

// A current token missing from the list shows the first one.
int version_id(const vkr::state& s) {
  const track_info* l = selected_layer(s);
  if (!l) return 0;
  for (std::size_t i = 0; i < l->versions.size(); ++i)
    if (l->versions[i] == l->version) return static_cast<int>(i);
  return 0;
}

// An id outside the list is ignored, as no default version exists to fall back on. This matters
// for an empty list, where version_id still reports 0.
void set_version_id(vkr::state& s, int id) {
  track_info* l = selected_layer(s);
  if (!l || id < 0 || static_cast<std::size_t>(id) >= l->versions.size()) return;
  // A copy: the switch may rescan the list it came from.
  const std::string token = l->versions[static_cast<std::size_t>(id)];
  l->switch_version(token);
}

}  // namespace

img_layer_chooser::img_layer_chooser(vkr::state& s, int x, int y, int width, int height)
    : ui_basic_chooser(
          x, y, width, height, selected_predicate(s), [&s] { return image_layer_id(s); },
          [&s](int id) { set_image_layer_id(s, id); }),
      state_(s) {}

// The extra choice is the whole image: three layers give 4 choices, with ids -1 to 2. No selected
// layer gives 0, not 1.
int img_layer_chooser::choice_count() {
  return has_selected_layer(state_) ? list_size(state_, image_layer_count) + 1 : 0;
}

// The count less one is the number of layers. With three, 1 steps to 2 and 2 wraps to -1; with
// none, -1 stays -1.
int img_layer_chooser::next_choice(int id) { return id + 1 < choice_count() - 1 ? id + 1 : -1; }

// From 0 this reaches -1, the whole image. From -1 it wraps to the last layer, which with three
// layers is 4 - 2 = 2.
int img_layer_chooser::previous_choice(int id) {
  return id - 1 >= -1 ? id - 1 : choice_count() - 2;
}

std::u16string img_layer_chooser::choice_caption(int id) {
  if (id < 0) return translate("img_layer_chooser.default");
  const track_info* l = selected_layer(state_);
  // Negative ids have returned above, so the cast to an unsigned type cannot wrap.
  if (l && static_cast<std::size_t>(id) < l->image_layers.size())
    return utf8_to_utf16(l->image_layers[static_cast<std::size_t>(id)].name);
  return u"--";
}

version_chooser::version_chooser(vkr::state& s, int x, int y, int width, int height)
    : ui_basic_chooser(
          x, y, width, height, selected_predicate(s), [&s] { return version_id(s); },
          [&s](int id) { set_version_id(s, id); }),
      state_(s) {
  // The menu lambda holds this, so the chooser must stay at one address for as long as the menu
  // can be opened.
  set_menu([this] { show_menu(); });
}

int version_chooser::choice_count() { return list_size(state_, version_count); }

int version_chooser::next_choice(int id) { return id + 1 < choice_count() ? id + 1 : 0; }

int version_chooser::previous_choice(int id) {
  const int count = choice_count();
  // Without this test an empty list would wrap to -1, which is no version id.
  if (count == 0) return 0;
  return id - 1 >= 0 ? id - 1 : count - 1;
}

std::u16string version_chooser::choice_caption(int id) {
  const track_info* l = selected_layer(state_);
  if (l && id >= 0 && static_cast<std::size_t>(id) < l->versions.size())
    return utf8_to_utf16(l->versions[static_cast<std::size_t>(id)]);
  return u"--";
}

void version_chooser::show_menu() {
  const track_info* l = selected_layer(state_);
  if (!l) return;
  ui::control_menu menu;
  append_choices(menu);
  // The separator parts the versions from the scan item, so an empty list shows the scan alone.
  if (!l->versions.empty()) menu.add_separator();
  // The scan reaches the layer selected now, found again by id when it is chosen.
  const std::int32_t id = l->id;
  // The item captures the state through this local and not through this, so its action does not
  // depend on the chooser.
  vkr::state& s = state_;
  menu.add_item(translate("pp_tab_source.scan_for_new_versions"), [&s, id] {
    const std::size_t i = s.index_of_layer_id(id);
    if (i < s.layer_count()) s.layer_at(i).scan_versions();
  });
  menu.show(true);
}

// Captions start at top and each chooser sits 17 below its own. At height 380 top is -181, which
// puts the choosers at -164, -127, -90 and -33.
pp_tab_source::pp_tab_source(vkr::state& s, int height) {
  const auto selected = selected_predicate(s);
  const int top = 9 - height / 2;
  add(std::make_shared<ui_static_text>(ui::point{0, top}, "pp_tab_source.image_layer", selected));
  add(std::make_shared<img_layer_chooser>(s, 0, top + 17, 110, 17));

  add(std::make_shared<ui_static_text>(ui::point{0, top + 37}, "pp_tab_source.channels", selected));
  auto channels = std::make_shared<ui_chooser>(
      0, top + 54, 110, 17, selected,
      [&s] {
        const track_info* l = selected_layer(s);
        return l ? static_cast<int>(l->channel_view()) : static_cast<int>(vkr::view_rgb);
      },
      [&s](int v) {
        // The setter drops the current picture, so the frame is read again for the new channels.
        if (track_info* l = selected_layer(s)) l->set_channel_view(static_cast<vkr::view_type>(v));
      });
  // The position of a key is the view_type value that gets stored, so this order must match the
  // enum: view_rgb is 9 and view_alpha, the next step, is 10.
  const char* const views[] = {
      "view_b_grayscale", "view_b_color",     "view_b_hidden", "view_g_grayscale", "view_g_color",
      "view_g_hidden",    "view_r_grayscale", "view_r_color",  "view_r_hidden",    "view_rgb",
      "view_alpha",       "view_luma",        "view_depth"};
  for (int i = 0; i < 13; ++i) channels->add_choice(i, views[i]);
  add(channels);

  add(std::make_shared<ui_static_text>(ui::point{0, top + 74}, "pp_tab_source.version", selected));
  add(std::make_shared<version_chooser>(s, 0, top + 91, 110, 17));

  add(std::make_shared<ui_static_text>(ui::point{0, top + 131}, "pp_tab_source.target_view",
                                       selected));
  // The eye is read when the frame is composed: no reload.
  auto eyes = std::make_shared<ui_chooser>(
      0, top + 148, 110, 17, selected,
      [&s] {
        const track_info* l = selected_layer(s);
        return l ? static_cast<int>(l->target_view) : static_cast<int>(tv_both);
      },
      [&s](int v) {
        if (track_info* l = selected_layer(s)) l->target_view = static_cast<target_view_type>(v);
      });
  // These positions are cast to target_view_type in the same way: 2 is both eyes, and a step back
  // from 0 wraps to 4, the half-width side by side.
  const char* const eye_keys[] = {
      "pp_tab_source.target_view_left", "pp_tab_source.target_view_right",
      "pp_tab_source.target_view_both", "pp_tab_source.target_view_side_by_side_full",
      "pp_tab_source.target_view_side_by_side_half"};
  for (int i = 0; i < 5; ++i) eyes->add_choice(i, eye_keys[i]);
  add(eyes);
}

}  // namespace panel
