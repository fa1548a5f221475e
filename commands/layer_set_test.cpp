// Layer-set expressions on a stack of four layers, as one table.
#include "commands/layer_set.h"

#include <gtest/gtest.h>

namespace {

// A stack whose data tells the lookups apart: ids differ from indices, "Sky" occurs twice so that
// first-match order shows, and group 1 holds the separated layers 0 and 2 so that ascending and
// descending order differ. The accessors index the vectors without a bounds check, so callers must
// stay below layer_count().
class fake_stack : public vkr::layer_set_source {
 public:
  std::vector<std::string> names{"Sky", "Ground", "Sky", "Fog"};
  std::vector<std::int32_t> ids{4, 7, 9, 11};
  std::vector<std::int32_t> groups{1, 2, 1, 0};
  std::vector<std::int32_t> selected{0, 2};
  // The count follows names alone, so clearing names is enough to make the stack look empty, even
  // with ids and groups still filled.
  std::int32_t layer_count() const override { return static_cast<std::int32_t>(names.size()); }
  std::int32_t layer_id(std::int32_t i) const override { return ids[i]; }
  std::int32_t layer_group(std::int32_t i) const override { return groups[i]; }
  const std::string& layer_name(std::int32_t i) const override { return names[i]; }
  std::vector<std::int32_t> selected_layers() const override { return selected; }
};

// Joins the indices with single spaces, the form used in the table's indices column; an empty
// vector gives "".
std::string show(const std::vector<std::int32_t>& v) {
  std::string text;
  for (std::int32_t i : v) text += (text.empty() ? "" : " ") + std::to_string(i);
  return text;
}

}  // namespace

// Each row gives a text, whether it parses, and the expected indices and single flag. In failing
// rows the last two columns are placeholders.
TEST(LayerSet, ExpressionTable) {
  struct row {
    const char* text;
    bool ok;
    const char* indices;
    bool single;
  };
  const row rows[] = {
      {"1", true, "0", true},
      {"-1", true, "3", true},
      {"4", true, "3", true},
      {"5", true, "4", true},  // outside the stack: the caller reports it
      {"-5", true, "-1", true},
      {"0", false, "", false},
      {"-", false, "", false},
      {"", false, "", false},
      {"2..3", true, "1 2", false},
      {"3..1", true, "2 1 0", false},
      {"0..9", false, "", false},
      {"1..9", true, "0 1 2 3", false},
      {"-1..1", true, "3 2 1 0", false},
      {"1,1", true, "0 0", false},
      {"1,2!1", true, "1", false},
      {"!1", true, "1 2 3", false},
      {"!1,-1", true, "1 2", false},
      {"!", false, "", false},
      {"1!", false, "", false},
      {"3!3", true, "", true},
      {"selection", true, "0 2", false},
      {"-selection", true, "2 0", false},
      {"selection,4", true, "0 2 3", false},
      {"group(1)", true, "0 2", false},
      {"-group(1)", true, "2 0", false},
      {"group(5)", true, "", false},
      {"group()", true, "3", false},  // no digits: group 0
      {"group(1", false, "", false},
      {"id(9)", true, "2", true},
      {"id(8)", true, "", true},
      {"id(9),1", true, "2 0", false},
      {"'Sky'", true, "0", true},
      {"'Sky'+1", true, "1", true},
      {"'Fog'-4", true, "-1", true},
      {"'Fog'+", true, "3", true},
      {"'Sky", false, "", false},
      {"'Cloud'", false, "", false},
      {"'Ground'..-1", true, "1 2 3", false},
      {"selectionx", false, "", false},
      {"Selection", false, "", false},
      {"1 ", false, "", false},
      {"2147483647", true, "2147483646", true},
      {"2147483648", false, "", false},
      {"-2147483648", true, "-2147483644", true},
      {"-2147483649", false, "", false},
      {"99999999999999999999999", false, "", false},
      {"id(4294967297)", false, "", false},
      {"'Sky'+4294967296", false, "", false},
  };
  const fake_stack stack;
  for (const row& r : rows) {
    // The stale 42 would show up in the result if the parser appended without clearing first, and
    // single starts as the opposite of the expected value, so a flag left unwritten fails the row.
    std::vector<std::int32_t> indices{42};
    bool single = !r.single;
    EXPECT_EQ(vkr::parse_layer_set(r.text, stack, indices, single), r.ok) << r.text;
    // A failed parse may leave indices partly filled, so the outputs are compared for successful
    // rows only.
    if (!r.ok) continue;
    EXPECT_EQ(show(indices), r.indices) << r.text;
    EXPECT_EQ(single, r.single) << r.text;
  }
}

TEST(LayerSet, EmptyStackAndSelection) {
  fake_stack empty;
  empty.names.clear();
  empty.selected.clear();
  std::vector<std::int32_t> indices;
  bool single = true;
  // The ends 1 and 2 become indices 0 and 1, and both clamp to 0 with no layers, so the loop
  // stores one index and stops.
  ASSERT_TRUE(vkr::parse_layer_set("1..2", empty, indices, single));
  EXPECT_EQ(show(indices), "0");  // the caller reports an invalid index
  ASSERT_TRUE(vkr::parse_layer_set("selection", empty, indices, single));
  EXPECT_TRUE(indices.empty());
  EXPECT_FALSE(single);
  ASSERT_TRUE(vkr::parse_layer_set("!1", empty, indices, single));
  EXPECT_TRUE(indices.empty());

  // the cursor form stops after what it read
  const fake_stack stack;
  // Parsing ends at the ":", which is neither "," nor "!". The four characters of "2..3" are
  // consumed, and the rest is left to the caller.
  std::size_t cursor = 0;
  ASSERT_TRUE(vkr::parse_layer_set_list(stack, "2..3:opacity", cursor, indices, single));
  EXPECT_EQ(cursor, 4u);
  EXPECT_EQ(show(indices), "1 2");
}
