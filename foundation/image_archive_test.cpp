// Packed image record: the documented bytes, round trips, class versions once
// per archive, the older versions, and crafted records that must be refused.
#include "foundation/image_archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/packed_bytes.h"
#include "foundation/watching_reader.h"

namespace img {
namespace {

using bytes = std::vector<std::uint8_t>;
using io::testing::packed_bytes;
using io::testing::written;

// Each call starts a new archive, so the bytes include the class versions of image, timecode and
// key code.
bytes encoded(const image& im) {
  return written([&](io::archive_writer& w) { write_image(w, im); });
}

// Also expects the record to end exactly where the data does, so a reader that skips a trailing
// field is noticed even if the image compares equal.
image decoded(const bytes& data) {
  io::memory_reader in(data.data(), data.data() + data.size());
  io::archive_reader r(in);
  image im;
  read_image(r, im);
  EXPECT_EQ(in.remaining(), 0);
  return im;
}

// Every attribute away from its default, an odd width and a 16-bit plane.
image decorated() {
  // The constructor gives all its planes one depth, so the 16-bit plane is added by hand below.
  image im("BGRA", 8, 3, 2);
  im.channels[4] = 'Z';
  im.bits[4] = 16;
  // 3 x 2 samples of two bytes each.
  im.planes[4].resize(12);
  // Plane p counts up from p * 10, so plane 1 holds 10 to 15 and plane 4 holds 40 to 51: planes
  // stored in the wrong order would not compare equal.
  for (int p = 0; p < 5; ++p) std::iota(im.planes[p].begin(), im.planes[p].end(), p * 10);
  im.center = {1, 1, 3, 4, 5, 6, 7, -8};
  // One pair for each of the two rows, the first reaching column 3, the largest end a width of 3
  // allows.
  im.spans[3] = {{0, 3}, {1, 2}};
  im.path = "/tmp/\xc3\xa9t\xc3\xa9.dpx";
  im.modified_time = -12345;
  im.frame_number = 86;
  im.timecode = timecode::from_fields(1, 2, 3, 4, 1, 2, true);
  // The user data is above the int32 range and must survive as an unsigned word.
  im.timecode2 = timecode(0x12345678, 0xCAFEF00D, 0, 1);
  im.keycode = keycode(1, 2, 3, 4, 5, 4, 64);
  im.rate_numerator = 2997;
  im.rate_denominator = 100;
  im.metadata = {{"Z", "last"}, {"Y", ""}, {"\xc3\xa9", "x"}, {"a", "b"}};
  return im;
}

// The image record of the fields below, from the version on.
packed_bytes empty_image_fields() {
  // Built by hand rather than with write_image, so that the layout is checked against something
  // independent. The image's own class version is left to the caller.
  packed_bytes b;
  b.seq(8).raw(bytes(8, 0));   // letters
  b.seq(8).raw(bytes(8, 0));   // depths
  b.i32(0).i32(0);             // width, height
  b.seq(8).raw(bytes(32, 0));  // centre block
  b.seq(8);                    // planes
  for (int i = 0; i < 8; ++i) b.seq(0);
  b.seq(8);  // span lists
  for (int i = 0; i < 8; ++i) b.seq(0);
  b.str("");                               // path
  b.i32(0).i32(-1);                        // file time, frame number
  b.i32(0).i32(-1).i32(-1).i32(0).i32(1);  // timecode version 0, the invalid timecode
  b.i32(-1).i32(-1).i32(0).i32(1);         // the second one, without version
  b.i32(0).i32(-1);                        // key code version 0, the invalid key code
  for (int i = 0; i < 6; ++i) b.i32(0);
  b.i32(0).i32(0);  // rate 0 over 0
  b.seq(0);         // metadata
  return b;
}

TEST(image_archive, an_empty_image_is_328_bytes_in_the_documented_order) {
  packed_bytes expected;
  expected.i32(3).raw(empty_image_fields().bytes);
  const bytes got = encoded(image());
  // The sum: 12 for three versions, 32 for letters and depths, 8 for the size, 40 for the centre
  // block, 144 for planes and span lists, 8 for the path, 8 for file time and frame number, 32 for
  // two timecodes, 28 for the key code, 8 for the rate and 8 for the metadata.
  EXPECT_EQ(got.size(), 328u);
  EXPECT_EQ(got, expected.bytes);
  EXPECT_EQ(decoded(got), image());
}

TEST(image_archive, a_frame_takes_four_bytes_a_pixel_more) {
  // The odd width shows that rows carry no padding: 641 x 3 pixels add 7692 bytes, 8020 in all.
  for (const auto& [w, h] : {std::pair{1, 1}, {641, 3}, {8, 9}}) {
    image frame("BGRA", 8, w, h);
    // The centre block is written in full whatever it holds, so setting it must not change the
    // size.
    frame.center = {w / 2, h / 2};
    EXPECT_EQ(encoded(frame).size(), 328u + 4u * w * h) << w << "x" << h;
  }
}

TEST(image_archive, every_attribute_round_trips_and_metadata_goes_in_byte_order) {
  const image im = decorated();
  const bytes data = encoded(im);
  EXPECT_EQ(decoded(data), im);
  const std::string text(data.begin(), data.end());
  const auto at = [&](const std::string& key) {
    // The little-endian length 1 in front of the key keeps a stray letter elsewhere from matching.
    // The explicit 4 is needed because the literal would otherwise end at its first zero byte.
    return text.find(std::string("\1\0\0\0", 4) + key);
  };
  // Capitals come before small letters in byte order: Y is 0x59, Z is 0x5A and a is 0x61, although
  // Z was listed first.
  EXPECT_LT(at("Y"), at("Z"));
  EXPECT_LT(at("Z"), at("a"));
  EXPECT_LT(at("a"), text.find("\xc3\xa9x"));  // 0xC3 sorts after ASCII
}

TEST(image_archive, class_versions_stand_once_per_archive) {
  const image im = decorated();
  const bytes one = encoded(im);
  const bytes two = written([&](io::archive_writer& w) {
    write_image(w, im);
    write_image(w, im);
  });
  // The second image carries none of the three versions.
  ASSERT_EQ(two.size(), 2 * one.size() - 12);
  EXPECT_EQ(bytes(two.begin(), two.begin() + one.size()), one);
  EXPECT_EQ(two[one.size()], 0x5B);  // straight into the letters' marker

  io::memory_reader in(two.data(), two.data() + two.size());
  // One reader must serve both images: it remembers the versions met in the first, while a fresh
  // reader would look for a version at the start of the second.
  io::archive_reader r(in);
  image a, b;
  read_image(r, a);
  read_image(r, b);
  EXPECT_EQ(a, im);
  EXPECT_EQ(b, im);
  EXPECT_EQ(in.remaining(), 0);

  // A writer that knows the timecode at another version refuses the image.
  io::memory_writer out;
  io::archive_writer w(out);
  // The archive holds one version for a class, so the 0 that write_timecode asks for later
  // conflicts with this 1.
  w.write_version<timecode>(1);
  EXPECT_THROW(write_image(w, im), std::logic_error);
}

// A record of an older version: letters "A", 8 bits, 2 x 1 pixels, then the
// fields that version stored.
struct old_record {
  // Names the row in failure messages.
  const char* what;
  std::int32_t archive_version;  // below 4: no versions stored, version = archive - 4
  std::int32_t version;
  // Appends what follows the planes, the part in which the versions differ.
  std::function<void(packed_bytes&)> tail;
  // Makes the same changes to the expected image; whatever it leaves alone must read as the
  // default.
  std::function<void(image&)> expect;
};

TEST(image_archive, older_versions_read_the_fields_they_stored) {
  const auto spans_and_path = [](packed_bytes& b) {
    // The picture has one row of two columns, so the first list holds the single pair (0, 2) and
    // the other seven are empty.
    b.seq(8).seq(1).i32(0).i32(2);
    for (int i = 1; i < 8; ++i) b.seq(0);
    b.str("p");
  };
  const auto set_spans_and_path = [](image& im) {
    im.spans[0] = {{0, 2}};
    im.path = "p";
  };
  // The helpers build on each other because each later version stored the earlier fields first and
  // added its own behind them.
  const auto up_to_file_time = [&](packed_bytes& b) {
    spans_and_path(b);
    b.i32(77);
  };
  const auto set_up_to_file_time = [&](image& im) {
    set_spans_and_path(im);
    im.modified_time = 77;
  };
  const old_record records[] = {
      {"archive version 0", 0, -4, [](packed_bytes&) {}, [](image&) {}},
      {"archive version 1", 1, -3, spans_and_path, set_spans_and_path},
      {"archive version 3", 3, -1, up_to_file_time, set_up_to_file_time},
      {"version 0", 4, 0, up_to_file_time, set_up_to_file_time},
      {"version 1: timecode and key code as text", 4, 1,
       [&](packed_bytes& b) {
         up_to_file_time(b);
         b.i32(12).str("01:02:03:04").str("01 02 000003 0004 05");
       },
       [&](image& im) {
         set_up_to_file_time(im);
         im.frame_number = 12;
         im.timecode = timecode::parse("01:02:03:04");
         // The text holds only the first five numbers; parse supplies the 4 and the 64.
         im.keycode = keycode(1, 2, 3, 4, 5, 4, 64);
       }},
      {"version 2: no metadata", 4, 2,
       [&](packed_bytes& b) {
         up_to_file_time(b);
         b.i32(12);
         // The leading 0 is the timecode's class version, followed by its four fields.
         b.i32(0).i32(0x01020304).i32(5).i32(0).i32(1);
         // The second timecode has no version in front, the class having appeared already, and is
         // the invalid one that a default image holds.
         b.i32(-1).i32(-1).i32(0).i32(1);
         // Again a class version of 0 first, then the seven numbers of the key code.
         b.i32(0).i32(1).i32(2).i32(3).i32(4).i32(5).i32(4).i32(64);
         b.i32(25).i32(1);
       },
       [&](image& im) {
         set_up_to_file_time(im);
         im.frame_number = 12;
         im.timecode = timecode(0x01020304, 5, 0, 1);
         im.keycode = keycode(1, 2, 3, 4, 5, 4, 64);
         im.rate_numerator = 25;
         im.rate_denominator = 1;
       }},
  };
  for (const old_record& rec : records) {
    packed_bytes b;
    if (rec.archive_version < 4) {
      // An old archive opens with its four marker bytes and its own version; no class version
      // follows.
      b.u8(0x4C).u8(0x53).u8(0x42).u8(0x1A).i32(rec.archive_version);
    } else {
      b.i32(rec.version);
    }
    b.seq(8).u8('A').raw(bytes(7, 0));
    b.seq(8).u8(8).raw(bytes(7, 0));
    b.i32(2).i32(1);
    // The first centre value is 1 and the 28 zero bytes are the other seven int32.
    b.seq(8).i32(1).raw(bytes(28, 0));
    // Eight planes, the first with the two bytes that 2 x 1 samples of 8 bits need.
    b.seq(8).seq(2).u8(9).u8(8);
    for (int i = 1; i < 8; ++i) b.seq(0);
    rec.tail(b);

    image expected("A", 8, 2, 1);
    expected.planes[0] = {9, 8};
    expected.center[0] = 1;
    rec.expect(expected);

    io::memory_reader in(b.bytes.data(), b.bytes.data() + b.bytes.size());
    io::archive_reader r(in);
    // The header tells the reader the archive version from which it derives the class version.
    // Without a header it takes the class version from the data.
    if (rec.archive_version < 4) r.read_header();
    image got = decorated();  // every field not stored takes its default
    read_image(r, got);
    EXPECT_EQ(got, expected) << rec.what;
    EXPECT_EQ(in.remaining(), 0) << rec.what;
  }
}

// Patches the int32 at a byte offset of the encoding.
bytes patched(bytes data, std::size_t at, std::int32_t value) {
  // Lowest byte first, as the archive stores an int32: -2 becomes FE FF FF FF. The data is a copy,
  // so the caller's bytes stay intact for the next case.
  for (int i = 0; i < 4; ++i)
    data[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
  return data;
}

TEST(image_archive, crafted_records_are_refused_without_large_allocations) {
  image small("A", 8, 2, 1);
  small.spans[0] = {{0, 2}};
  small.metadata["k"] = "v";
  const bytes good = encoded(small);
  // Offsets in good: version 0, letters' count 8, letter 12, depth 28, width 36,
  // height 40, plane 0's count 96, span list 0's count 170; the metadata's count
  // is followed by "k" and "v", 9 bytes each.
  ASSERT_EQ(good[12], 'A');
  ASSERT_EQ(good[28], 8);
  ASSERT_EQ(good[96], 2);
  ASSERT_EQ(good[170], 1);
  // Counted from the end: four bytes of count and nine for each of the two strings make 22.
  const std::size_t metadata_count = good.size() - 22;
  ASSERT_EQ(good[metadata_count], 1);

  // Relies on write_image storing an inconsistent image unchanged. Each plane holds 4 bytes before
  // the change.
  const auto invalid = [](const std::function<void(image&)>& change) {
    image im("BGRA", 8, 2, 2);
    change(im);
    return encoded(im);
  };
  struct crafted {
    const char* what;
    bytes data;
  };
  // Most cases break a single rule. Width 3 asks for 3 bytes where the plane has 2, and 16 bits on
  // a 2 x 2 plane asks for 8 where it has 4.
  const crafted cases[] = {
      {"a newer class version", patched(good, 0, 4)},
      {"seven letters", patched(good, 8, 7)},
      {"negative width", patched(good, 36, -2)},
      {"a width the plane does not hold", patched(good, 36, 3)},
      {"a huge height", patched(good, 40, 0x7fffffff)},
      {"a forged plane length", patched(good, 96, 0x7fffffff)},
      {"a forged span count", patched(good, 170, 0x7fffffff)},
      {"a forged metadata count", patched(good, metadata_count, 0x7fffffff)},
      {"a negative span count", patched(good, 170, -1)},
      {"a depth of 0 for a letter", invalid([](image& im) { im.bits[1] = 0; })},
      {"a plane without a letter", invalid([](image& im) { im.channels[2] = 0; })},
      {"a short plane", invalid([](image& im) { im.planes[3].pop_back(); })},
      {"spans of one row of two", invalid([](image& im) {
         // Two rows allow no pair or two, never one.
         im.spans[0] = {{0, 1}};
       })},
      {"a 16-bit depth on 8-bit samples", invalid([](image& im) { im.bits[0] = 16; })},
      {"a span past the row's end", invalid([](image& im) {
         // Two pairs satisfy the row count, so only column 3, past the width of 2, can cause the
         // refusal.
         im.spans[0] = {{0, 2}, {1, 3}};
       })},
      {"a span before the row's start", invalid([](image& im) {
         // Here too the row count is right and the negative column alone is at fault.
         im.spans[0] = {{-1, 2}, {0, 2}};
       })},
  };
  // Far from a default image, so a target that was cleared or partly overwritten would not compare
  // equal.
  const image before = decorated();
  for (const crafted& c : cases) {
    // A source that tells its size lets a forged count be refused against the remaining bytes. One
    // that does not must run out of data without having reserved memory for the count.
    for (const bool tells : {true, false}) {
      io::testing::watching_reader src(c.data, tells);
      io::archive_reader r(src);
      image target = before;
      EXPECT_THROW(read_image(r, target), io::exception) << c.what;
      EXPECT_EQ(target, before) << c.what;
      // The limit of 1048576 lies far below the 2147483647 that a forged plane length claims, so a
      // reservation made from the count would exceed it.
      EXPECT_LT(src.peak, 1 << 20) << c.what << ", size told: " << tells;
    }
  }
}

TEST(image_archive, every_cut_of_a_record_is_an_end_of_file_error) {
  const bytes data = encoded(decorated());
  const image before("G", 8, 1, 1);
  // Runs from no bytes at all to all but the last, so the data ends once inside or in front of
  // every field. Each cut must be reported as an end of file, not as an invalid image.
  for (std::size_t cut = 0; cut < data.size(); ++cut) {
    io::memory_reader in(data.data(), data.data() + cut);
    io::archive_reader r(in);
    image target = before;
    EXPECT_THROW(read_image(r, target), io::eof_error) << "cut at " << cut;
    EXPECT_EQ(target, before);
  }
}

TEST(image_archive, reading_into_an_image_reuses_its_planes_and_empties_it_on_failure) {
  const image source = decorated();
  const bytes data = encoded(source);
  // Every field is overwritten, whatever the image held; its plane storage stays.
  image target("BGRAZ", 16, 40, 30);
  target.path = "old";
  target.metadata["old"] = "1";
  // Old spans for 30 rows would break the invariants of a two-row picture if they were not
  // cleared.
  target.spans[0].assign(30, {0, 1});
  const std::uint8_t* storage = target.planes[0].data();
  {
    io::memory_reader in(data.data(), data.data() + data.size());
    io::archive_reader r(in);
    read_image_into(r, target);
  }
  EXPECT_EQ(target, source);
  // The same address as before the read means that the plane was not allocated again.
  EXPECT_EQ(target.planes[0].data(), storage);
  // The cut at 20 falls right after the eight letters, when part of the image is already
  // overwritten; the last one lacks a single byte.
  for (const std::size_t cut : {std::size_t{20}, data.size() / 2, data.size() - 1}) {
    io::memory_reader in(data.data(), data.data() + cut);
    io::archive_reader r(in);
    EXPECT_THROW(read_image_into(r, target), io::eof_error) << "cut at " << cut;
    EXPECT_EQ(target, image()) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace img
