// lib::color in both archives: the documented bytes and text, and what is refused.
#include "foundation/color_archive.h"

#include <gtest/gtest.h>

#include "foundation/io_exception.h"
#include "foundation/packed_bytes.h"
#include "foundation/record_fixture.h"

namespace {

using io::testing::packed_bytes;

TEST(color_archive, bytes_and_text_in_the_order_a_r_g_b) {
  // The four bytes within each colour differ, so two swapped components would show.
  const lib::color border{255, 58, 107, 139}, shadow{0, 1, 2, 3};
  const auto data = io::testing::written([&](io::archive_writer& w) {
    write_value(w, border);
    write_value(w, shadow);  // the class version stands once
  });
  packed_bytes expected;
  expected.i32(0).u8(255).u8(58).u8(107).u8(139).u8(0).u8(1).u8(2).u8(3);
  EXPECT_EQ(data, expected.bytes);
  io::memory_reader in(data.data(), data.data() + data.size());
  io::archive_reader r(in);
  lib::color a, b;
  read_value(r, a);
  // Must use the same reader as the first colour: shadow carries no version of its own, and a
  // fresh reader would expect one.
  read_value(r, b);
  EXPECT_EQ(a, border);
  EXPECT_EQ(b, shadow);

  const std::string text =
      "<r v=\"0\" name=\"border_color\">\n"
      "  <f name=\"a\">255</f>\n"
      "  <f name=\"r\">58</f>\n"
      "  <f name=\"g\">107</f>\n"
      "  <f name=\"b\">139</f>\n"
      "</r>\n";
  EXPECT_EQ(io::testing::text_of(border, "border_color"), text);
  EXPECT_EQ(io::testing::from_text<lib::color>(text), border);
}

TEST(color_archive, refused_components_and_versions) {
  // One value above 255, one below 0, and one that starts as a number but has a letter after it.
  for (const char* component : {"256", "-1", "12a"}) {
    // The first field is a valid a, so the bad component is met as r, before the absent g and b
    // matter.
    const std::string text = std::string("<r v=\"0\"><f>1</f><f>") + component + "</f>";
    EXPECT_THROW(io::testing::from_text<lib::color>(text), lib::from_string_failed) << component;
  }
  // Version 1 is one above color_class_version; all four components are present, so only the
  // version can cause the throw.
  packed_bytes newer;
  newer.i32(1).u8(1).u8(2).u8(3).u8(4);
  EXPECT_THROW(io::testing::from_packed<lib::color>(newer.bytes), io::invalid_version);
}

}  // namespace
