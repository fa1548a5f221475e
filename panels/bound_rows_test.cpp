// Rows bound to the selected layer: what they read and write with none, one or two layers
// selected, the rounding into integer members, and which edits drop the layer's pictures.
#include "panels/bound_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/image.h"
#include "layers/layer_cache_calls.h"
#include "state/stack_test_support.h"

namespace {

using vkr::state;
// The selection tests fill a state with layers, choose some through select, call a panel binding
// and then look straight at the layers' own members. The unselected layers are checked too, so an
// edit that reaches the wrong layer fails as surely as one that is lost. Expected values sit in
// tables beside their inputs, and the failing input or case is streamed into the message. The last
// test also registers a spy in place of the frame cache, to show which edits touch held pictures
// and that none of them calls the cache.
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(BoundRows, RoundsHalvesAwayFromZeroAndSaturates) {
  struct row {
    double in;
    std::int32_t out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The row 2.5 to 3 tells this rounding from half-to-even, which would give 2. 2147483646.5 is
  // itself a half and rounds up to exactly int_max, while 2147483647.4 lies past the limit, so
  // both sides of the edge are covered.
  const std::vector<row> rows = {
      {0.0, 0},
      {0.49, 0},
      {0.5, 1},
      {1.5, 2},
      {2.5, 3},
      {-0.49, 0},
      {-0.5, -1},
      {-2.5, -3},
      {60.4, 60},
      {2147483646.5, int_max},
      {2147483647.4, int_max},
      {-2147483648.4, int_min},
      {-2147483647.5, int_min},
      {1e15, int_max},
      {-1e15, int_min},
      {inf, int_max},
      {-inf, int_min},
      {std::nan(""), 0},
  };
  for (const row& r : rows) EXPECT_EQ(panel::round_to_int(r.in), r.out) << r.in;
}

// Three layers "0" (top) .. "2"; sel names the selected indices.
struct selection_case {
  std::set<std::int32_t> sel;
  bool active;
  std::size_t target;  // the layer that edits reach when active
};

// Toggling flips a layer, so the selection is emptied first; otherwise an index that was already
// selected would be switched off. Afterwards exactly the indices in sel are selected, whatever was
// selected before.
void select(state& s, const std::set<std::int32_t>& sel) {
  s.layer_select_none();
  for (const std::int32_t i : sel) s.toggle_layer_selected(i);
}

TEST(BoundRows, OnlyOneSelectedLayerIsReadAndWritten) {
  // The cases are no layer, one layer and two layers. The target 0 of the inactive cases is never
  // used, because each use is guarded by active.
  const std::vector<selection_case> cases = {{{}, false, 0}, {{1}, true, 1}, {{0, 2}, false, 0}};
  for (const selection_case& c : cases) {
    state s;
    state_testing::fill(s, 3);
    // Each layer gets its own numbers, opacity 40, 41, 42 and scale 10, 11, 12, so reading a
    // neighbour gives a wrong value instead of passing by chance.
    for (std::size_t i = 0; i < 3; ++i) {
      s.layer_at(i).opacity = 40 + static_cast<std::int32_t>(i);
      s.layer_at(i).length_scale = 10.0 + static_cast<double>(i);
      s.layer_at(i).border = false;
    }
    select(s, c.sel);
    const std::string where = "selected " + std::to_string(c.sel.size());
    EXPECT_EQ(panel::has_selected_layer(s), c.active) << where;
    EXPECT_EQ(panel::selected_predicate(s)(), c.active) << where;
    EXPECT_EQ(panel::selected_layer(s) != nullptr, c.active) << where;

    const panel::number_binding opacity = panel::bind_number(s, &track_info::opacity);
    const panel::number_binding scale = panel::bind_number(s, &track_info::length_scale);
    const panel::flag_binding border = panel::bind_flag(s, &track_info::border);
    // Neutral values without a layer, the member widened to double with one.
    EXPECT_EQ(opacity.get(), c.active ? 40.0 + static_cast<double>(c.target) : 0.0) << where;
    EXPECT_EQ(scale.get(), c.active ? 10.0 + static_cast<double>(c.target) : 0.0) << where;
    EXPECT_FALSE(border.get()) << where;

    // An integer member rounds what is typed, so 60.5 is stored as 61, while the double member
    // takes 2.25 unchanged.
    opacity.set(60.5);
    scale.set(2.25);
    border.set(true);
    // With no layer or two selected, hit is false for every index, so all three layers must still
    // hold their starting values.
    for (std::size_t i = 0; i < 3; ++i) {
      const bool hit = c.active && i == c.target;
      const track_info& l = s.layer_at(i);
      EXPECT_EQ(l.opacity, hit ? 61 : 40 + static_cast<std::int32_t>(i)) << where << " " << i;
      EXPECT_EQ(l.length_scale, hit ? 2.25 : 10.0 + static_cast<double>(i)) << where;
      EXPECT_EQ(l.border, hit) << where << " " << i;
    }
    if (c.active) {
      EXPECT_EQ(opacity.get(), 61.0);
      EXPECT_TRUE(border.get());
      opacity.set(1e15);  // typed far out of range: saturates rather than wraps
      EXPECT_EQ(s.layer_at(c.target).opacity, int_max);
      opacity.set(-1e15);
      EXPECT_EQ(s.layer_at(c.target).opacity, int_min);
    }
  }
}

TEST(BoundRows, BindingsFollowTheSelectionWithoutBeingMadeAgain) {
  state s;
  state_testing::fill(s, 2);
  s.layer_at(0).opacity = 10;
  s.layer_at(1).opacity = 20;
  // Bound once, before the test selects anything; the later reads go through this same pair, so a
  // getter that kept a layer pointer from binding time would fail.
  const panel::number_binding opacity = panel::bind_number(s, &track_info::opacity);
  select(s, {1});
  EXPECT_EQ(opacity.get(), 20.0);
  select(s, {0, 1});
  EXPECT_EQ(opacity.get(), 0.0);
  select(s, {0});
  EXPECT_EQ(opacity.get(), 10.0);
  s.layer_at(0).opacity = 33;  // changed elsewhere: read again, never copied
  EXPECT_EQ(opacity.get(), 33.0);
}

TEST(BoundRows, LayerLabelNumbersFromOne) {
  state s;
  state_testing::fill(s, 3);
  s.layer_at(2).name = "shot_010";
  // The expectation is built from display_name, so only the one-based number and the ". "
  // separator are fixed here: index 2 reads "3. ".
  EXPECT_EQ(panel::layer_label(s, 2), "3. " + s.layer_at(2).display_name());
  EXPECT_EQ(panel::layer_label(s, 0), "1. " + s.layer_at(0).display_name());
}

TEST(BoundRows, KeyRowsConvertAndClampAndNeutralWithoutLayer) {
  state s;
  state_testing::fill(s, 2);
  // Two selected layers count as no layer, so the getters answer their neutral values and the
  // setters must do nothing.
  select(s, {0, 1});
  for (const bool primary : {true, false}) {
    EXPECT_EQ(panel::bind_key_gain(s, primary).get(), 0.0);
    EXPECT_EQ(panel::bind_key_threshold(s, primary).get(), 0.0);
    EXPECT_FALSE(panel::bind_key_enabled(s, primary).get());
    EXPECT_EQ(panel::key_color_getter(s, primary)(), (lib::color{255, 0, 0, 0}));
    panel::bind_key_gain(s, primary).set(5);
  }
  // 6 is the gain the layer already had; had set(5) come through, it would have been doubled to
  // 10.
  EXPECT_EQ(s.layer_at(0).primary_key.gain, 6);

  select(s, {0});
  struct row {
    double gain_in;
    std::int32_t gain;
    double threshold_in;
    std::int32_t threshold;
  };
  // The gain is doubled before it is rounded and clamped: 2.25 becomes 4.5 and is stored as 5, so
  // it reads back as 2.5, and 30 becomes 60, is held at 42 and reads back as 21. The threshold is
  // not scaled: 47.5 is stored as 48.
  const std::vector<row> rows = {
      {3.0, 6, 48, 48},    {2.25, 5, 47.5, 48}, {21.0, 42, 765, 765},
      {30, 42, 1e15, 765}, {-1, 0, -3, 0},      {-1e15, 0, 254.4, 254},
  };
  for (const bool primary : {true, false}) {
    const panel::number_binding gain = panel::bind_key_gain(s, primary);
    const panel::number_binding threshold = panel::bind_key_threshold(s, primary);
    // A reference into the layer, so the checks below see each new value without fetching the key
    // again.
    const color_key& k = primary ? s.layer_at(0).primary_key : s.layer_at(0).secondary_key;
    for (const row& r : rows) {
      gain.set(r.gain_in);
      threshold.set(r.threshold_in);
      EXPECT_EQ(k.gain, r.gain) << r.gain_in;
      EXPECT_EQ(gain.get(), r.gain / 2.0);
      EXPECT_EQ(k.threshold, r.threshold) << r.threshold_in;
    }
  }
  // The layer that was not selected must still have default keys after all the edits.
  EXPECT_EQ(s.layer_at(1).primary_key, color_key{});
  EXPECT_EQ(s.layer_at(1).secondary_key, color_key{});
}

// Records what the layers ask of the frame cache.
class cache_spy : public layer_cache_calls {
 public:
  // The spy is registered for exactly its own lifetime; without the reset in the destructor,
  // layers would go on calling a destroyed object.
  cache_spy() { set_layer_cache(this); }
  ~cache_spy() override { set_layer_cache(nullptr); }
  void drop_file(const std::string& p) override { calls.push_back("file " + p); }
  void drop_folder(const std::string& p) override { calls.push_back("folder " + p); }
  void drop_stale(const std::string& p) override { calls.push_back("stale " + p); }
  void cancel_preloads(const cache_layer&) override { calls.push_back("cancel"); }
  void start_preload(const cache_layer&, std::int32_t, std::int32_t, std::int32_t) override {
    calls.push_back("preload");
  }
  std::vector<std::string> calls;
};

TEST(BoundRows, KeyEditsDropTheHeldPicturesBorderEditsDoNot) {
  struct row {
    std::string name;
    std::function<void(state&)> edit;
    bool drops;
  };
  const std::vector<row> rows = {
      {"key on", [](state& s) { panel::bind_key_enabled(s, true).set(true); }, true},
      {"second key colour",
       [](state& s) {
         panel::key_color_setter(s, false)(lib::color{255, 0, 255, 0});
       },
       true},
      {"gain", [](state& s) { panel::bind_key_gain(s, true).set(4); }, true},
      {"threshold", [](state& s) { panel::bind_key_threshold(s, false).set(100); }, true},
      {"border", [](state& s) { panel::bind_flag(s, &track_info::border).set(true); }, false},
      {"opacity", [](state& s) { panel::bind_number(s, &track_info::opacity).set(50); }, false},
  };
  for (const row& r : rows) {
    // Declared before the state and so destroyed after it: a call made while the layers are torn
    // down still finds a live spy. A new spy for each row also starts with an empty record.
    cache_spy cache;
    state s;
    state_testing::fill(s, 2);
    select(s, {1});
    // Both layers hold a picture, so the unselected layer 0 can show that an edit drops only the
    // picture of the selected layer 1.
    for (std::size_t i = 0; i < 2; ++i)
      s.layer_at(i).current_image = std::make_shared<img::image>();
    // A weak pointer does not keep the picture alive. It expires if layer 0 swaps its picture for
    // another, which the null check alone would miss.
    const std::weak_ptr<img::image> other = s.layer_at(0).current_image;
    r.edit(s);
    EXPECT_EQ(s.layer_at(1).current_image == nullptr, r.drops) << r.name;
    EXPECT_NE(s.layer_at(0).current_image, nullptr) << r.name;
    EXPECT_FALSE(other.expired());
    // The frame cache keeps the unkeyed frames: a key edit only re-keys the layer's own copy.
    EXPECT_TRUE(cache.calls.empty()) << r.name;
  }
}

}  // namespace
