// A second start with "--attach", "--use_existing_window" or "--attach_nf" hands its whole
// command line to the player that runs already and ends; the first start listens for them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/instance.h"
#include "shell/app/command_processor.h"

namespace vkr::app {

// The index of the first argument after element 0 that asks for forwarding; 0 when none does.
std::size_t forwarding_switch(const std::vector<std::string>& args);

struct instance_start {
  // The running player has taken the command line: this start ends with exit code 0.
  bool forwarded = false;
  // This start is the first and receives the later starts' lines; null otherwise.
  std::unique_ptr<platform::instance_server> server;
};

// True when an argument after the first is exactly "--exit": a line whose exit closes a
// dialog that holds the lines back, and then runs in its turn.
bool asks_to_exit(const std::string& line);

// Claims the player socket in the folder; when another player holds it and the arguments
// ask for forwarding, sends it the joined arguments. Anything that fails is reported and
// the start goes on as a player of its own. notify is the main window's wake. The lines
// that ask to exit are the server's urgent ones.
instance_start claim_or_forward(const std::vector<std::string>& args, const std::string& folder,
                                std::function<void()> notify = {},
                                platform::instance_limits limits = {});
// The same in the user's instance folder.
instance_start claim_or_forward(const std::vector<std::string>& args,
                                std::function<void()> notify = {});

// UI thread, at every tick: runs each forwarded line like a start-up command line and
// brings the window to the front unless the line asks not to. While a dialog is open the
// lines wait, in the order they came, for it to close: none runs inside it. The number of
// lines.
int process_forwarded_lines(platform::instance_server& server, command_processor& processor,
                            application_host& host);

}  // namespace vkr::app
