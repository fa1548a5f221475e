// Command arguments, field references, item suffixes and the print and test commands,
// run against a real player state.
#include "commands/field_values.h"

#include <stdexcept>

#include "commands/state_fields_test_support.h"
#include "platform/environment.h"

namespace {

using fields_testing::state_fixture;

TEST(split_index_suffix, table) {
  const struct {
    const char* field;
    bool ok;
    const char* name;
    std::int32_t index;
  } cases[] = {
      {"var:x", true, "var:x", -1},
      {"var:x[2]", true, "var:x", 2},
      {"var:x[]", true, "var:x", 0},
      {"[7]", true, "", 7},
      {"var:x[007]", true, "var:x", 7},
      {"var:x]", false, "", 0},
      {"12]", false, "", 0},
      {"]", false, "", 0},
      {"var:x[1a]", false, "", 0},
      {"var:x[2147483647]", true, "var:x", 2147483647},
      {"var:x[2147483648]", false, "", 0},
      {"var:x[99999999999999999999999]", false, "", 0},
      {"", true, "", -1},
  };
  for (const auto& c : cases) {
    std::string name = "stale";
    std::int32_t index = -5;
    EXPECT_EQ(vkr::split_index_suffix(c.field, name, index), c.ok) << c.field;
    if (!c.ok) continue;
    EXPECT_EQ(name, c.name) << c.field;
    EXPECT_EQ(index, c.index) << c.field;
  }
}

// Each argument runs on a fresh set of variables; then one field is looked at.
TEST_F(state_fixture, argument_table) {
  const struct {
    const char* text;
    const char* field;  // read after the run with get_field_value; "" for none
    const char* value;
    const char* messages;
  } cases[] = {
      {"--", "", "", "\"--\": Invalid option\n"},
      {"--var:a=b=c", "var:a", "b=c", ""},
      {"var:a=", "var:a", "", ""},
      {"--var:n-=2", "var:n", "10-2", ""},
      {"--var:n+=1", "var:n", "10+1", ""},
      {"--var:missing-=2", "", "", "\"--var:missing-=2\": Invalid option\n"},
      {"--+=1", "", "", "\"--+=1\": Invalid option\n"},
      {"--=1", "", "", "\"--=1\": Invalid option\n"},
      {"--var:list[1]=x", "var:list", "a,x,c", ""},
      {"--var:list[3]=x", "var:list", "a,b,c",
       "'a,b,c': invalid index 3\n\"--var:list[3]=x\": Invalid option\n"},
      {"--var:one[1]=x", "var:one", "a",
       "'a': invalid index 1\n\"--var:one[1]=x\": Invalid option\n"},
      {"--var:pair[1]+=y", "var:pair", "a,b+y", ""},
      {"--var:pair[0]=p,q", "var:pair", "{p,q},b", ""},
      {"--var:pair[0]=", "var:pair", "{},b", ""},
      {"--var:pair]=x", "var:pair", "a,b", "\"--var:pair]=x\": Invalid option\n"},
      {"--var:nosuch[0]=x", "", "",
       "'var:nosuch': invalid field\n\"--var:nosuch[0]=x\": Invalid option\n"},
      {"--var:pair[2147483648]=x", "var:pair", "a,b",
       "\"--var:pair[2147483648]=x\": Invalid option\n"},
      {"--global:fps=30", "global:fps", "30", ""},
      {"--fps=29.97", "fps", "29.97", ""},  // a bare name that no layer writes is global
      {"--fps+=1", "fps", "26", ""},        // the setter works the sum out
      {"--fps*=2", "global:fps", "50", ""},
      {"--fps=abc", "fps", "25", "\"--fps=abc\": Invalid option\n"},
      {"--fps=21474837", "fps", "25", "\"--fps=21474837\": Invalid option\n"},
      {"--global:frame=2147483648", "global:frame", "0",
       "\"--global:frame=2147483648\": Invalid option\n"},
      {"--global:zoom=50", "global:zoom", "100", "\"--global:zoom=50\": Invalid option\n"},
      {"--global:nosuch=1", "", "", "\"--global:nosuch=1\": Invalid option\n"},
      {"--Var:x=1", "", "", "\"--Var:x=1\": Invalid option\n"},
      {"--name=New", "1:name", "Sky", "\"selected:name=New\": Option requires a selected layer\n"},
      {"--1:name=New", "1:name", "New", ""},
      {"--1..3:name=a,b", "1..3:name", "Sky,Ground,Sky",
       "\"1..3:name=a,b\": Numbers of layers (3) and values (2) do not match\n"},
      {"--2,2:opacity=10,20", "2:opacity", "20", ""},
      {"--9:name=x", "", "",
       "\"9:name=x\": Invalid layer index 8\n\"--9:name=x\": Invalid option\n"},
      // The list text gets the operator: only the last item becomes "100-10".
      {"--1..4:opacity-=10", "1..4:opacity", "100,100,100,90", ""},
      {"--test_eq=t,{x,y},{x,y}", "", "", ""},
      {"--test_eq=a,b", "", "", "'a,b': invalid argument for --test_eq\n"},
      {"--test_eq=a,b,c,d", "", "", "'a,b,c,d': invalid argument for --test_eq\n"},
      {"--test_eq=frames,1,2", "", "", "Test 'frames' failed: '1' != '2'\n"},
      {"--print_field=var:nosuch", "", "", ""},
  };
  for (const auto& c : cases) {
    s.user_variables() = {{"n", "10"}, {"list", "a,b,c"}, {"one", "a"}, {"pair", "a,b"}};
    s.set_fps(2500);
    for (std::size_t i = 0; i < 4; ++i) s.layer_at(i).opacity = 100;
    s.layer_at(0).name = "Sky";
    EXPECT_EQ(run(c.text), c.messages) << c.text;
    if (*c.field) {
      std::string value;
      EXPECT_TRUE(fields->get_field_value(c.field, value)) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(verbosity(), 0) << c.text;
  }
}

TEST_F(state_fixture, reference_expansion_table) {
  s.user_variables() = {{"a", "A"}, {"which", "a"}, {"list", "x,{y,z}"}};
  const struct {
    const char* text;
    const char* expected;
    const char* messages;
  } cases[] = {
      {"%{var:a}", "A", ""},
      {"50%", "50%", ""},
      {"%%{var:a}", "%{var:a}", ""},
      {"%%%{var:a}", "%A", ""},
      {"%{var:%{var:which}}", "A", ""},
      {"%{var:list[1]}", "y,z", ""},
      {"%{var:list[2]}", "", "'x,{y,z}': invalid index 2\n\"%{var:list[2]}\": Invalid field\n"},
      {"%{var:a", "A", "\"%{var:a\": Missing field closing bracket\n"},
      {"%{1..3:name}", "Sky,Ground,Sky", ""},
      {"%{group(1):name}|%{-1:name}", "Sky,Sky|Fog", ""},
      {"%{1,9:name}", "Sky,{}", "\"{1,9:name}\": Invalid layer index 8\n"},
      {"%{9:name}", "", "\"{9:name}\": Invalid layer index 8\n\"%{9:name}\": Invalid field\n"},
      {"%{selected:name}", "", "\"{selected:name}\": Field access requires a selected layer\n"},
      {"%{name}", "", "\"{selected:name}\": Field access requires a selected layer\n"},
      {"%{id(999999):name}", "", "\"{id(999999):name}\": Empty layer set \"id(999999)\"\n"},
      {"%{nosuchfield}", "", "\"%{nosuchfield}\": Invalid field\n"},
      {"%{global:layer_count}", "4", ""},
  };
  for (const auto& c : cases) {
    std::string messages;
    EXPECT_EQ(expand(c.text, messages), c.expected) << c.text;
    EXPECT_EQ(messages, c.messages) << c.text;
  }
  s.select_layer(1);
  std::string messages;
  EXPECT_EQ(expand("%{name}/%{selected:opacity}", messages), "Ground/100");
  EXPECT_EQ(messages, "");
}

TEST_F(state_fixture, print_commands) {
  s.user_variables() = {{"fps", "v"}, {"b", "x,y"}};
  s.select_layer(2);
  const auto printed = [this](const std::string& text) {
    testing::internal::CaptureStdout();
    const std::string messages = run(text);
    EXPECT_EQ(messages, "") << text;
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(printed("--print_field=fps"), "global:fps=25\nvar:fps=v\n");
  EXPECT_EQ(printed("--print_field=name"), "selected:name=Sky\n");
  EXPECT_EQ(printed("--print_field=var:b"), "var:b=x,y\n");
  EXPECT_EQ(printed("--print_field=var:nosuch"), "");
  EXPECT_EQ(printed("--print_fields=var"), "var:b=x,y\nvar:fps=v\n");
  EXPECT_EQ(printed("--print_fields=1,2:name"), "");  // no layer field "2:name"
  EXPECT_EQ(printed("--print_fields=nonsense"), "");
  const std::string all = printed("--print_fields");
  EXPECT_NE(all.find("global:layer_count=4\n"), std::string::npos);
  EXPECT_NE(all.find("var:b=x,y\n"), std::string::npos);
  EXPECT_NE(all.find("selected:name=Sky\n"), std::string::npos);
  EXPECT_NE(all.find("env:"), std::string::npos);
  const std::string layers = printed("--print_fields=1,2");
  EXPECT_NE(layers.find("1,2:name=Sky,Ground\n"), std::string::npos);
  EXPECT_NE(layers.find("1,2:visible="), std::string::npos);
}

TEST_F(state_fixture, loader_variables_are_refused_through_arguments) {
  std::string before;
  const bool had = vkr::platform::get_environment_variable("LD_PRELOAD", before);
  EXPECT_EQ(run("--env:LD_PRELOAD=/tmp/x.so"),
            "\"env:LD_PRELOAD=/tmp/x.so\": Variables beginning with LD_ cannot be set\n");
  std::string after;
  EXPECT_EQ(vkr::platform::get_environment_variable("LD_PRELOAD", after), had);
  EXPECT_EQ(after, before);
  EXPECT_EQ(run("--env:VKR_FIELD_VALUES_TEST=1"), "");
  EXPECT_TRUE(vkr::platform::get_environment_variable("VKR_FIELD_VALUES_TEST", after));
  EXPECT_EQ(run("--env:VKR_FIELD_VALUES_TEST="), "");
  EXPECT_FALSE(vkr::platform::get_environment_variable("VKR_FIELD_VALUES_TEST", after));
}

// A field setter that throws is reported by the dispatcher and the next argument runs.
TEST_F(state_fixture, throwing_setter_is_caught) {
  registry.add_global_setter(
      "boom", [](const std::string&) -> bool { throw std::runtime_error("setter failed"); });
  EXPECT_EQ(run("--global:boom=1"), "\"--global:boom=1\": setter failed\n");
  EXPECT_EQ(verbosity(), 0);
  EXPECT_EQ(run("--var:after=1"), "");
  EXPECT_EQ(var("after"), "1");
}

}  // namespace
