// Claiming the player socket and forwarding a second start's command line.
#include "shell/app/instance_forwarding.h"

#include <algorithm>

#include "foundation/command_line.h"
#include "foundation/diagnostics.h"
#include "platform/dialogs.h"

namespace vkr::app {
namespace {

// Said at any verbosity: later starts will open players of their own, and the user
// should learn why.
void report_no_listening(const std::string& why) {
  const verbosity_scope always;
  print_diagnostic("Cannot listen for other starts: %s\n", why.c_str());
}

}  // namespace

std::size_t forwarding_switch(const std::vector<std::string>& args) {
  // Starts behind the program's name, which frees 0 to mean that no switch was given.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--attach" || args[i] == "--use_existing_window" || args[i] == "--attach_nf")
      return i;
  return 0;
}

bool asks_to_exit(const std::string& line) {
  const std::vector<std::string> args = split_command_line(line.c_str());
  // The minimum keeps the start inside the list when the line is empty and has not even a program
  // name.
  return std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(), "--exit") !=
         args.end();
}

instance_start claim_or_forward(const std::vector<std::string>& args, const std::string& folder,
                                std::function<void()> notify, platform::instance_limits limits) {
  using claim = platform::instance_server::claim_result;
  // The result tells three outcomes apart: a server when this start is the first player, the
  // forwarded flag when a running player took the line, and neither when this start must go on
  // without listening.
  instance_start start;
  const bool forward = forwarding_switch(args) != 0;
  // Twice: a player that ends between our claim and our line leaves the socket free.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Each attempt builds a new server, so notify is copied here and not moved; the second attempt
    // needs it again.
    auto server = std::make_unique<platform::instance_server>(folder, notify, limits);
    // Set before the claim, so that the test for --exit is in place before a line can arrive.
    server->set_urgent(asks_to_exit);
    const claim claimed = server->claim();
    if (claimed == claim::first) {
      start.server = std::move(server);
      return start;
    }
    if (claimed == claim::unavailable) {
      report_no_listening(server->why());
      return start;
    }
    // Another player holds the socket, but without a switch this start does not hand over its
    // line.
    if (!forward) return start;
    switch (platform::forward_command_line(folder, join_command_line(args))) {
      case platform::forward_result::delivered:
        start.forwarded = true;
        return start;
      case platform::forward_result::no_player:
        // Goes on with the outer loop, where the next claim can win the socket that the ended
        // player left.
        continue;
      case platform::forward_result::refused:
        print_diagnostic("The running player refused the command line\n");
        return start;
      case platform::forward_result::failed:
        print_diagnostic("The running player did not answer\n");
        return start;
    }
  }
  // Both attempts found the socket taken but no player behind it; neither field is set.
  return start;
}

instance_start claim_or_forward(const std::vector<std::string>& args,
                                std::function<void()> notify) {
  std::string folder, why;
  if (!platform::instance_folder(folder, why)) {
    report_no_listening(why);
    return {};
  }
  return claim_or_forward(args, folder, std::move(notify));
}

int process_forwarded_lines(platform::instance_server& server, command_processor& processor,
                            application_host& host) {
  // No line is taken from the server while a dialog is open, so no command changes the player
  // underneath it.
  if (platform::dialog_open()) return 0;
  return server.poll([&](const std::string& line) {
    processor.execute_command_line(line);
    // Decided from the raw line, and only after its commands have run.
    if (!wants_no_foreground(line)) host.bring_to_front();
  });
}

}  // namespace vkr::app
