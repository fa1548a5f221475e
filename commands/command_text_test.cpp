#include "commands/command_text.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "foundation/diagnostics.h"
#include "foundation/io_exception.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using texts = std::vector<std::string>;

// Fields as a plain map from "scope:name" texts; assignments are logged.
class fake_fields : public vkr::field_access {
 public:
  std::map<std::string, std::string> values;
  texts assigned;

  bool get_field_value(const std::string& field, std::string& value) override {
    const auto it = values.find(field);
    if (it == values.end()) return false;
    value = it->second;
    return true;
  }
  bool assign_field(const std::string& name, const std::string& value) override {
    if (name.rfind("var:", 0) != 0) return false;
    assigned.push_back(name + "=" + value);
    values[name] = value;
    return true;
  }
};

struct text_fixture : testing::Test {
  vkr::command_registry registry;
  fake_fields fields;
  texts log;

  void SetUp() override {
    fields.values = {{"var:a", "A"},     {"var:which", "a"},   {"var:x", "X"},
                     {"var:empty", ""},  {"var:%", "percent"}, {"var:{b}", "braced"},
                     {"var:", "unnamed"}};
    registry.register_command(
        "layer_go_to_begin", [this] { log.push_back("begin"); }, "");
    registry.register_argument_command(
        "print_field",
        [this](const std::string& a) {
          log.push_back("print_field=" + a);
          return true;
        },
        "", "field");
  }

  std::string expand(const std::string& text) { return vkr::expand_field_references(text, fields); }
  // The diagnostics of running f with reports on.
  template <class F>
  std::string reports(F f) {
    verbosity_scope verbose;
    CaptureStderr();
    f();
    return GetCapturedStderr();
  }
};

TEST_F(text_fixture, reference_expansion_table) {
  const struct {
    const char* text;
    const char* expected;
    const char* messages;
  } cases[] = {
      {"", "", ""},
      {"plain", "plain", ""},
      {"50%", "50%", ""},
      {"%%", "%%", ""},
      {"%%%x", "%%%x", ""},  // runs before anything but "{" stay whole
      {"{x}", "{x}", ""},
      {"%{var:a}", "A", ""},
      {"<%{var:a}%{var:x}>", "<AX>", ""},
      {"%%{x}", "%{x}", ""},
      {"%%%{var:a}", "%A", ""},
      {"%%%%{var:a}", "%%{var:a}", ""},
      {"%%%%%{var:a}", "%%A", ""},
      {"a%b%{var:a}", "a%bA", ""},
      {"%{var:%{var:which}}", "A", ""},  // the inner reference resolves first
      {"%{var:{b}}", "braced", ""},      // braces inside a reference nest
      {"%{var:%%{x}}", "", "\"%{var:%{x}}\": Invalid field\n"},
      {"%{var:%}", "percent", ""},
      {"%{var:}", "unnamed", ""},
      {"%{var:empty}|", "|", ""},
      {"%{nosuchfield}", "", "\"%{nosuchfield}\": Invalid field\n"},
      {"%{}", "", "\"%{}\": Invalid field\n"},
      {"x%{var:a", "xA", "\"%{var:a\": Missing field closing bracket\n"},
      {"%{var:nosuch", "",
       "\"%{var:nosuch\": Missing field closing bracket\n\"%{var:nosuch}\": Invalid field\n"},
      {"%{var:{b}", "braced", "\"%{var:{b}\": Missing field closing bracket\n"},
      {"%{", "", "\"%{\": Missing field closing bracket\n\"%{}\": Invalid field\n"},
      {"%{var:%{var:which}", "A", "\"%{var:%{var:which}\": Missing field closing bracket\n"},
  };
  for (const auto& c : cases) {
    std::string result;
    EXPECT_EQ(reports([&] { result = expand(c.text); }), c.messages) << c.text;
    EXPECT_EQ(result, c.expected) << c.text;
  }
}

TEST_F(text_fixture, deep_nesting_ends_without_exhausting_the_stack) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "%{";
  EXPECT_EQ(expand(text), "");
}

TEST_F(text_fixture, reports_print_only_while_verbose) {
  ASSERT_EQ(verbosity(), 0);
  CaptureStderr();
  EXPECT_EQ(expand("%{nosuchfield}"), "");
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(text_fixture, argument_routing) {
  const struct {
    const char* text;
    const char* ran;       // log entry of a command, "" for none
    const char* assigned;  // field assignment, "" for none
    const char* messages;
  } cases[] = {
      {"layer_go_to_begin", "begin", "", ""},
      {"--layer_go_to_begin", "begin", "", ""},
      {"--layer_go_to_begin=1", "", "", "\"--layer_go_to_begin=1\": Invalid option\n"},
      {"--", "", "", "\"--\": Invalid option\n"},
      {"-", "", "", "\"-\": Invalid option\n"},
      {"----layer_go_to_begin", "", "", "\"----layer_go_to_begin\": Invalid option\n"},
      {"--print_field=env:HOME", "print_field=env:HOME", "", ""},
      {"--print_field", "", "", "\"--print_field\": Invalid option\n"},
      {"--var:a=b=c", "", "var:a=b=c", ""},  // split at the first "="
      {"var:n+=1", "", "var:n+=1", ""},
      {"--global:x=1", "", "", "\"--global:x=1\": Invalid option\n"},
      {"--unknown", "", "", "\"--unknown\": Invalid option\n"},
  };
  for (const auto& c : cases) {
    log.clear();
    fields.assigned.clear();
    EXPECT_EQ(reports([&] { vkr::execute_argument(c.text, registry, fields); }), c.messages)
        << c.text;
    EXPECT_EQ(log, *c.ran ? texts{c.ran} : texts{}) << c.text;
    EXPECT_EQ(fields.assigned, *c.assigned ? texts{c.assigned} : texts{}) << c.text;
  }
  // Its own reports print whatever the counter was.
  ASSERT_EQ(verbosity(), 0);
  CaptureStderr();
  vkr::execute_argument("--unknown", registry, fields);
  EXPECT_EQ(GetCapturedStderr(), "\"--unknown\": Invalid option\n");
  EXPECT_EQ(verbosity(), 0);
}

TEST_F(text_fixture, command_texts_expand_before_they_run) {
  vkr::run_command_text("--print_field=%{var:%{var:which}}", registry, fields);
  vkr::run_command_text("--var:b=%%{var:a}", registry, fields);
  EXPECT_EQ(log, texts{"print_field=A"});
  EXPECT_EQ(fields.assigned, texts{"var:b=%{var:a}"});
  // A failed reference of a key-bound text prints only when reports are already on;
  // the run itself reports.
  CaptureStderr();
  vkr::run_command_text("--%{nosuchfield}layer_go_to_begin", registry, fields);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(log, (texts{"print_field=A", "begin"}));
}

// A throwing action is reported with the text that ran it, the counter comes back, and
// the next command runs: one bad line does not end a command file.
TEST_F(text_fixture, throwing_actions_are_caught) {
  registry.register_command(
      "throws_logic", [] { throw std::logic_error("broken"); }, "");
  registry.register_command(
      "throws_io", [] { throw io::read_error("/m/a.exr", "short read"); }, "");
  registry.register_command(
      "throws_memory", [] { throw std::bad_alloc(); }, "");
  registry.register_command(
      "throws_other", [] { throw 42; }, "");
  registry.register_argument_command(
      "throws_argument", [](const std::string& a) -> bool { throw std::runtime_error(a); }, "",
      "x");
  fields.values["var:bad"] = "throws_logic";

  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"--throws_logic", "\"--throws_logic\": broken\n"},
      {"throws_io", "\"/m/a.exr\": io::read_error: short read\n"},
      {"--throws_memory", "\"--throws_memory\": Not enough memory\n"},
      {"--throws_other", "\"--throws_other\": Unknown error\n"},
      {"--throws_argument=why", "\"--throws_argument=why\": why\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(verbosity(), 0);
    CaptureStderr();
    vkr::execute_argument(c.text, registry, fields);
    EXPECT_EQ(GetCapturedStderr(), c.message) << c.text;
    EXPECT_EQ(verbosity(), 0) << c.text;
    vkr::execute_argument("--layer_go_to_begin", registry, fields);
  }
  EXPECT_EQ(log.size(), std::size(cases));

  // Key bindings and menus: reported even while reports are off, false for the menu.
  CaptureStderr();
  vkr::run_command_text("--%{var:bad}", registry, fields);
  EXPECT_FALSE(vkr::dispatch_command("throws_logic", registry));
  EXPECT_TRUE(vkr::dispatch_command("layer_go_to_begin", registry));
  EXPECT_FALSE(vkr::dispatch_command("nothing", registry));
  EXPECT_EQ(GetCapturedStderr(), "\"--throws_logic\": broken\n\"throws_logic\": broken\n");
  EXPECT_EQ(verbosity(), 0);
}

// A getter that throws while a reference is expanded is caught as well.
TEST_F(text_fixture, throwing_field_reads_are_caught) {
  class throwing_fields : public fake_fields {
    bool get_field_value(const std::string&, std::string&) override {
      throw std::runtime_error("getter");
    }
  } broken;
  CaptureStderr();
  vkr::run_command_text("--print_field=%{var:a}", registry, broken);
  EXPECT_EQ(GetCapturedStderr(), "\"--print_field=%{var:a}\": getter\n");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(verbosity(), 0);
}

TEST(command_text, program_wide_defaults) {
  // Until fields are installed no field exists.
  EXPECT_EQ(vkr::expand_field_references("a%{var:x}b"), "ab");
  auto fields = std::make_shared<fake_fields>();
  fields->values["var:x"] = "1";
  vkr::install_field_access(fields);
  EXPECT_EQ(vkr::expand_field_references("a%{var:x}b"), "a1b");
  vkr::install_field_access(nullptr);
  EXPECT_EQ(vkr::expand_field_references("a%{var:x}b"), "ab");

  bool ran = false;
  vkr::command_registry::program().register_command(
      "command_text_test_run", [&ran] { ran = true; }, "");
  vkr::run_command_text("--command_text_test_run");
  EXPECT_TRUE(ran);
}

}  // namespace
