// A recording player for the tests of the command processor.
#pragma once

#include <string>
#include <vector>

#include "shell/app/application_host.h"

namespace vkr::app::test {

// Stands in for the application host in tests: the calls that open, add or replace files, and the
// clipboard one, do no work but append a line to calls, so a test can compare order and arguments.
// Flags show as words just when set: adding a.png with single and other gives "layer single other
// a.png". A test sets exit_now to steer exit_requested, while bring_to_front is counted in front,
// not in calls.
class recording_host : public application_host {
 public:
  std::vector<std::string> calls;
  bool exit_now = false;
  int front = 0;

  void open_composition_file(const std::string& path) override { calls.push_back("comp " + path); }
  void add_file_as_layer(const std::string& path, bool single, bool append, bool other) override {
    calls.push_back(std::string("layer") + (single ? " single" : "") + (append ? " append" : "") +
                    (other ? " other" : "") + " " + path);
  }
  void open_with_range(const std::string& path, const std::string& range) override {
    calls.push_back("range " + range + " " + path);
  }
  void open_forced_sequence(const std::string& path) override {
    calls.push_back("sequence " + path);
  }
  void replace_layer_file(const std::string& path, bool single) override {
    calls.push_back(std::string("replace") + (single ? " single" : "") + " " + path);
  }
  void add_clipboard_layer(const platform::clipboard_picture& picture) override {
    calls.push_back("clipboard " + std::to_string(picture.width));
  }
  bool exit_requested() const override { return exit_now; }
  void bring_to_front() override { ++front; }
};

}  // namespace vkr::app::test
