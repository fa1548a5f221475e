#include "shell/main/dialog_ownership.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/string_table.h"
#include "platform/dialog_protocol.h"
#include "platform/dialogs.h"

namespace {

namespace fs = std::filesystem;
using vkr::platform::window_event;

// A helper that keeps the request it was given and answers nothing (the dialog is then
// given up); the string table holds texts for the keys the dialogs use.
struct dialog_stub {
  fs::path root;
  dialog_stub() {
    char pattern[] = "/tmp/vkr-dialog-owner-XXXXXX";
    root = ::mkdtemp(pattern);
    const fs::path stub = root / "helper";
    std::ofstream(stub) << "#!/bin/sh\ncat > \"" << (root / "request").string() << "\"\n";
    fs::permissions(stub, fs::perms::owner_all);
    ::setenv("VKR_DIALOG_HELPER", stub.c_str(), 1);
    std::ofstream(root / "messages.txt")
        << "all_formats_filter=Every picture\nopen_composition_title=Open a composition\n"
           "velkaro_composition_filter=Compositions\n";
    load_string_table((root / "messages.txt").string());
    vkr::platform::detail::reset_dialog_memory();
  }
  ~dialog_stub() {
    ::unsetenv("VKR_DIALOG_HELPER");
    vkr::platform::set_dialog_owner({});
    vkr::platform::set_dialog_translator({});
    vkr::platform::detail::reset_dialog_memory();
    fs::remove_all(root);
  }
  vkr::platform::dialog_protocol::message request() const {
    std::ifstream in(root / "request");
    std::stringstream text;
    text << in.rdbuf();
    vkr::platform::dialog_protocol::message m;
    vkr::platform::dialog_protocol::decode(text.str(), m);
    return m;
  }
};

TEST(dialog_ownership, the_dialogs_show_the_string_tables_texts) {
  dialog_stub stub;
  vkr::app::install_dialog_translator();
  EXPECT_EQ(vkr::platform::media_filters().front().label, "Every picture");
  EXPECT_EQ(vkr::platform::composition_filters().front().label, "Compositions");
  std::string path;
  EXPECT_FALSE(vkr::platform::open_composition_dialog(path));
  const auto sent = stub.request();
  EXPECT_EQ(sent.text("title"), "Open a composition");
  EXPECT_EQ(sent.text("filter_label"), "Compositions");
}

TEST(dialog_ownership, an_open_dialog_holds_back_the_users_input) {
  dialog_stub stub;
  using kind = window_event::kind;
  const struct {
    kind type;
    bool held;
  } cases[] = {
      {kind::key_down, true},   {kind::text, true},        {kind::button_down, true},
      {kind::wheel, true},      {kind::drop_files, true},  {kind::key_up, false},
      {kind::button_up, false}, {kind::mouse_move, false}, {kind::exposed, false},
      {kind::resized, false},   {kind::close, false},      {kind::focus_lost, false},
  };
  int pumped = 0;
  vkr::platform::dialog_owner owner;
  owner.pump = [&](const std::function<bool()>& done) {
    ++pumped;
    for (const auto& c : cases) {
      window_event e;
      e.type = c.type;
      EXPECT_EQ(vkr::app::held_back_by_dialog(e), c.held) << static_cast<int>(c.type);
    }
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  };
  vkr::platform::set_dialog_owner(owner);
  std::string path;
  vkr::platform::open_composition_dialog(path);
  EXPECT_EQ(pumped, 1);
  // With no dialog open everything reaches the window.
  for (const auto& c : cases) {
    window_event e;
    e.type = c.type;
    EXPECT_FALSE(vkr::app::held_back_by_dialog(e));
  }
}

}  // namespace
