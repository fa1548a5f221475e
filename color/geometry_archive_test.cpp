// Points in both archives.
#include "color/geometry_archive.h"

#include <gtest/gtest.h>

#include "foundation/packed_bytes.h"
#include "foundation/record_fixture.h"

namespace {

// The packed form is just the coordinates, x before y: 4 + 4 bytes for the int32 point and 8 + 8
// for the double one, with no version between them. The reads must therefore follow the order of
// the writes.
TEST(geometry_archive, points_in_both_encodings) {
  const math::point2<std::int32_t> position{-3, 7};
  const math::point2<double> pan{0.25, -1e-7};
  io::testing::packed_bytes expected;
  expected.i32(-3).i32(7).f64(0.25).f64(-1e-7);
  const auto data = io::testing::written([&](io::archive_writer& w) {
    write_value(w, position);
    write_value(w, pan);
  });
  EXPECT_EQ(data, expected.bytes);
  io::memory_reader in(data.data(), data.data() + data.size());
  io::archive_reader r(in);
  math::point2<std::int32_t> p;
  math::point2<double> q;
  read_value(r, p);
  read_value(r, q);
  EXPECT_EQ(p, position);
  EXPECT_EQ(q, pan);

  const std::string text = io::testing::text_of(pan, "pan");
  // The text has to carry enough digits for an exact round trip: -1e-07 must read back as the same
  // double.
  EXPECT_EQ(text,
            "<r name=\"pan\">\n"
            "  <f name=\"x\">0.25</f>\n"
            "  <f name=\"y\">-1e-07</f>\n"
            "</r>\n");
  EXPECT_EQ(io::testing::from_text<math::point2<double>>(text), pan);
  EXPECT_EQ(io::testing::from_text<math::point2<std::int32_t>>(
                io::testing::text_of(position, "position")),
            position);
}

}  // namespace
