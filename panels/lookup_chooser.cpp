// Stepping, menu, import, export and drawing of the look-up-table chooser.
#include "panels/lookup_chooser.h"

#include <exception>
#include <new>
#include <typeinfo>
#include <utility>

#include "color/lut_export.h"
#include "color/lut_import.h"
#include "foundation/diagnostics.h"
#include "foundation/format.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "platform/dialogs.h"
#include "shell/ui/control_services.h"
#include "shell/ui/drawing.h"
#include "shell/ui/field_kit.h"

namespace panel {

namespace {

// What a failed import or export says on standard error.
template <class Work>
bool reporting_failures(const std::string& path, Work work) {
  // The order of the handlers matters: std::bad_alloc is also a std::exception and would otherwise
  // get the general report. The path serves only the reports.
  try {
    work();
    return true;
  } catch (const io::exception& e) {
    report_io_error(e);
  } catch (const std::bad_alloc&) {
    report_out_of_memory(path);
  } catch (const std::exception& e) {
    report_exception(path, e);
  }
  return false;
}

// The extension the writer wants for the table's output: sRGB-encoded values go to ".cube",
// linear ones to ".cms".
const char* extension_for(const img::lookup_table& table) {
  // When a 3D table is present its flag decides, even if there is a 1D table as well.
  const bool srgb = table.table3d() ? table.srgb_output3() : table.srgb_output1();
  return srgb ? ".cube" : ".cms";
}

}  // namespace

// The buttons copy the member enabled_, not the parameter, which has been moved from by then; this
// needs enabled_ to be declared before them. Their callbacks capture this, so the chooser must
// stay at its address. Their offsets count from the centre: a width of 110 puts them at -47 and
// 46.
pp_lookup_chooser::pp_lookup_chooser(vkr::state& s, int x, int y, int width, int height,
                                     std::function<bool()> enabled, export_function export_fn,
                                     select_function select_fn, file_dialogs dialogs)
    : state_(&s),
      x_(x),
      y_(y),
      width_(width),
      height_(height),
      enabled_(std::move(enabled)),
      export_(std::move(export_fn)),
      select_(std::move(select_fn)),
      dialogs_(std::move(dialogs)),
      previous_button_(8 - width / 2, 0, false, enabled_, [this] { step_back(); }),
      next_button_(width - width / 2 - 9, 0, true, enabled_, [this] { step_forward(); }) {
  // Each dialog is filled in separately, so a caller may supply one and leave the other to the
  // desktop.
  if (!dialogs_.choose_import)
    dialogs_.choose_import = [](std::string& path) {
      return vkr::platform::open_lookup_table_dialog(path);
    };
  if (!dialogs_.choose_export)
    dialogs_.choose_export = [](std::string& path) {
      return vkr::platform::export_lookup_table_dialog(
          path, utf16_to_utf8(translate("pp_lookup_chooser.export")));
    };
}

std::u16string pp_lookup_chooser::display_name(const std::string& name) {
  if (name.empty()) return translate("pp_lookup_chooser.none");
  return utf8_to_utf16(path_filename(name));
}

// Asks for the uncorrected table just to learn its name. An empty result stands both for a layer
// without a table and for no layer to ask.
std::string pp_lookup_chooser::current_name() const {
  std::string name;
  img::lookup_table table;
  if (!export_(name, table, false)) return {};
  return name;
}

// Runs from none to the first entry, on through the list and from the last entry back to none. An
// empty list has nothing to offer, so none stays without a call to select.
void pp_lookup_chooser::step_forward() {
  if (!enabled_()) return;
  auto& list = state_->lookup_table_map();
  const std::string name = current_name();
  if (name.empty()) {
    if (!list.empty()) select(&*list.begin());
    return;
  }
  auto it = list.find(name);
  // A name missing from the list goes to none. It has to be tested first, because std::next must
  // not be applied to end().
  if (it == list.end() || std::next(it) == list.end()) {
    select(nullptr);
    return;
  }
  select(&*std::next(it));
}

void pp_lookup_chooser::step_back() {
  if (!enabled_()) return;
  auto& list = state_->lookup_table_map();
  const std::string name = current_name();
  // end() stands for none and for a name missing from the list, so std::prev below gives the last
  // entry in both cases. With a, b and c the steps from none are c, b, a, none.
  auto it = name.empty() ? list.end() : list.find(name);
  // The first entry steps back to none, and an empty list stops here too, so std::prev has an
  // entry to go back to.
  if (list.empty() || it == list.begin()) {
    select(nullptr);
    return;
  }
  select(&*std::prev(it));
}

void pp_lookup_chooser::show_menu() {
  if (!enabled_()) return;
  // Read once for the marks and for enabling delete; the delete and export actions ask again when
  // they run.
  const std::string name = current_name();
  auto& list = state_->lookup_table_map();
  ui::control_menu menu;
  menu.begin_radio_items();
  menu.add_check_item(
      display_name({}), [this] { select(nullptr); }, name.empty());
  // Entries are found again by name when chosen: an action must not keep a pointer into a
  // list that may change before it runs.
  for (const auto& [entry_name, table] : list) {
    menu.add_check_item(
        display_name(entry_name),
        [this, n = entry_name] {
          auto& now = state_->lookup_table_map();
          // If the entry has gone by the time the item is chosen, the layer keeps its table.
          if (auto it = now.find(n); it != now.end()) select(&*it);
        },
        entry_name == name);
  }
  menu.end_radio_items();
  menu.add_separator();
  menu.add_item(translate("pp_lookup_chooser.import"), [this] { import_table(); });
  menu.add_item(translate("pp_lookup_chooser.export"), [this] { export_table(false); });
  menu.add_item(translate("pp_lookup_chooser.export_with_cc"), [this] { export_table(true); });
  menu.add_separator();
  // Depends on the layer's name alone, so a table that is no longer in the list can still be taken
  // off the layer.
  menu.add_item(
      translate("pp_lookup_chooser.delete"), [this] { delete_table(); }, !name.empty());
  menu.add_item(
      translate("pp_lookup_chooser.delete_unused"),
      [this] { state_->remove_unused_lookup_tables(state_->lookup_table_map()); }, !list.empty());
  menu.show(false);
}

void pp_lookup_chooser::import_table() {
  std::string path;
  if (!dialogs_.choose_import(path) || path.empty()) return;
  img::lookup_table table;
  // The file is read into a local table first, so a failed read leaves both the list and the layer
  // as they were.
  if (!reporting_failures(path, [&] { img::load_lookup_table(path, table); })) return;
  state_->store_lookup_table(path, table);
  auto& list = state_->lookup_table_map();
  // Looked up again so that select gets the list's own entry, not the local table.
  if (auto it = list.find(path); it != list.end()) select(&*it);
}

void pp_lookup_chooser::delete_table() {
  // The name must be read before select(nullptr), after which the layer has none to give. Erasing
  // comes last, when the layer has already let go of the table.
  const std::string name = current_name();
  select(nullptr);
  if (!name.empty()) state_->erase_lookup_table(name);
}

void pp_lookup_chooser::export_table(bool with_correction) {
  std::string name;
  img::lookup_table table;
  if (!export_(name, table, with_correction)) return;
  const std::string base = name.empty() ? std::string("lut") : path_filename(name);
  const auto dot = base.rfind('.');
  // Swaps the extension for the one that suits the table: "a.b.cms" with sRGB output becomes
  // "a.b.cube". A dot in first place is part of the name and not an extension, so ".look" becomes
  // ".look.cube".
  std::string path =
      (dot == std::string::npos || dot == 0 ? base : base.substr(0, dot)) + extension_for(table);
  if (!dialogs_.choose_export(path) || path.empty()) return;
  // The result is not needed: a failure has been reported by then and there is no state to undo.
  reporting_failures(path, [&] { img::save_lookup_table(path, table); });
}

ui::mouse_handler* pp_lookup_chooser::hit_test(ui::point p, ui::point origin, ui::point size) {
  const ui::point centre{origin.x + x_, origin.y + y_};
  // The buttons lie inside the box, so they are asked first; otherwise the box would take their
  // clicks.
  if (auto* h = next_button_.hit_test(p, centre, size)) return h;
  if (auto* h = previous_button_.hit_test(p, centre, size)) return h;
  return ui::contains(rect_from_center(centre, width_, height_), p) ? this : nullptr;
}

void pp_lookup_chooser::paint(img::image& canvas, ui::point origin) {
  const bool on = enabled_();
  const ui::point centre{origin.x + x_, origin.y + y_};
  draw_frame(canvas, rect_from_center(centre, width_, height_),
             on ? ui::palette::frame : ui::palette::dim);
  // A disabled chooser shows dashes without asking for the layer's table. The text gets 32 less
  // than the width, which leaves room for the arrows.
  const std::u16string text =
      on ? fit_text(display_name(current_name()), "panel.value", width_ - 32) : u"---";
  ui::draw_value_text(canvas, centre, text, on ? ui::palette::value : ui::palette::dim);
  previous_button_.paint(canvas, centre);
  next_button_.paint(canvas, centre);
}

void pp_lookup_chooser::click(int button, ui::point, bool) {
  if (button == ui::right_button) show_menu();
}

void pp_lookup_chooser::wheel(ui::point, int amount, int) {
  // A notch is 120 and the division drops any remainder: -240 gives n = -2 and two steps forward,
  // 119 gives none. At most one of the loops runs.
  const int n = amount / 120;
  for (int i = 0; i < -n; ++i) step_forward();
  for (int i = 0; i < n; ++i) step_back();
}

std::u16string pp_lookup_chooser::tooltip(ui::point) {
  if (!enabled_()) return {};
  std::string name;
  img::lookup_table table;
  const bool known = export_(name, table, false);
  std::u16string shown = display_name(known ? name : std::string());
  // The table itself is needed here, not just its name, to tell its kind; one with both parts is
  // shown as 3D.
  if (known && table.table3d())
    shown += u", 3D";
  else if (known && table.table1d())
    shown += u", 1D";
  return lib::format(translate("pp_lookup_chooser.hint"), shown) + u"\n\n" +
         translate("pp_lookup_chooser.hint2");
}

}  // namespace panel
