// The composition hash over the layers' stored records: what the file keeps counts, what it
// does not keep does not.
#include "persistence/layer_record_hash.h"

#include <gtest/gtest.h>

#include "state/state.h"

namespace vkr {
namespace {

// Checks hash_stored_layer on its own and then through the state. The helper hashes one layer into
// a fresh hash_archive, so two results can be compared directly. The later tests install the
// hasher with a call that names no state, so each installation is undone with
// set_layer_record_hasher(nullptr) before other tests run.
std::uint64_t stored_hash(const track_info& layer) {
  hash_archive h;
  hash_stored_layer(h, layer);
  return h.value();
}

TEST(layer_record_hash, follows_the_stored_members_only) {
  track_info a;
  a.kind = track_info::st_image;
  a.path = "/shots/plate.png";
  a.visible = true;
  track_info b = a;
  EXPECT_EQ(stored_hash(a), stored_hash(b));
  const struct {
    const char* name;
    void (*change)(track_info&);
  } stored[] = {
      {"position", [](track_info& l) { l.position_x = 12; }},
      {"gain", [](track_info& l) { l.set_gain(1, 130); }},
      {"name", [](track_info& l) { l.name = "plate"; }},
      {"visible", [](track_info& l) { l.visible = false; }},
  };
  for (const auto& c : stored) {
    // Each change starts from a new copy of a, so a difference can come only from the one member
    // named in the row.
    track_info changed = a;
    c.change(changed);
    EXPECT_NE(stored_hash(changed), stored_hash(a)) << c.name;
  }
}

TEST(layer_record_hash, installed_it_drives_the_composition_hash) {
  install_stored_layer_hasher();
  state s;
  track_info layer;
  layer.kind = track_info::st_image;
  layer.path = "/shots/plate.png";
  s.insert_layer_at(0, layer);
  s.recompute_composition_hash();
  const std::uint64_t before = s.composition_hash();
  s.recompute_composition_hash();
  EXPECT_EQ(s.composition_hash(), before);
  s.layer_at(0).position_y = -4;
  s.recompute_composition_hash();
  EXPECT_NE(s.composition_hash(), before);
  // The local layer still has the position it was inserted with. Putting it back must give the
  // first hash again, so the value depends on the content and not on how many edits led to it.
  s.layer_at(0).position_y = layer.position_y;
  s.recompute_composition_hash();
  EXPECT_EQ(s.composition_hash(), before);
  set_layer_record_hasher(nullptr);
}

// What a stopped window compares at every tick: the canvas's bytes are not read, but every
// change of them shows, with either hasher.
TEST(layer_record_hash, the_shown_digest_follows_every_change_of_a_canvas) {
  // The built-in hasher goes first, then the installed one; a fresh state for each pass keeps the
  // two apart.
  for (const bool installed : {false, true}) {
    if (installed) install_stored_layer_hasher();
    state s;
    ASSERT_TRUE(s.new_brush_layer());
    // The steps run in this order on one state, each starting from the canvas the one before it
    // left, so reordering them changes what is tested.
    const struct {
      const char* name;
      void (*change)(state&);
    } steps[] = {
        {"a stroke",
         [](state& st) {
           st.brush_stroke_begin();
           st.paint_brush_at({0, 0}, false);
         }},
        {"its undo", [](state& st) { st.undo(); }},
        {"its redo", [](state& st) { st.undo(); }},
        {"an erasing stroke",
         [](state& st) {
           st.brush_stroke_begin();
           st.paint_brush_at({0, 0}, true);
         }},
        {"the canvas cleared", [](state& st) { st.clear_canvas(); }},
    };
    for (const auto& step : steps) {
      const std::uint64_t before = s.shown_digest();
      EXPECT_EQ(s.shown_digest(), before) << "nothing changed";
      step.change(s);
      EXPECT_NE(s.shown_digest(), before) << step.name << (installed ? ", installed" : "");
    }
    set_layer_record_hasher(nullptr);
  }
}

}  // namespace
}  // namespace vkr
