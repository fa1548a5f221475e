// img::layer in both archives: the documented bytes, the kind's range rule and
// a list of layers.
#include "formats/layer_archive.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "foundation/packed_bytes.h"
#include "foundation/record_fixture.h"

namespace {

using io::testing::record_fixture;

TEST(layer_archive, a_list_of_layers_in_both_encodings) {
  const std::vector<img::layer> layers{{2, 0, "beauty"}, {1, 7, "\xc3\xa9 z"}};
  io::testing::packed_bytes expected;
  // After the count 2, the class version 0 stands once, before the first layer only; the second
  // layer starts directly with its kind 1.
  expected.seq(2).i32(0).i32(2).i32(0).str("beauty").i32(1).i32(7).str("\xc3\xa9 z");
  EXPECT_EQ(io::testing::packed_of(layers), expected.bytes);

  const std::string text = io::testing::text_of(layers[1], "image_layer");
  // In the text form the space inside the name becomes a character reference, while the two UTF-8
  // bytes before it stay as they are.
  EXPECT_EQ(text,
            "<r v=\"0\" name=\"image_layer\">\n"
            "  <f name=\"kind\">1</f>\n"
            "  <f name=\"index\">7</f>\n"
            "  <f name=\"name\">\xc3\xa9&#32;z</f>\n"
            "</r>\n");
  EXPECT_EQ(io::testing::from_text<img::layer>(text), layers[1]);
  EXPECT_EQ(io::testing::from_packed<std::vector<img::layer>>(expected.bytes), layers);
}

TEST(layer_archive, a_kind_out_of_range_reads_as_the_whole_image) {
  // 3 and -1 lie just outside the range on either side, and 0x7fffffff is the largest 32-bit
  // value.
  for (const std::int64_t kind : {3, -1, 0x7fffffff}) {
    record_fixture f;
    f.begin(0).i32(kind).i32(4).str("n").end();
    // Each member differs from the expected result, so one left unread would show.
    const img::layer old{2, 1, "old"};
    EXPECT_EQ(io::testing::from_packed(f, old), (img::layer{0, 4, "n"})) << kind;
    EXPECT_EQ(io::testing::from_text(f, old), (img::layer{0, 4, "n"})) << kind;
  }
}

}  // namespace
