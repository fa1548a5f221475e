// Deleting the selected layers: what becomes selected, when a source's cached frames go,
// and the record that the undo slot keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layers/layer_cache_calls.h"
#include "state/stack_test_support.h"
#include "state/state.h"
#include "state/state_test_support.h"
#include "state/undo_records.h"

namespace {

using state_testing::names;
using state_testing::timed_layer;
using vkr::state;
using index_set = std::set<std::int32_t>;

// Records the folders whose cached frames the layers drop.
class drop_recorder : public layer_cache_calls {
 public:
  // The recorder is the installed layer cache for just its own lifetime. The tests that use it
  // declare it before the state, so the state is destroyed while the recorder is still in place.
  drop_recorder() { set_layer_cache(this); }
  ~drop_recorder() override { set_layer_cache(nullptr); }
  void drop_file(const std::string& p) override { drops.push_back(p); }
  void drop_folder(const std::string& p) override { drops.push_back(p); }
  void drop_stale(const std::string&) override {}
  void cancel_preloads(const cache_layer&) override {}
  void start_preload(const cache_layer&, std::int32_t, std::int32_t, std::int32_t) override {}
  std::vector<std::string> drops;
};

track_info sequence(const std::string& folder, const std::string& name) {
  track_info l = timed_layer(0, 10);
  l.kind = track_info::st_sequence;
  l.path = folder;
  l.pattern = "f.????.exr";
  l.name = name;
  return l;
}

// Null when the slot is empty or holds a record of another type. The pointer is borrowed from the
// slot, so do not keep it past a command that sets a new record.
const undo_delete_layer* record(state& s) {
  return dynamic_cast<const undo_delete_layer*>(s.current_undo().get());
}

// add_layer puts each layer on top, so the stack reads first, second, other. Deleting index 0
// counts two readers of /shots/a/ and drops nothing; the next deletion counts one and drops the
// folder.
TEST(DeleteLayers, TwoLayersOnOneSequenceKeepItsFramesUntilTheLastGoes) {
  drop_recorder cache;
  state s;
  s.add_layer(sequence("/shots/b/", "other"), false);
  s.add_layer(sequence("/shots/a/", "second"), false);
  s.add_layer(sequence("/shots/a/", "first"), false);
  s.select_layer(0);
  s.layer_delete_selected();
  EXPECT_EQ(names(s), "second other ");
  EXPECT_TRUE(cache.drops.empty());
  s.layer_delete_selected();  // "second" is selected now, the last reader of /shots/a/
  EXPECT_EQ(names(s), "other ");
  EXPECT_EQ(cache.drops, std::vector<std::string>{"/shots/a/"});
}

// Readers are counted again before each erase. Counted once up front, both layers would see two
// readers and the folder's frames would not be dropped.
TEST(DeleteLayers, BothReadersDeletedTogetherDropOnce) {
  drop_recorder cache;
  state s;
  s.add_layer(sequence("/shots/a/", "b"), false);
  s.add_layer(sequence("/shots/a/", "a"), false);
  s.layer_select_all();
  s.layer_delete_selected();
  EXPECT_EQ(s.layer_count(), 0u);
  // The second reader is gone by the time the first is deleted.
  EXPECT_EQ(cache.drops, std::vector<std::string>{"/shots/a/"});
}

// The smallest deleted index stays selected if a layer still stands there, otherwise the new last
// one. Deleting 1 and 3 of five leaves three layers and selects 1, the old layer 2; deleting 4
// leaves four and selects 3.
TEST(DeleteLayers, TheNextLayerOrTheNewBottomBecomesSelected) {
  struct row {
    int layers;
    index_set selected;
    std::string left;
    index_set selection_after;
  };
  const std::vector<row> rows = {
      {5, {1, 3}, "0 2 4 ", {1}}, {5, {4}, "0 1 2 3 ", {3}}, {3, {0, 1, 2}, "", {}},
      {3, {1, 7}, "0 2 ", {1}},  // an index past the stack names no layer
      {1, {0}, "", {}},
  };
  for (const row& r : rows) {
    state s;
    state_testing::fill(s, r.layers);
    // Toggling takes out an index that is already selected, so each row starts from none.
    s.layer_select_none();
    for (const std::int32_t i : r.selected) s.toggle_layer_selected(i);
    s.layer_delete_selected();
    EXPECT_EQ(names(s), r.left);
    EXPECT_EQ(s.selection(), r.selection_after) << r.left;
    ASSERT_NE(record(s), nullptr);
    EXPECT_EQ(record(s)->layer_count(), s.layer_count());
    std::vector<std::int32_t> deleted;
    for (const std::int32_t i : r.selected)
      if (i < r.layers) deleted.push_back(i);
    EXPECT_EQ(record(s)->indices(), deleted);
    ASSERT_EQ(record(s)->layers().size(), deleted.size());
    // Layers are erased from the largest index down, yet each is put at the front of the list, so
    // the record holds them in ascending order, matching its indices.
    for (std::size_t k = 0; k < deleted.size(); ++k)
      EXPECT_EQ(record(s)->layers()[k].name, std::to_string(deleted[k]));
  }
}

TEST(DeleteLayers, ReleasesWatchesAndTheFixedLength) {
  state s;
  s.set_length(500, false);  // typed before any layer: fixed
  s.add_layer(timed_layer(0, 10), false);
  s.add_layer(timed_layer(0, 10), false);
  ASSERT_TRUE(s.length_fixed());
  s.layer_at(0).folder_watch = std::make_shared<int>(1);
  // A weak pointer adds no owner, so it expires once the layer lets go. The watch is stopped
  // before the layer is copied for the record; a copy made earlier would keep it alive.
  const std::weak_ptr<void> watch = s.layer_at(0).folder_watch;
  s.select_layer(0);
  s.layer_delete_selected();
  EXPECT_FALSE(s.length_fixed());
  EXPECT_TRUE(watch.expired());  // neither the stack nor the record holds it
  EXPECT_EQ(s.length(), 500);
}

// An empty deletion returns before set_undo, so the earlier change stays in the slot.
TEST(DeleteLayers, NothingSelectedKeepsThePreviousRecord) {
  state s;
  s.add_layer(timed_layer(0, 10), false);
  const auto previous = std::make_shared<undo_blend_mode_change>(
      std::map<std::int32_t, std::int32_t>{{s.layer_at(0).id, 0}}, 1);
  s.set_undo(previous);
  s.layer_select_none();
  s.layer_delete_selected();
  EXPECT_EQ(s.layer_count(), 1u);
  EXPECT_EQ(s.current_undo(), previous);
}

}  // namespace
