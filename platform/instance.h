// A second start hands its command line to the player that already runs: a Unix domain
// socket in a folder that only the user can enter. Binding the socket is the lock that
// makes exactly one of several simultaneous starts the first.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/folders.h"

namespace vkr::platform {

// The user's private folder of the players' socket on the display of $DISPLAY, with a
// trailing "/": $XDG_RUNTIME_DIR/velkaro/display<DISPLAY>/ when the runtime folder is an
// absolute folder of the user's own, else /tmp/velkaro-<user id>/display<DISPLAY>/ (the
// display's bytes other than ASCII letters, digits and ":._-" as %XX; without a display,
// the user's folder itself). Each is made (mode 0700) when missing. False, with the
// reason in why, when one cannot be made or is not the user's alone: a symbolic link,
// another owner, or rights for the group or others.
bool instance_folder(std::string& folder, std::string& why);
bool instance_folder(std::string& folder, std::string& why, const folder_environment& environment);

struct instance_limits {
  // The longest command line a receiver takes, in bytes.
  std::size_t max_line_bytes = std::size_t{1} << 20;
  // A sender must have sent its whole line within this time after connecting.
  std::uint32_t read_timeout_ms = 2000;
  // A line not processed within this time is answered as queued; it is processed later.
  std::uint32_t answer_timeout_ms = 5000;
  // Connections being read or answered at once; more are closed at once.
  int max_connections = 8;
};

enum class forward_result {
  delivered,  // the player has processed the line, or holds it for its next tick
  no_player,  // no player listens in the folder
  refused,    // the player does not take a line this long
  failed,     // no answer in time, the connection broke, or the peer is another user
};

// The sending side: connects to the player listening in the folder (instance_folder),
// sends the line and waits for the answer, at most timeout_ms in all.
forward_result forward_command_line(const std::string& folder, const std::string& line,
                                    std::uint32_t timeout_ms = 10000);

// The receiving side, owned by the first start. A thread of its own accepts connections,
// checks each sender's user id, reads its line with a time limit and queues it; the UI
// thread takes the queued lines in poll() and each sender is answered when its line has
// been processed, or after answer_timeout_ms at the latest.
class instance_server {
 public:
  enum class claim_result {
    first,        // the socket is ours: this start receives the others' lines
    running,      // another player answers on the socket
    unavailable,  // the folder or the socket cannot be used: why() says what failed
  };

  // notify is called on the receiving thread whenever a line has been queued (the main
  // window's wake, so that an idle loop takes it at once). Only senders with the user
  // id allowed_user are heard.
  explicit instance_server(std::string folder, std::function<void()> notify = {},
                           instance_limits limits = {}, uid_t allowed_user = ::geteuid());
  // Stops the thread, closes every connection and removes the socket while it is still
  // the one this object bound.
  ~instance_server();
  instance_server(const instance_server&) = delete;
  instance_server& operator=(const instance_server&) = delete;

  // Binds the socket, replacing the socket of a player that died without removing it,
  // and starts the receiving thread. A second call returns the first call's result.
  claim_result claim();
  const std::string& why() const;
  bool listening() const;
  const std::string& socket_path() const;

  // UI thread: hands every queued line to process, in the order they arrived, and
  // answers each sender still waiting. Returns the number of lines processed.
  int poll(const std::function<void(const std::string& line)>& process);

  // The lines that must not wait long (an exit, while a dialog holds the lines back): test
  // runs on the receiving thread as each line is queued, and must not block.
  void set_urgent(std::function<bool(const std::string& line)> test);
  // Any thread: whether a line that test picked out waits in the queue. It keeps its place:
  // the lines before it, and it, still run in their order once poll takes them.
  bool urgent_waiting() const;

  struct state;

 private:
  std::unique_ptr<state> state_;
};

}  // namespace vkr::platform
