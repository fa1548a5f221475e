// The layer-set source and the layer scopes over a real player state.
#include "commands/state_fields.h"

#include "commands/layer_set.h"
#include "commands/state_fields_test_support.h"

namespace {

using fields_testing::state_fixture;
using texts = std::vector<std::string>;

// Runs the parser over the state's real stack. A failed parse comes back as {-100}, which the
// tables can tell from an empty list, the result of an expression that parses but names no layer.
std::vector<std::int32_t> layers_of(const vkr::state& s, const std::string& text, bool& single) {
  const vkr::state_layer_source source(s);
  std::vector<std::int32_t> indices;
  single = false;
  if (!vkr::parse_layer_set(text, source, indices, single)) indices.assign(1, -100);
  return indices;
}

TEST_F(state_fixture, layer_sets_read_the_stack_and_selection) {
  s.toggle_layer_selected(1);
  s.toggle_layer_selected(3);
  // The id is read from the layer itself, so the case does not depend on how ids are numbered.
  const std::string id_of_fog = "id(" + std::to_string(s.layer_at(3).id) + ")";
  // Written numbers count from 1 and results from 0, so "1" gives 0 and "-1" gives 3 in a stack of
  // four. "Sky" names both layer 0 and layer 2; 'Sky'+1 giving 1 shows that the upper one is taken
  // before the step down. An unknown id still parses, as an empty set that counts as single.
  const struct {
    std::string text;
    std::vector<std::int32_t> indices;  // {-100}: does not parse
    bool single;
  } cases[] = {
      {"1", {0}, true},
      {"-1", {3}, true},
      {"'Sky'+1", {1}, true},
      {"'Fog'", {3}, true},
      {id_of_fog, {3}, true},
      {"id(999999)", {}, true},
      {"group(1)", {0, 2}, false},
      {"selection", {1, 3}, false},
      {"2..3", {1, 2}, false},
      {"Var", {-100}, false},
  };
  for (const auto& c : cases) {
    bool single = false;
    EXPECT_EQ(layers_of(s, c.text, single), c.indices) << c.text;
    // The single flag is compared just for texts that parse, so the flag in the "Var" row is not
    // checked.
    if (c.indices != std::vector<std::int32_t>{-100}) {
      EXPECT_EQ(single, c.single) << c.text;
    }
  }
}

// The "selected" scope is offered while exactly one layer of the stack is selected, and the scope
// list has to follow each change of selection without being rebuilt by the test.
TEST_F(state_fixture, selected_layer_and_scope_list) {
  auto& layers = fields->layers();
  EXPECT_FALSE(layers.has_selected_layer());
  EXPECT_EQ(fields->scopes().scopes(), (texts{"global", "env", "var"}));
  s.select_layer(2);
  EXPECT_TRUE(layers.has_selected_layer());
  EXPECT_EQ(fields->scopes().scopes(), (texts{"global", "env", "var", "selected"}));
  s.toggle_layer_selected(0);
  EXPECT_FALSE(layers.has_selected_layer());  // two selected
  EXPECT_EQ(fields->scopes().scopes(), (texts{"global", "env", "var"}));
  // Clearing first makes 7 the sole selected index, so the answer below must come from the stack's
  // bounds and not from the number of selected layers.
  s.layer_select_none();
  s.toggle_layer_selected(7);  // a stale index beyond the stack is no selected layer
  EXPECT_FALSE(layers.has_selected_layer());
}

// Reads and writes of layer scopes: the value, the messages and what the layers hold after.
TEST_F(state_fixture, layer_scope_reads_and_writes) {
  verbosity_scope verbose;
  // The rows share one state and run in order, so each "names" column builds on the writes above
  // it. "a,{b,c}," holds three values, "a", "b,c" and an empty one; "2,2" with "x,y" then writes
  // layer 1 twice and the last value stays.
  const struct {
    const char* field;
    const char* value;  // nullptr: a read
    bool result;
    const char* read;  // the value read
    const char* messages;
    // Joined with single spaces, so an empty name shows as two spaces in a row.
    const char* names;  // the four names after
  } cases[] = {
      {"1..3:name", nullptr, true, "Sky,Ground,Sky", "", "Sky Ground Sky Fog"},
      {"selection:name", nullptr, true, "", "", "Sky Ground Sky Fog"},
      {"id(999999):name", nullptr, true, "",
       "\"{id(999999):name}\": Empty layer set \"id(999999)\"\n", "Sky Ground Sky Fog"},
      {"9:name", nullptr, false, "", "\"{9:name}\": Invalid layer index 8\n", "Sky Ground Sky Fog"},
      {"1,9,-1:name", nullptr, true, "Sky,{},Fog", "\"{1,9,-1:name}\": Invalid layer index 8\n",
       "Sky Ground Sky Fog"},
      {"selected:name", nullptr, true, "",
       "\"{selected:name}\": Field access requires a selected layer\n", "Sky Ground Sky Fog"},
      {"1..3:name", "a,b", true, "",
       "\"1..3:name=a,b\": Numbers of layers (3) and values (2) do not match\n",
       "Sky Ground Sky Fog"},
      {"1..3:name", "a,{b,c},", true, "", "", "a b,c  Fog"},
      {"2,2:name", "x,y", true, "", "", "a y  Fog"},
      {"2,2:name", "x", true, "",
       "\"2,2:name=x\": Numbers of layers (2) and values (1) do not match\n", "a y  Fog"},
      {"1,9:name", "p,q", true, "",
       "\"1,9:name=p,q\": Invalid layer index 8\n"
       "\"1,9:name=p,q\": invalid suboption \"8:name=q\"\n",
       "p y  Fog"},
      {"9:name", "z", false, "", "\"9:name=z\": Invalid layer index 8\n", "p y  Fog"},
      {"id(999999):name", "z", true, "", "\"id(999999):name=z\": Empty layer set \"id(999999)\"\n",
       "p y  Fog"},
      {"selection:name", "", true, "", "", "p y  Fog"},  // no layers, no values
      {"selection:name", "a,b", true, "",
       "\"selection:name=a,b\": Numbers of layers (0) and values (2) do not match\n", "p y  Fog"},
      {"selected:name", "z", true, "", "\"selected:name=z\": Option requires a selected layer\n",
       "p y  Fog"},
      {"-1:width", "5", false, "", "", "p y  Fog"},  // read-only
      {"Var:name", "5", false, "", "", "p y  Fog"},  // no layer set
  };
  for (const auto& c : cases) {
    // A value that no row expects, so a read that should give an empty text must really have
    // overwritten it.
    std::string value = "stale";
    testing::internal::CaptureStderr();
    // The null pointer alone marks a read; the row with "" is a write of an empty value.
    const bool result = c.value ? fields->scopes().set_field(c.field, c.value)
                                : fields->scopes().get_field(c.field, value);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << c.field;
    EXPECT_EQ(result, c.result) << c.field;
    if (!c.value && c.result) {
      EXPECT_EQ(value, c.read) << c.field;
    }
    // Compared after reads and rejected writes too, which shows that they leave the names alone.
    EXPECT_EQ(name(0) + " " + name(1) + " " + name(2) + " " + name(3), c.names) << c.field;
  }
}

// One layer of a list write refuses its value; the others are still written.
TEST_F(state_fixture, list_write_goes_on_past_a_refused_value) {
  verbosity_scope verbose;
  testing::internal::CaptureStderr();
  // The values go to layers 0, 1 and 2. The message names layer 1 by its index, 500 is not stored,
  // 30 still reaches layer 2, and the write as a whole answers true.
  EXPECT_TRUE(fields->scopes().set_field("1..3:opacity", "10,500,30"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\"1..3:opacity=10,500,30\": invalid suboption \"1:opacity=500\"\n");
  EXPECT_EQ(s.layer_at(0).opacity, 10);
  EXPECT_EQ(s.layer_at(1).opacity, 100);
  EXPECT_EQ(s.layer_at(2).opacity, 30);
}

TEST_F(state_fixture, user_variables_live_in_the_state) {
  EXPECT_TRUE(fields->scopes().set_field("var:b", "2"));
  // The scope ends at the first colon, so this sets a variable called "a:b".
  EXPECT_TRUE(fields->scopes().set_field("var:a:b", "1"));
  EXPECT_EQ(s.user_variables().at("a:b"), "1");
  // "b" was set first but is listed second: the order follows the names, not the time of setting.
  EXPECT_EQ(fields->scopes().field_names("var"), (texts{"a:b", "b"}));
  std::string value;
  // "a" is merely the start of an existing name, and reading a variable that was not set fails
  // instead of giving an empty text.
  EXPECT_FALSE(fields->scopes().get_field("var:a", value));
}

}  // namespace
