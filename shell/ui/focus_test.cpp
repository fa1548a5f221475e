// The keyboard focus holder: one holder at a time, a destroyed holder drops out, and a commit
// that hands the focus on keeps the new holder.
#include "shell/ui/focus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Writes each call it receives to a log that several fields share, so one comparison checks the
// order of calls across holders. The log must outlive the field.
struct field final : ui_focus_handler {
  std::string name;
  std::vector<std::string>* log;
  std::function<void()> on_commit;
  field(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  void focus_begin() override { log->push_back(name + " begin"); }
  void focus_char(char16_t c) override { log->push_back(name + " char " + char(c)); }
  void focus_commit() override {
    log->push_back(name + " commit");
    EXPECT_TRUE(has_focus());  // still the holder during its own commit
    if (on_commit) on_commit();
  }
  void focus_cancel() override { log->push_back(name + " cancel"); }
};

struct focus_fixture : ::testing::Test {
  std::vector<std::string> log;
  // The holder is global state that outlasts a test, so it is emptied on both sides of each one.
  void SetUp() override { set_focus(nullptr); }
  void TearDown() override { set_focus(nullptr); }
};

TEST_F(focus_fixture, a_second_holder_cancels_the_first_before_it_begins) {
  auto a = std::make_shared<field>("a", &log);
  auto b = std::make_shared<field>("b", &log);
  set_focus(a);
  send_focus_char(u'1');
  set_focus(b);
  send_focus_char(u'2');
  set_focus(b);  // the holder again: its edit starts over
  commit_focus();
  EXPECT_FALSE(has_focus());
  // The commit dropped the holder, so this character reaches nobody and leaves no log entry.
  send_focus_char(u'3');
  EXPECT_EQ(log, (std::vector<std::string>{"a begin", "a char 1", "a cancel", "b begin", "b char 2",
                                           "b cancel", "b begin", "b commit"}));
}

TEST_F(focus_fixture, without_a_holder_nothing_happens) {
  commit_focus();
  cancel_focus();
  send_focus_char(u'x');
  EXPECT_FALSE(has_focus());
  auto a = std::make_shared<field>("a", &log);
  set_focus(a);
  set_focus(nullptr);
  EXPECT_FALSE(has_focus());
  EXPECT_EQ(log, (std::vector<std::string>{"a begin", "a cancel"}));
}

TEST_F(focus_fixture, a_destroyed_holder_drops_out_without_a_call) {
  auto a = std::make_shared<field>("a", &log);
  set_focus(a);
  // This was the only strong reference, so the weak holder expires and the log gets no "a cancel",
  // even when b takes the focus.
  a.reset();
  EXPECT_FALSE(has_focus());
  commit_focus();
  cancel_focus();
  send_focus_char(u'x');
  auto b = std::make_shared<field>("b", &log);
  set_focus(b);
  EXPECT_EQ(log, (std::vector<std::string>{"a begin", "b begin"}));
}

TEST_F(focus_fixture, a_commit_that_hands_the_focus_on_keeps_the_next_holder) {
  auto a = std::make_shared<field>("a", &log);
  auto b = std::make_shared<field>("b", &log);
  // Runs inside a's commit, while a is still the holder. The nested set_focus therefore cancels a
  // first, which puts "a cancel" after "a commit", then stores b and raises the generation. The
  // outer commit sees the changed count and returns without dropping b.
  a->on_commit = [&] { set_focus(b); };
  set_focus(a);
  commit_focus();
  EXPECT_TRUE(has_focus());
  send_focus_char(u'x');
  EXPECT_EQ(log,
            (std::vector<std::string>{"a begin", "a commit", "a cancel", "b begin", "b char x"}));
}

}  // namespace
