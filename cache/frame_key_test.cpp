// Frame keys: the member-by-member order, the derived keys and the key of a layer's frame.
#include "cache/frame_key.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "color/lookup_table.h"
#include "color/transfer.h"

namespace {

// Checks the order by changing one member of a base key at a time, then by setting members against
// each other. Derived and requested keys are compared with values set by hand, so a field wrongly
// kept, lost or reset shows up as inequality. The keys are plain values, and no cache or file
// takes part.
TEST(FrameKey, OrderMemberByMember) {
  // Each case: a change that makes the key larger than the default one.
  const struct {
    const char* what;
    std::function<void(frame_key&)> larger;
  } cases[] = {
      {"path", [](frame_key& k) { k.path = "b"; }},
      {"path byte unsigned", [](frame_key& k) { k.path = "a\xe9"; }},
      {"longer path", [](frame_key& k) { k.path = "aa"; }},
      {"layer kind", [](frame_key& k) { k.layer.kind = 1; }},
      {"layer index", [](frame_key& k) { k.layer.index = 0; }},
      {"layer name", [](frame_key& k) { k.layer.name = "x"; }},
      {"r3d resolution", [](frame_key& k) { k.r3d_resolution = 1; }},
      {"r3d preset", [](frame_key& k) { k.r3d_settings.preset = 3; }},
      {"r3d video track", [](frame_key& k) { k.r3d_settings.video_track = 1; }},
      {"resolution", [](frame_key& k) { k.resolution = cache_half; }},
      {"table flag", [](frame_key& k) { k.has_table3d = true; }},
      {"checksum unsigned", [](frame_key& k) { k.table3d_checksum = 0x8000000000000000u; }},
  };
  frame_key base;
  base.path = "a";
  for (const auto& c : cases) {
    frame_key k = base;
    c.larger(k);
    // A member missing from the tuple would leave neither key smaller while == still tells them
    // apart; the three checks together catch that.
    EXPECT_TRUE(base < k) << c.what;
    EXPECT_FALSE(k < base) << c.what;
    EXPECT_FALSE(k == base) << c.what;
  }
  // An earlier member decides before a later one, even against it.
  frame_key early = base, late = base;
  // The path is compared first, so "a" before "b" settles it and the larger kelvin and resolution
  // in late are never reached.
  early.path = "b";
  late.resolution = cache_quarter;
  late.r3d_settings.kelvin = 100000;
  EXPECT_TRUE(late < early);
  frame_key negative = base;
  // Compared as unsigned, -5 would become a huge value and sort after base.
  negative.r3d_settings.tint = -5;  // signed
  EXPECT_TRUE(negative < base);
  // A key must not be less than its equal copy, or ordered containers could not recognise
  // duplicates.
  EXPECT_FALSE(base < frame_key(base));
}

TEST(FrameKey, DerivedKeys) {
  frame_key k;
  k.path = "f.exr";
  k.layer = {2, 1, "diffuse"};
  k.resolution = cache_quarter;
  k.has_table3d = true;
  k.table3d_checksum = 77;
  k.r3d_settings.iso = 800;
  // The copy keeps iso 800, the layer and the quarter size, so clearing too much fails as well.
  frame_key table_free = k;
  table_free.has_table3d = false;
  table_free.table3d_checksum = 0;
  EXPECT_EQ(table_free_key(k), table_free);
  frame_key full = table_free;
  full.resolution = cache_full;
  EXPECT_EQ(full_resolution_key(k), full);
}

TEST(FrameKey, MadeFromALayersFrame) {
  img::transfer plain;
  r3d_color_settings look;
  look.exposure = 50;
  // The two resolutions share one integer type; 2 here against cache_half, which is 1, would
  // reveal swapped arguments.
  const frame_key k = make_cache_request("clip\\E,7", {1, 3, ""}, 2, look, cache_half, plain);
  EXPECT_EQ(k.path, "clip\\E,7");
  EXPECT_EQ(k.layer, (img::layer{1, 3, ""}));
  EXPECT_EQ(k.r3d_resolution, 2);
  EXPECT_EQ(k.r3d_settings, look);
  EXPECT_EQ(k.resolution, cache_half);
  EXPECT_FALSE(k.has_table3d);
  EXPECT_EQ(k.table3d_checksum, 0u);

  std::vector<std::uint16_t> lattice(img::table3d_size, 100);
  img::transfer graded;
  graded.set_lookup_table("look", img::lookup_table::from_table3d(lattice.data(), false));
  const frame_key t = make_cache_request("a.dpx", {}, 0, {}, cache_full, graded);
  EXPECT_TRUE(t.has_table3d);
  EXPECT_EQ(t.table3d_checksum, graded.table3d_checksum());
  EXPECT_NE(t.table3d_checksum, 0u);
}

}  // namespace
