// Numbers of field values, and the registered fields of the state and its layers.
#include "commands/option_fields.h"

#include "commands/state_fields_test_support.h"

namespace {

using fields_testing::state_fixture;

// Worked rows: "10+2*3" is 10+2 = 12, then 12*3 = 36, and "10--2" subtracts a signed -2, giving
// 12. With 2 places, 25 and 2 are held as 2500 and 200, so their product has to lose one factor of
// 100 to be 5000, while 750 % 200 is already the 150 of "7.5%2". -2147483648/-1 is refused because
// 2147483648 is one past the 32-bit range.
TEST(parse_field_number, table) {
  const struct {
    const char* text;
    int places;
    bool ok;
    // Compared just in the accepted rows; the 0 of a refused row is filler and says nothing about
    // the output after a failure.
    std::int32_t value;
  } cases[] = {
      {"0", 0, true, 0},
      {"42", 0, true, 42},
      {"-7", 0, true, -7},
      {"+7", 0, true, 7},
      {"007", 0, true, 7},
      {"3+1", 0, true, 4},
      {"3+1+1", 0, true, 5},
      {"10-2", 0, true, 8},
      {"10--2", 0, true, 12},
      {"10+2*3", 0, true, 36},  // left to right, as compound assignments build it
      {"7/2", 0, true, 3},
      {"-7/2", 0, true, -3},  // toward zero
      {"7%3", 0, true, 1},
      {"2147483647", 0, true, 2147483647},
      {"-2147483648", 0, true, -2147483647 - 1},
      {"2147483648", 0, false, 0},
      {"-2147483649", 0, false, 0},
      {"99999999999999999999999", 0, false, 0},
      {"2147483647+1", 0, false, 0},
      {"65536*65536", 0, false, 0},
      {"-2147483648/-1", 0, false, 0},
      {"1/0", 0, false, 0},
      {"1%0", 0, false, 0},
      {"", 0, false, 0},
      {"-", 0, false, 0},
      {"1+", 0, false, 0},
      {"+", 0, false, 0},
      {" 1", 0, false, 0},
      {"1 ", 0, false, 0},
      {"1.5", 0, false, 0},  // no fraction without places
      {"0x10", 0, false, 0},
      {"1,2", 0, false, 0},
      // Two places: the value is held times 100.
      {"25", 2, true, 2500},
      {"29.97", 2, true, 2997},
      {"12.5", 2, true, 1250},
      {"23.976", 2, true, 2398},
      {"23.974", 2, true, 2397},
      {"-0.005", 2, true, -1},  // halves away from zero
      {"25+1", 2, true, 2600},
      {"25*2", 2, true, 5000},
      {"25/2", 2, true, 1250},
      {"29.97*1.001", 2, true, 2997},  // the product of 29.97 and 1.00 (1.001 rounds)
      {"10/3", 2, true, 333},
      {"7.5%2", 2, true, 150},
      {"21474836.47", 2, true, 2147483647},
      {"21474836.48", 2, false, 0},
      {"21474837", 2, false, 0},
      {"1.", 2, false, 0},
      {".5", 2, false, 0},
      {"1.2.3", 2, false, 0},
      {"1", 5, false, 0},
  };
  for (const auto& c : cases) {
    // No row expects -99, so a call that answers true without writing the value fails the
    // comparison below.
    std::int32_t value = -99;
    EXPECT_EQ(vkr::parse_field_number(c.text, value, c.places), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST_F(state_fixture, registered_fields_read_and_write_the_state) {
  s.set_length(200, false);
  verbosity_scope verbose;
  const struct {
    const char* field;
    const char* write;  // nullptr: read only
    bool accepted;
    // The text expected afterwards, also when the write was refused, which shows that the old
    // value stayed. An accepted write may read back differently: volume 150 gives 100 and visible
    // 2 gives 1.
    const char* read;
  } cases[] = {
      {"global:fps", "29.97", true, "29.97"},
      {"global:fps", "24", true, "24"},
      {"global:fps", "12.5", true, "12.5"},
      {"global:fps", "0", false, "12.5"},
      {"global:length", "300", true, "300"},
      {"global:frame", "120", true, "120"},
      {"global:frame", "9999", true, "300"},  // the play head stays on the composition
      {"global:work_area_in", "10", true, "10"},
      {"global:work_area_out", "250", true, "250"},
      {"global:loop_mode", "1", true, "1"},
      {"global:loop_mode", "3", false, "1"},
      {"global:frame_base", "1", true, "1"},
      {"global:volume", "150", true, "100"},  // clamped as the state does
      {"global:volume", "40", true, "40"},
      {"global:layer_count", "9", false, "4"},
      {"global:playing", nullptr, false, "0"},
      {"global:zoom", nullptr, false, "100"},
      {"1:visible", "0", true, "0"},
      {"1:visible", "2", true, "1"},
      {"1:audible", "1", true, "1"},
      {"1:opacity", "101", false, "100"},
      {"1:opacity", "-1", false, "100"},
      {"1:opacity", "55", true, "55"},
      {"1:volume", "20", true, "20"},
      {"1:x", "-40", true, "-40"},
      {"1:y", "12", true, "12"},
      {"1:group", "-1", false, "1"},
      {"1:group", "3", true, "3"},
      {"1:start", "5", true, "5"},
      {"1:in", "20", true, "20"},
      {"1:out", "60", true, "60"},
      {"1:length", "7", false, "100"},
      {"1:width", "7", false, "64"},
      {"1:height", nullptr, false, "32"},
      {"1:path", nullptr, false, ""},
      {"-1:name", "Mist, low", true, "Mist, low"},
  };
  for (const auto& c : cases) {
    if (c.write) {
      EXPECT_EQ(fields->scopes().set_field(c.field, c.write), c.accepted) << c.field;
    }
    std::string value;
    EXPECT_TRUE(fields->scopes().get_field(c.field, value)) << c.field;
    EXPECT_EQ(value, c.read) << c.field;
  }
  // Looks at the state itself, past the fields: layer 1 of a field name is layer_at(0), and with
  // four layers -1 is layer_at(3).
  EXPECT_EQ(s.layer_at(0).start_frame, 5);
  EXPECT_EQ(s.layer_at(0).position_x, -40);
  std::string id;
  EXPECT_TRUE(fields->scopes().get_field("-1:id", id));
  EXPECT_EQ(id, std::to_string(s.layer_at(3).id));
  // A list value reads back with the comma item in braces.
  std::string names;
  // Layer 4 is the one that the last row renamed as -1.
  EXPECT_TRUE(fields->scopes().get_field("3..4:name", names));
  EXPECT_EQ(names, "Sky,{Mist, low}");
}

TEST_F(state_fixture, program_wide_installation) {
  // Registries of its own keep the test's fields and commands out of the program's.
  vkr::field_registry program_fields;
  vkr::command_registry program_commands;
  vkr::install_state_fields(s, program_fields, program_commands);
  const auto run_text = [&](const std::string& text) {
    vkr::run_command_text(text, program_commands);
  };
  run_text("--var:take=3");
  run_text("--var:take+=1");
  // The compound assignment joins the texts instead of adding, so the variable holds "3+1" and not
  // 4.
  EXPECT_EQ(var("take"), "3+1");
  // The %{...} part is replaced by the field's value first, so this assigns frame 4, the number of
  // layers.
  run_text("--global:frame=%{global:layer_count}");
  EXPECT_EQ(s.current_frame(), 4.0);
  testing::internal::CaptureStdout();
  run_text("--print_field=var:take");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "var:take=3+1\n");
  // The installed access works on this test's state and registry, so it is taken out before they
  // go away; a later command text would otherwise reach them.
  vkr::install_field_access(nullptr);
}

}  // namespace
