// A player state of four layers with the option fields registered, and the field
// commands over it, for the tests of the field layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/command_registry.h"
#include "commands/command_text.h"
#include "commands/option_fields.h"
#include "foundation/diagnostics.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace fields_testing {

// From the top: "Sky" (group 1), "Ground" (group 2), "Sky" (group 1), "Fog"; nothing
// selected.
struct state_fixture : testing::Test {
  state_testing::fake_shell shell;
  state_testing::fake_layers layer_ops;
  vkr::state s{&shell, &layer_ops};
  vkr::field_registry registry;
  vkr::command_registry commands;
  std::shared_ptr<vkr::state_field_access> fields;

  void SetUp() override {
    const char* names[] = {"Fog", "Sky", "Ground", "Sky"};  // added bottom first
    const std::int32_t groups[] = {0, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
      track_info l = state_testing::timed_layer(0, 100);
      l.name = names[i];
      l.group_id = groups[i];
      s.add_layer(l, false);
    }
    s.layer_select_none();
    vkr::register_option_fields(registry, s);
    fields = std::make_shared<vkr::state_field_access>(s, registry);
    vkr::register_field_commands(commands,
                                 std::shared_ptr<vkr::field_values>(fields, &fields->values()));
  }

  std::string name(std::size_t i) const { return s.layer_at(i).name; }
  std::string var(const std::string& n) { return s.user_variables()[n]; }

  // The diagnostics of running one argument.
  std::string run(const std::string& text) {
    testing::internal::CaptureStderr();
    vkr::execute_argument(text, commands, *fields);
    return testing::internal::GetCapturedStderr();
  }
  // The expansion, with its diagnostics printed.
  std::string expand(const std::string& text, std::string& messages) {
    verbosity_scope verbose;
    testing::internal::CaptureStderr();
    std::string result = vkr::expand_field_references(text, *fields);
    messages = testing::internal::GetCapturedStderr();
    return result;
  }
};

}  // namespace fields_testing
