#include "commands/field_scopes.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/diagnostics.h"
#include "platform/environment.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using names = std::vector<std::string>;

// The state's side: a map of variables, and layer scopes that log what reaches them.
// Only "selected" and texts that begin with a digit are layer sets here.
class fake_state : public vkr::field_state {
 public:
  std::map<std::string, std::string> variables;
  bool selected = false;
  names calls;

  bool get_variable(const std::string& name, std::string& value) const override {
    const auto it = variables.find(name);
    if (it == variables.end()) return false;
    value = it->second;
    return true;
  }
  void set_variable(const std::string& name, const std::string& value) override {
    variables[name] = value;
  }
  names variable_names() const override {
    names n;
    for (const auto& v : variables) n.push_back(v.first);
    return n;
  }
  bool has_selected_layer() const override { return selected; }
  bool is_layer_set(const std::string& scope) const override {
    return !scope.empty() && scope[0] >= '0' && scope[0] <= '9';
  }
  bool read_layer_scope(const std::string& scope, const std::string& name, std::string& value,
                        const std::string& context) override {
    calls.push_back("read " + scope + " " + name + " " + context);
    if (scope != "selected" && !is_layer_set(scope)) return false;
    value = "layer value";
    return true;
  }
  bool write_layer_scope(const std::string& scope, const std::string& name,
                         const std::string& value, const std::string& context) override {
    calls.push_back("write " + scope + " " + name + "=" + value + " " + context);
    return scope == "selected" || is_layer_set(scope);
  }
};

struct scopes_fixture : testing::Test {
  fake_state state;
  vkr::field_registry registry;
  vkr::field_scopes fields{state, registry};
  std::string global_value = "25";

  void SetUp() override {
    registry.add_global_getter("fps", [this] { return global_value; });
    registry.add_global_setter("fps", [this](const std::string& v) {
      if (v.empty()) return false;
      global_value = v;
      return true;
    });
    registry.add_global_getter("version", [] { return std::string("1"); });  // read-only
    registry.add_layer_getter("name", [](std::int32_t) { return std::string("n"); });
    registry.add_layer_setter("name", [](std::int32_t, const std::string&) { return true; });
    registry.add_layer_getter("x", [](std::int32_t) { return std::string("0"); });
    registry.add_layer_setter("x", [](std::int32_t, const std::string&) { return true; });
    registry.add_layer_getter("width", [](std::int32_t) { return std::string("9"); });
  }
};

TEST_F(scopes_fixture, variables) {
  std::string value = "stale";
  EXPECT_FALSE(fields.get_field("var:x", value));
  EXPECT_TRUE(fields.set_field("var:x", ""));
  EXPECT_TRUE(fields.get_field("var:x", value));
  EXPECT_EQ(value, "");

  // The name is everything after the first ":".
  EXPECT_TRUE(fields.set_field("var:a:b", "1"));
  EXPECT_EQ(state.variables.count("a:b"), 1u);
  EXPECT_TRUE(fields.get_field("var:a:b", value));
  EXPECT_EQ(value, "1");
  EXPECT_FALSE(fields.get_field("var:a", value));
  EXPECT_EQ(fields.field_names("var"), (names{"a:b", "x"}));

  // Scope names are case-sensitive: "Var" is handed to the layer scopes as a layer set.
  EXPECT_FALSE(fields.get_field("Var:x", value));
  EXPECT_FALSE(fields.set_field("Var:x", "2"));
  EXPECT_EQ(state.calls, (names{"read Var x {Var:x}", "write Var x=2 Var:x=2"}));
  EXPECT_EQ(state.variables["x"], "");
  state.calls.clear();
  EXPECT_FALSE(fields.get_field("Var:nosuch", value));  // no layer field of that name
  EXPECT_FALSE(fields.get_field("var", value));         // no ":"
  EXPECT_FALSE(fields.set_field("var", "1"));
  EXPECT_TRUE(state.calls.empty());
}

TEST_F(scopes_fixture, global_and_layer_scopes) {
  std::string value;
  EXPECT_TRUE(fields.get_field("global:fps", value));
  EXPECT_EQ(value, "25");
  EXPECT_TRUE(fields.set_field("global:fps", "30"));
  EXPECT_EQ(global_value, "30");
  EXPECT_FALSE(fields.set_field("global:fps", ""));  // the setter refused it
  EXPECT_FALSE(fields.set_field("global:version", "2"));
  EXPECT_FALSE(fields.get_field("global:nosuch", value));
  EXPECT_FALSE(fields.get_field("Global:fps", value));

  EXPECT_TRUE(fields.get_field("selected:name", value));
  EXPECT_EQ(value, "layer value");
  EXPECT_TRUE(fields.set_field("1..3:x", "a,b,c"));
  EXPECT_FALSE(fields.set_field("1..3:width", "4"));  // read-only layer field
  EXPECT_FALSE(fields.get_field("selected:fps", value));
  EXPECT_FALSE(fields.get_field(":x", value));  // an empty scope is no layer set here
  EXPECT_EQ(state.calls, (names{"read selected name {selected:name}",
                                "write 1..3 x=a,b,c 1..3:x=a,b,c", "read  x {:x}"}));
}

TEST_F(scopes_fixture, environment) {
  const std::string name = "VKR_FIELD_SCOPES_TEST";
  std::string value;
  EXPECT_TRUE(fields.set_field("env:" + name, "a b"));
  EXPECT_TRUE(vkr::platform::get_environment_variable(name, value));
  EXPECT_EQ(value, "a b");
  EXPECT_TRUE(fields.get_field("env:" + name, value));
  EXPECT_EQ(value, "a b");
  const auto listed = fields.field_names("env");
  EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
  EXPECT_TRUE(fields.set_field("env:" + name, ""));  // removes it
  EXPECT_FALSE(fields.get_field("env:" + name, value));
  EXPECT_FALSE(fields.set_field("env:", "x"));
}

TEST_F(scopes_fixture, loader_variables_are_refused) {
  std::string before;
  const bool had = vkr::platform::get_environment_variable("LD_PRELOAD", before);
  verbosity_scope verbose;
  CaptureStderr();
  EXPECT_TRUE(fields.set_field("env:LD_PRELOAD", "/tmp/evil.so"));
  EXPECT_TRUE(fields.set_field("env:LD_LIBRARY_PATH", ""));
  EXPECT_EQ(GetCapturedStderr(),
            "\"env:LD_PRELOAD=/tmp/evil.so\": Variables beginning with LD_ cannot be set\n"
            "\"env:LD_LIBRARY_PATH=\": Variables beginning with LD_ cannot be set\n");
  std::string after;
  EXPECT_EQ(vkr::platform::get_environment_variable("LD_PRELOAD", after), had);
  EXPECT_EQ(after, before);
  // Reading them is harmless, and other names that merely hold "LD_" are written.
  EXPECT_EQ(fields.get_field("env:LD_PRELOAD", after), had);
  EXPECT_TRUE(fields.set_field("env:VKR_LD_X", "1"));
  EXPECT_TRUE(vkr::platform::get_environment_variable("VKR_LD_X", after));
  vkr::platform::set_environment_variable("VKR_LD_X", "");
}

TEST_F(scopes_fixture, scope_lists_and_qualified_names) {
  EXPECT_EQ(fields.scopes(), (names{"global", "env", "var"}));
  state.selected = true;
  EXPECT_EQ(fields.scopes(), (names{"global", "env", "var", "selected"}));

  EXPECT_EQ(fields.field_names("global"), (names{"fps", "version"}));
  EXPECT_EQ(fields.field_names("selected"), (names{"name", "width", "x"}));
  state.selected = false;
  EXPECT_EQ(fields.field_names("selected"), (names{"name", "width", "x"}));
  EXPECT_EQ(fields.field_names("2,3"), (names{"name", "width", "x"}));
  EXPECT_TRUE(fields.field_names("nonsense").empty());

  EXPECT_EQ(fields.qualify_field_name("x"), "selected:x");
  EXPECT_EQ(fields.qualify_field_name("width"), "global:width");  // read-only layer field
  EXPECT_EQ(fields.qualify_field_name("fps"), "global:fps");
  EXPECT_EQ(fields.qualify_field_name(""), "global:");
  EXPECT_EQ(fields.qualify_field_name("var:x"), "var:x");
}

}  // namespace
