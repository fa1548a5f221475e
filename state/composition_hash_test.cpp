// The composition hash (its combine step, doubles, archive markers, and what takes part),
// the look-up table map, the frame counters, cache requests and the string predicate.
#include "state/composition_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "color/transfer.h"
#include "layers/track_info.h"
#include "platform/shared_memory.h"
#include "sources/shm_context.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

using vkr::hash_combine;
using vkr::hash_double;

// The expected values are exact, so a change to either formula fails here even if the new hashes
// would still tell values apart.
TEST(CompositionHash, CombineAndDoubles) {
  EXPECT_EQ(hash_combine(0, 0), 0x9e3779b9u);
  // The sum stays below 2^32, so 32-bit arithmetic gives the same number as the 64-bit function.
  EXPECT_EQ(hash_combine(1, 2), 1u ^ (2u + 0x9e3779b9u + (1u << 6) + (1u >> 2)));
  // Wrap-around, not overflow.
  const std::uint64_t big = ~std::uint64_t{0};
  EXPECT_EQ(hash_combine(big, big), big ^ (big + 0x9e3779b9u + (big << 6) + (big >> 2)));

  EXPECT_EQ(hash_double(0.0), 0u);
  EXPECT_EQ(hash_double(-0.0), 0u);
  EXPECT_EQ(hash_double(1.0), 1u);                 // 0.5 x 2^1: no mantissa bits, exponent 1
  EXPECT_EQ(hash_double(-1.0), 2046u);             // negative: exponent + 2045
  // (0.75 - 0.5) x 2^65 is 2^63. The exponent is 0 and the left shift by 6 pushes the only bit
  // out, which leaves s and s >> 2.
  const std::uint64_t s = std::uint64_t{1} << 63;  // 0.75 = 0.75 x 2^0
  EXPECT_EQ(hash_double(0.75), s ^ (s >> 2));
  // Both have the same exponent, so the mantissa alone must tell them apart.
  EXPECT_NE(hash_double(0.1), hash_double(0.1000000001));
  // Not finite: a value, no undefined conversion.
  EXPECT_NE(hash_double(std::numeric_limits<double>::infinity()),
            hash_double(-std::numeric_limits<double>::infinity()));
  (void)hash_double(std::nan(""));
}

TEST(CompositionHash, ArchiveMarkers) {
  // Folds plain numbers from the same seed, so each list below spells out the markers, lengths and
  // values an archive call must add, in order.
  auto folded = [](std::initializer_list<std::uint64_t> values) {
    std::uint64_t h = vkr::hash_seed;
    for (auto v : values) h = hash_combine(h, v);
    return h;
  };
  vkr::hash_archive a;
  a.put(std::string_view("\x41\xff"));
  // Sequence marker 6, length 2, the characters, end marker 7. Byte 0xff goes in as -1 because
  // characters are sign-extended.
  EXPECT_EQ(a.value(), folded({6, 2, 0x41, static_cast<std::uint64_t>(-1), 7}));

  vkr::hash_archive b;
  b.begin_record(15);
  b.put(std::int32_t{-2});
  b.put(true);
  b.put(math::point2<std::int32_t>{3, 4});
  b.end_record();
  // The record opens with 2 and its version 15; the point sits between the pair markers 4 and 5,
  // and 3 closes the record.
  EXPECT_EQ(b.value(), folded({2, 15, static_cast<std::uint64_t>(-2), 1, 4, 3, 4, 5, 3}));

  vkr::hash_archive c;
  c.put(std::map<std::string, std::string>{{"k", ""}});
  // Map marker and size, entry marker, the key as a sequence, then the empty value, which still
  // adds 6, 0, 7 before the entry and the map close.
  EXPECT_EQ(c.value(), folded({8, 1, 10, 6, 1, 'k', 7, 6, 0, 7, 11, 9}));

  vkr::hash_archive d;
  d.put(std::u16string_view(u"\xff01"));
  // Unlike the bytes of a narrow string, the 16-bit unit is not sign-extended.
  EXPECT_EQ(d.value(), folded({6, 1, 0xff01, 7}));
}

// The layer's transfer refers to the table by name, which is what makes a table of that name in a
// state's map count as used.
track_info named_table_layer(const std::string& table) {
  track_info l = state_testing::timed_layer(0, 10);
  img::lookup_table t;
  t.lookup1 = {0.0, 0.5, 1.0};
  l.transfer.set_lookup_table(table, t);
  return l;
}

TEST(CompositionHash, WhatTakesPart) {
  vkr::state a, b;
  EXPECT_EQ(a.composition_hash(), b.composition_hash());
  // No recomputation was asked for yet, so a new state must already hold a hash.
  EXPECT_NE(a.composition_hash(), 0u);

  // Settings, unused tables: left out.
  b.set_volume(20);
  b.toggle_automatic_preload();
  img::lookup_table unused;
  unused.lookup1 = {1.0, 2.0};
  // No layer names this table, so it is pruned from the copy that is hashed.
  b.store_lookup_table("unused", unused);
  b.recompute_composition_hash();
  EXPECT_EQ(a.composition_hash(), b.composition_hash());

  // The play head takes part, after the next recomputation only.
  b.set_length(100, false);
  // Both get the same length, so that the play head is the only difference in the next comparison.
  a.set_length(100, false);
  a.recompute_composition_hash();
  b.recompute_composition_hash();
  ASSERT_EQ(a.composition_hash(), b.composition_hash());
  b.set_current_frame(12);
  // Moving the play head leaves the stored hash as it was, still equal to that of the other state.
  const std::uint64_t stale = b.composition_hash();
  EXPECT_EQ(stale, a.composition_hash());
  b.recompute_composition_hash();
  EXPECT_NE(b.composition_hash(), a.composition_hash());

  // A layer, and a table once a layer names it.
  vkr::state c, d;
  const track_info l = named_table_layer("film");
  c.add_layer(l, false);
  d.add_layer(l, false);
  c.recompute_composition_hash();
  d.recompute_composition_hash();
  EXPECT_EQ(c.composition_hash(), d.composition_hash());
  // Both layers stay identical, so only the table in the map can account for the difference that
  // follows.
  d.store_lookup_table("film", unused);
  d.recompute_composition_hash();
  EXPECT_NE(c.composition_hash(), d.composition_hash());
  vkr::state e;
  e.add_layer(state_testing::timed_layer(0, 10), false);
  e.recompute_composition_hash();
  EXPECT_NE(e.composition_hash(), c.composition_hash());

  // New composition: the hash of the reset state.
  c.new_composition();
  // Read before recomputing: new_composition must leave the stored hash up to date by itself.
  const std::uint64_t reset = c.composition_hash();
  c.recompute_composition_hash();
  EXPECT_EQ(reset, c.composition_hash());
}

TEST(CompositionHash, InstalledLayerHasherReplacesTheDefault) {
  int calls = 0;
  vkr::set_layer_record_hasher([&](vkr::hash_archive& out, const track_info&) {
    ++calls;
    out.add(42);
  });
  vkr::state s;
  s.add_layer(state_testing::timed_layer(0, 10), false);
  s.recompute_composition_hash();
  // The hasher is shared by the whole process and holds a reference to calls, so it must be
  // removed before this test returns.
  vkr::set_layer_record_hasher(nullptr);
  // One layer and one recomputation make one call.
  EXPECT_EQ(calls, 1);
}

TEST(LookupTables, StoreMergeEraseAndPrune) {
  vkr::state s;
  img::lookup_table t1, t2;
  t1.lookup1 = {0.0, 1.0};
  t2.lookup3 = {1, 2, 3};
  t2.sRGB_output3 = true;
  s.store_lookup_table("", t1);
  EXPECT_TRUE(s.lookup_table_map().empty());
  s.store_lookup_table("a", t1);
  s.store_lookup_table("a", t2);
  // t2 has no lookup1, so equality also shows that the values of t1 were cleared and not merged.
  EXPECT_EQ(s.lookup_table_map().at("a"), t2);
  // "a" goes back to t1, "b" is new and the empty name is skipped, which leaves two entries.
  s.merge_lookup_tables({{"a", t1}, {"b", t2}, {"", t2}});
  EXPECT_EQ(s.lookup_table_map().size(), 2u);
  EXPECT_EQ(s.lookup_table_map().at("a"), t1);
  EXPECT_EQ(s.erase_lookup_table("zz"), 0u);
  EXPECT_EQ(s.erase_lookup_table("b"), 1u);
  EXPECT_EQ(s.lookup_table_map().size(), 1u);

  std::map<std::string, img::lookup_table> m{{"a", t1}, {"film", t2}};
  s.remove_unused_lookup_tables(m);
  EXPECT_TRUE(m.empty());  // no layers: nothing is used
  s.add_layer(named_table_layer("film"), false);
  m = {{"a", t1}, {"film", t2}};
  s.remove_unused_lookup_tables(m);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.count("film"), 1u);
  // This time the state prunes its own map. Only "a" was in it and no layer names that; adding the
  // layer did not store "film" there.
  s.remove_unused_lookup_tables(s.lookup_table_map());
  EXPECT_TRUE(s.lookup_table_map().empty());
}

TEST(FrameCounters, NumberTextAndCounterTypes) {
  const struct {
    std::int32_t frame;
    const char* text;
  } rows[] = {{-1, "--"}, {-7, "-7"}, {7, "0007"}, {0, "0000"}, {12345, "12345"}};
  for (const auto& r : rows) EXPECT_EQ(vkr::frame_number_text(r.frame), r.text);

  vkr::state s;
  EXPECT_EQ(s.counter_text_for(vkr::state::tc_frame_from_name), "");  // no layers
  track_info seq = state_testing::timed_layer(0, 1);
  seq.kind = track_info::st_sequence;
  seq.path = "/shots/";
  seq.file_names = {"f_0001.png", "f_0002.png", "f_0003.png"};
  seq.source_frame_count = 3;
  seq.length_scale = 1.0;
  seq.frame_states.assign(3, 0);
  s.add_layer(seq, false);
  s.set_length(100, false);
  // The fraction is dropped and the base added: 12 + 1 gives "0013".
  s.set_current_frame(12.9);
  s.set_frame_base(1);
  s.set_counter_type(vkr::state::tc_frame);
  EXPECT_EQ(s.counter_text(), "0013");
  // Frame 1 is the second file of the sequence; the frame base plays no part in choosing the name.
  s.set_current_frame(1.5);
  s.set_counter2_type(vkr::state::tc_frame_from_name);
  EXPECT_EQ(s.counter2_text(), "f_0002.png");
  s.layer_select_none();  // the top layer then
  EXPECT_EQ(s.counter2_text(), "f_0002.png");
  EXPECT_EQ(s.counter_text_for(vkr::state::tc_embedded_frame), "--");  // no picture
  s.add_layer(state_testing::timed_layer(0, 10), false);
  s.layer_select_all();
  // Two selected layers leave the types that describe a layer without a text.
  for (std::int32_t t = 2; t <= 6; ++t) EXPECT_EQ(s.counter_text_for(t), "") << t;
  EXPECT_EQ(s.counter_text_for(7), "");
  EXPECT_EQ(s.counter_text_for(-1), "");
}

TEST(CacheRequest, KeyFieldsAndStringPredicate) {
  img::transfer t;
  r3d_color_settings look;
  look.kelvin = 5600;
  const img::layer il{2, 1, "beauty"};
  // The transfer is a default one, so the key must report no 3D table and a checksum of 0.
  const frame_key k = vkr::make_cache_request("/a.exr", il, 3, look, cache_half, t);
  EXPECT_EQ(k.path, "/a.exr");
  EXPECT_EQ(k.layer, il);
  EXPECT_EQ(k.r3d_resolution, 3);
  EXPECT_EQ(k.r3d_settings, look);
  EXPECT_EQ(k.resolution, cache_half);
  EXPECT_FALSE(k.has_table3d);
  EXPECT_EQ(k.table3d_checksum, 0u);

  // "beauty.left" comes first, so a match by prefix would stop at index 0 instead of 1.
  const std::vector<img::layer> layers{{2, 0, "beauty.left"}, {2, 1, "beauty"}};
  const auto it = std::find_if(layers.begin(), layers.end(),
                               vkr::make_string_predicate(&img::layer::name, "beauty"));
  ASSERT_NE(it, layers.end());
  EXPECT_EQ(it->index, 1);
  EXPECT_EQ(std::find_if(layers.begin(), layers.end(),
                         vkr::make_string_predicate(&img::layer::name, "Beauty")),
            layers.end());
}

}  // namespace

namespace {

// A fresh archive for each call starts from the same seed, so equal values mean equal layer
// records. It counts the content in memory, as memory_content defaults to true.
std::uint64_t layer_hash(const track_info& l) {
  vkr::hash_archive out;
  vkr::hash_layer_record(out, l);
  return out.value();
}

}  // namespace

TEST(CompositionHash, ABlockShrunkWhileItIsHashedHashesWhatCouldBeRead) {
  constexpr std::uint32_t w = 32, h = 32;
  const std::uint64_t whole = img::shm_block_bytes(w, h);
  const std::string name = "vkr_hash_shrunk_" + std::to_string(::getpid());
  // Nothing left, a small part, and all but the last byte.
  for (const std::uint64_t left : {std::uint64_t{0}, std::uint64_t{500}, whole - 1}) {
    SCOPED_TRACE(left);
    vkr::platform::shared_memory writer;
    ASSERT_EQ(writer.create(name, whole), 0);
    img::write_shm_header(writer.data(), img::make_shm_header(w, h, img::shm_color_srgb));
    for (std::uint64_t i = 108; i < whole; ++i) writer.data()[i] = static_cast<std::uint8_t>(i);
    track_info live;
    live.kind = track_info::st_shmem;
    live.shared_memory = shmem_context::open(name);
    ASSERT_TRUE(live.shared_memory);
    // The same layer over a block that holds only what is left.
    track_info expected = live;
    // The copy above shares the live block, so it is detached first. With nothing left it stays
    // null, which hashes as an empty sequence, the result expected when no byte can be read.
    expected.shared_memory.reset();
    if (left > 0) {
      const std::string copy = name + "_left";
      vkr::platform::shared_memory rest;
      ASSERT_EQ(rest.create(copy, left), 0);
      std::copy(writer.data(), writer.data() + left, rest.data());
      vkr::platform::shared_memory reader;
      ASSERT_EQ(reader.open_read(copy), 0);
      expected.shared_memory = std::make_shared<shmem_context>(std::move(reader));
      // Removing the name does not end the mapping the reader already holds, so the expected layer
      // can still be hashed later.
      rest.remove_name();
    }
    const std::uint64_t before = layer_hash(live);
    // The writer shrinks its block after the size was taken, before the bytes are copied.
    live.shared_memory->set_before_copy([&] {
      // Opens the block by its name, separately from the mapping under test, as another process
      // would.
      const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
      ASSERT_GE(fd, 0);
      // Whole pages past the new end fault when read through the old mapping, so a plain copy of
      // the size taken earlier could end the process.
      EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(left)), 0);
      ::close(fd);
    });
    const std::uint64_t shrunk = layer_hash(live);
    EXPECT_NE(shrunk, before);
    // Equality with the smaller block shows that the length folded is that of the bytes read, not
    // the size taken before the shrink.
    EXPECT_EQ(shrunk, layer_hash(expected));
    // Each round creates a block under the same name again, so it has to be free by then.
    writer.remove_name();
  }
}
