// Every connection of the HTTP server from its accept to its close, as a state machine
// on one thread that waits on the readiness set: it receives requests as they arrive,
// hands each whole one to an answering thread, keeps frame requests waiting for their
// tick and their encoding as connections (holding no thread), writes the answers as the
// sockets take them, and keeps the deadlines in time order, so that an event costs the
// same whatever number of connections sit idle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/net.h"
#include "platform/threads.h"
#include "shell/http/address_book.h"
#include "shell/http/frame_requests.h"
#include "shell/http/request_text.h"
#include "shell/http/routes.h"

namespace vkr::http {

// What a connection may cost, fixed at its accept.
struct connection_terms {
  request_limits limits;
  // The longest wait for the next bytes of a request and for a send to move on; an
  // answer that goes on moving is never cut.
  int receive_timeout_ms = 5000;
  // Request line and headers must have arrived within this time, so that a client
  // sending them slowly holds its place only briefly.
  int header_deadline_ms = 3000;
  // How long a frame request waits for its tick.
  int frame_wait_ms = 30000;
  // Where static files come from, and where frames are encoded (empty: the
  // standard temporary folder).
  std::string httpdocs;
  std::string temporary_folder;
};

// What an answering thread makes of a request that has arrived whole: an answer to
// send, or a frame request queued for the tick (and the refresh value of its answer).
struct reply {
  answer now;
  std::shared_ptr<future_image> frame;
  std::int64_t refresh = 0;
};

class connection_set {
 public:
  // The head of a request on an answering thread; its text is the connection's, and the
  // reply may be made from it at leisure.
  using answerer = std::function<reply(const std::string& head, const connection_terms& terms)>;
  // Runs a task on an answering thread; false when none can run it.
  using task_runner = std::function<bool(std::function<void()>)>;

  connection_set(answerer answer, task_runner run);
  // Cuts every connection short (shutdown()).
  ~connection_set();
  connection_set(const connection_set&) = delete;
  connection_set& operator=(const connection_set&) = delete;

  enum class admission { admitted, displaced, refused };
  // UI thread: a newcomer, while at most cap connections may be held. Past the cap it
  // takes the place of the largest holder's connection idle longest, when its own address
  // holds fewer (that one is closed without an answer); else it is closed at once without
  // an answer. The socket is made non-blocking here.
  admission admit(platform::tcp_socket socket, std::uint32_t address,
                  std::shared_ptr<const connection_terms> terms, std::size_t cap);

  // UI thread: frees the connections that have ended (a cost of their number, not of
  // all); with all, every one (after shutdown).
  void reap(bool all = false);
  // Any thread but the reader's: ends the reader; what is under way is cut short, and
  // answers made from now on end their connection unsent, and newcomers are refused,
  // until reopen(). A later admit starts the reader again.
  void shutdown();
  void reopen();

  std::size_t active() const { return active_.load(); }
  std::size_t peak() const { return peak_.load(); }
  std::uint64_t displaced() const { return displaced_.load(); }
  std::uint64_t refused() const { return refused_.load(); }
  // Requests with an answering thread now.
  std::size_t answering() const { return answering_.load(); }
  // Connections whose answer is being sent or lingers.
  std::size_t replying() const { return replying_.load(); }
  // Connections with a frame request that have not let go of it.
  int frame_waits() const { return frame_waits_.load(); }
  // Frames being encoded.
  int encodings() const { return encodings_.load(); }
  // The system's id of the reader thread, for its CPU time; 0 before it first waited.
  long reader_thread() const { return set_.waiting_thread(); }

 private:
  struct connection;
  enum class phase {
    reading,
    answering,
    waiting_frame,
    waiting_encoding,
    sending,
    lingering,
    closed
  };

  void serve();
  // False once the reader is to stop.
  bool take_handovers(std::vector<connection*>& incoming, std::vector<connection*>& back,
                      std::vector<connection*>& again);
  void start_reading(connection& c);
  void read_some(connection& c, std::uint64_t now);
  void to_answering(connection& c);
  void answer_on_pool(connection& c);
  void back_from_answering(connection& c, std::uint64_t now);
  void advance_frame(connection& c, std::uint64_t now);
  void begin_encoding(const std::shared_ptr<shared_frame>& frame,
                      const std::string& temporary_folder);
  // Sending: the answer is set up, then sent as far as the socket takes it (on the
  // reader, or first on the answering thread: socket calls alone), then watched.
  enum class send_result { blocked, sent, failed };
  void prepare_sending(connection& c, answer a, std::uint64_t now);
  send_result send_attempt(connection& c, std::uint64_t now);
  void after_sending(connection& c, std::uint64_t now);
  void start_sending(connection& c, answer a, std::uint64_t now);
  void send_some(connection& c, std::uint64_t now);
  void drain_some(connection& c, std::uint64_t now);
  void expire(connection& c, std::uint64_t now);
  void watch(connection& c, unsigned what);
  void set_due(connection& c, std::uint64_t due);
  void progress(connection& c, std::uint64_t now);
  void let_go_of_frame(connection& c);
  // Ends the connection on the reader's thread; its memory goes after the pass
  // (let_go_of_ended), once nothing of the pass can name it.
  void finish(connection& c);
  void let_go_of_ended();
  void finish_displaced(connection& c);
  // Under the lock: the connection no longer counts and cannot be found by its id.
  void end(connection& c);
  void look_again(std::uint64_t id);

  const answerer answer_;
  const task_runner run_;

  platform::readiness_set set_;
  platform::thread reader_;

  // Guards what follows it, up to the counters: the connections, the book, the
  // hand-overs to the reader. A connection's socket is closed only when its memory goes,
  // so that others may shut it down at any time while they hold the lock.
  std::mutex lock_;
  std::list<std::unique_ptr<connection>> connections_;
  std::unordered_map<std::uint64_t, connection*> by_id_;  // not yet ended
  address_book book_;
  std::uint64_t next_id_ = 1;
  std::vector<connection*> incoming_;  // accepted, not yet taken by the reader
  std::vector<connection*> answered_;  // back from their answering thread
  std::vector<std::uint64_t> again_;   // frames filled, encodings done, displacements
  std::vector<connection*> done_;      // ended, untouched from now on: the reap frees them
  bool stopping_ = false;
  bool closing_ = false;  // while shutdown runs: answers are not sent but end their connection

  // The reader's alone: deadlines by time, what ended in the current pass, and the
  // receive buffer.
  std::set<std::pair<std::uint64_t, connection*>> deadlines_;
  std::vector<connection*> ended_this_pass_;
  std::vector<char> chunk_;

  std::atomic<std::size_t> active_{0};
  std::atomic<std::size_t> peak_{0};
  std::atomic<std::uint64_t> displaced_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::size_t> answering_{0};
  std::atomic<std::size_t> replying_{0};
  std::atomic<int> frame_waits_{0};
  std::atomic<int> encodings_{0};
};

}  // namespace vkr::http
