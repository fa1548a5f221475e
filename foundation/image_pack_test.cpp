/*
 * Checks image packs by building them in memory and loading them back. Pictures with predictable
 * samples go through the writer into a byte vector, and the tests then load those bytes, inflate
 * them to compare the raw layout, or damage them first. Loading fills one store shared by the
 * whole process, so a test that looks up names first loads a pack of its own and does not depend
 * on what an earlier test left there.
 */
#include "foundation/image_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/compressed_stream.h"
#include "foundation/image_archive.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/packed_bytes.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Sample i of plane c is seed + 7c + 3i, modulo 256, so swapped planes or shifted bytes show up in
// a comparison: with seed 1, sample 5 of plane 2 is 1 + 14 + 15 = 30. Planes without a channel
// letter are empty and the inner loop skips them.
img::image picture(const char* channels, int width, int height, std::uint8_t seed) {
  img::image p(channels, 8, width, height);
  for (int c = 0; c < 8; ++c)
    for (std::size_t i = 0; i < p.planes[c].size(); ++i)
      p.planes[c][i] = static_cast<std::uint8_t>(seed + 7 * c + 3 * i);
  p.center = {width / 2, height / 2, width, height, 0, 0, 0, 0};
  return p;
}

bytes pack_of(const img::named_images& entries) {
  io::memory_writer out;
  img::write_image_pack(out, entries);
  return out.bytes();
}

// Packs arbitrary bytes, valid archive or not. The flush has to come before the bytes are taken,
// since it finishes the zlib stream.
bytes deflate(const bytes& raw) {
  io::memory_writer out;
  io::packer packed(out);
  packed.write(raw.data(), static_cast<std::int64_t>(raw.size()));
  packed.flush();
  return out.bytes();
}

// Undoes the zlib layer only, leaving the archive bytes. A read may return less than a full block,
// so just the n bytes delivered are appended, until a read gives 0.
bytes inflate(const bytes& packed) {
  io::memory_reader source(packed.data(), packed.data() + packed.size());
  io::unpacker in(source);
  bytes raw;
  std::uint8_t block[4096];
  for (std::int64_t n; (n = in.read(block, sizeof block)) > 0;)
    raw.insert(raw.end(), block, block + n);
  return raw;
}

// The reader only points into the vector, which is enough because loading is over before the call
// returns; a temporary pack can be passed.
void load(const bytes& pack) {
  io::memory_reader source(pack.data(), pack.data() + pack.size());
  load_image_pack(source);
}

TEST(image_pack, round_trip_keeps_every_attribute) {
  img::image button = picture("BGRA", 80, 24, 1);
  button.spans[3] = img::span_list(24, {2, 78});
  button.metadata["source"] = "drawn";
  img::image spot = picture("L", 15, 15, 2);
  spot.center = {};
  const img::image title = picture("BGR", 1, 18, 3);
  load(
      pack_of({{"button_over.tga", button}, {"color_spot.tga", spot}, {"panel_title.tga", title}}));

  ASSERT_NE(named_image("button_over.tga"), nullptr);
  EXPECT_EQ(*named_image("button_over.tga"), button);
  EXPECT_EQ(*named_image("color_spot.tga"), spot);
  EXPECT_EQ(*named_image("panel_title.tga"), title);
  // Names match byte for byte.
  EXPECT_EQ(named_image("Button_over.tga"), nullptr);
  // The extension is part of the key.
  EXPECT_EQ(named_image("button_over"), nullptr);
  EXPECT_EQ(named_image(""), nullptr);
}

TEST(image_pack, layout_is_header_count_then_name_and_record) {
  const img::image dot = picture("BGRA", 1, 1, 9);
  const bytes raw = inflate(pack_of({{"a.tga", dot}, {"b.tga", dot}}));
  // No header is written here, so this buffer holds just the versions and the record.
  io::memory_writer first_record;
  io::archive_writer records(first_record);
  img::write_image(records, dot);  // with the class versions
  io::memory_writer second_record;
  io::archive_writer again(second_record);
  again.write_version<img::image>(img::image_class_version);
  again.write_version<img::timecode>(img::timecode_class_version);
  again.write_version<img::keycode>(img::keycode_class_version);
  img::write_image(again, dot);  // versions already written: the bare record
  // The second entry drops the first 12 bytes of its buffer, three class versions of 4 bytes each,
  // because one archive stores them only before its first image.
  const bytes expected = io::testing::packed_bytes()
                             .raw({'L', 'S', 'B', 0x1A})
                             .i32(4)
                             .seq(2)
                             .str("a.tga")
                             .raw(first_record.bytes())
                             .str("b.tga")
                             .raw({second_record.bytes().begin() + 12, second_record.bytes().end()})
                             .bytes;
  EXPECT_EQ(raw, expected);
  // One zlib stream: deflate with its header (CMF 0x78) and the Adler-32 trailer.
  const bytes pack = pack_of({{"a.tga", dot}});
  EXPECT_EQ(pack[0], 0x78);
  // zlib chooses the second byte so that both, read as a big-endian number, divide by 31; 0x78
  // 0x9C is 30876 = 31 * 996. The remainder is tested because that byte varies with the
  // compression level.
  EXPECT_EQ((pack[0] * 256 + pack[1]) % 31, 0);
}

TEST(image_pack, repeated_names_keep_the_last_and_a_new_pack_replaces_the_old) {
  load(pack_of({{"twice.tga", picture("BGRA", 3, 3, 1)},
                {"gone.tga", picture("BGRA", 2, 2, 1)},
                {"twice.tga", picture("BGRA", 5, 4, 2)}}));
  // This pointer is held across the next load on purpose. The old map is moved into the retired
  // list, and moving a map keeps its nodes where they are.
  const img::image* twice = named_image("twice.tga");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->width, 5);
  EXPECT_EQ(*twice, picture("BGRA", 5, 4, 2));

  load(pack_of({{"twice.tga", picture("BGRA", 7, 7, 3)}}));
  EXPECT_EQ(named_image("gone.tga"), nullptr);
  EXPECT_EQ(named_image("twice.tga")->width, 7);
  // What the first pack handed out is still there.
  EXPECT_EQ(*twice, picture("BGRA", 5, 4, 2));

  load(pack_of({}));
  EXPECT_EQ(named_image("twice.tga"), nullptr);
}

TEST(image_pack, damaged_packs_throw_and_leave_the_pack_as_it_was) {
  load(pack_of({{"kept.tga", picture("BGRA", 4, 4, 5)}}));
  const bytes good_raw = inflate(pack_of({{"new.tga", picture("BGRA", 4, 4, 6)}}));
  // Changes one byte of the inflated archive and compresses it again, so the Adler-32 matches the
  // altered bytes and the archive's own checks have to refuse them.
  auto patched = [&](std::size_t at, std::uint8_t value) {
    bytes raw = good_raw;
    raw[at] = value;
    return deflate(raw);
  };
  bytes cut_raw(good_raw.begin(), good_raw.begin() + static_cast<long>(good_raw.size() / 2));
  bytes corrupt = pack_of({{"new.tga", picture("BGRA", 4, 4, 6)}});
  // XOR with a nonzero value is certain to change the byte.
  corrupt[corrupt.size() / 2] ^= 0x55;
  bytes cut_stream = pack_of({{"new.tga", picture("BGRA", 4, 4, 6)}});
  cut_stream.resize(cut_stream.size() / 2);
  // A plane one byte short of width x height breaks the image record.
  img::image short_plane = picture("BGRA", 4, 4, 6);
  // The plane drops from 16 bytes to 15; the writer still stores it, so the refusal must come from
  // loading.
  short_plane.planes[2].pop_back();

  // In the raw archive the version starts at byte 4, the sequence marker at 8 and the
  // little-endian count at 12. Setting byte 15 to 0x80 turns the count 1 into a negative number;
  // setting byte 12 to 2 promises an entry that is not there.
  const struct {
    const char* what;
    bytes pack;
  } cases[] = {
      {"signature", patched(0, 'X')},
      {"archive version", patched(4, 5)},
      {"sequence marker", patched(8, '(')},
      {"negative count", patched(15, 0x80)},
      {"count beyond the entries", patched(12, 2)},
      {"archive cut in half", deflate(cut_raw)},
      {"zlib stream cut in half", cut_stream},
      {"corrupt zlib data", corrupt},
      {"not zlib at all", good_raw},
      {"no bytes", {}},
      {"invalid image record", pack_of({{"new.tga", short_plane}})},
  };
  // The cases share one loaded pack, so each also shows that the failures before it changed
  // nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(load(c.pack), io::exception);
    EXPECT_EQ(named_image("new.tga"), nullptr);
    ASSERT_NE(named_image("kept.tga"), nullptr);
    EXPECT_EQ(named_image("kept.tga")->width, 4);
  }
}

}  // namespace
