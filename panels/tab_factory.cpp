// The table of the property panel's tabs.
#include "panels/tab_factory.h"

#include "foundation/string_table.h"
#include "panels/panel_geometry.h"
#include "panels/pp_tab_blending.h"
#include "panels/pp_tab_placement.h"
#include "panels/tab_brush.h"
#include "panels/tab_color.h"
#include "panels/tab_effects.h"
#include "panels/tab_r3d.h"
#include "panels/tab_source.h"
#include "panels/tab_text.h"

namespace panel {
namespace {

// Turns a tab index into a tab object or a name through one constant table. Each row pairs a
// string-table key with an instance of this template, which hides the concrete tab type behind a
// plain function pointer. The lookups check the index first, so one outside the table gives a
// fallback value.
template <class tab>
std::shared_ptr<ui_group> build(vkr::state& s, int height) {
  return std::make_shared<tab>(s, height);
}

struct tab_entry {
  const char* name_key;
  tab_constructor make;  // null: not built yet
};

// The row position is the tab index, so moving a row renumbers the tabs. A missing row would be
// zero-filled, and its null name_key cannot become a string.
const tab_entry tabs[tab_count] = {
    {"panel.tab_color", build<pp_tab_color>},
    {"panel.tab_placement", build<pp_tab_placement>},
    {"panel.tab_blending", build<pp_tab_blending>},
    {"panel.tab_brush", build<pp_tab_brush>},
    {"panel.tab_text", build<pp_tab_text>},
    {"panel.tab_effects", build<pp_tab_effects>},
    {"panel.tab_source", build<pp_tab_source>},
    {"panel.tab_r3d", build<pp_tab_r3d>},
};

bool in_range(int index) { return index >= 0 && index < tab_count; }

}  // namespace

std::shared_ptr<ui_group> make_tab(int index, vkr::state& s, int height) {
  if (!in_range(index)) return nullptr;
  const tab_constructor make = tabs[index].make;
  return make ? make(s, height) : std::make_shared<ui_group>();
}

std::string tab_name_key(int index) { return in_range(index) ? tabs[index].name_key : ""; }

std::u16string tab_name(int index) {
  return in_range(index) ? translate(tabs[index].name_key) : u"---";
}

}  // namespace panel
