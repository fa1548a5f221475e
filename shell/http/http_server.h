// The player's small HTTP/1.0 server: the current frame as a JPEG picture at a
// requested size and static files from the httpdocs folder, one GET a
// connection. The idle tick on the UI thread accepts every waiting
// connection; one thread reads the requests of all of them and writes their
// answers as each socket takes them, and each request that has arrived whole
// is answered by one of a few answering threads, so that a slow client costs
// a socket and no thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/threads.h"
#include "shell/http/frame_requests.h"
#include "shell/http/http_auth.h"

namespace vkr::http {

// The port of the program's server; no setting changes it.
constexpr int program_port = 8001;

// What a server listens on and what a connection may cost it.
struct server_config {
  int port = program_port;
  // Only 127.0.0.1 instead of every interface (tests and benchmarks).
  bool loopback_only = false;
  // Connections the system holds until the next tick accepts them. A short
  // queue drops the connections of a burst (a browser opens six at once,
  // a flood hundreds), and each dropped one waits a second or more for the
  // client's retry.
  int backlog = 511;
  // The folder of the static files and of ".htpasswd"; empty when it cannot be
  // had, which answers static requests 500 "Root folder not found".
  std::string httpdocs;
  // Where frames are encoded before they are sent; empty: the standard
  // temporary folder.
  std::string temporary_folder;
  // Connections open at once, those still sending their request or reading
  // their answer included; a connection beyond them closes the oldest one that
  // no thread is answering. Only sockets: fewer when the descriptors the
  // process may hold are fewer.
  int max_connections = 4096;
  // The longest wait for the next bytes of a request and for a send to move
  // on; an answer that goes on moving is never cut.
  int receive_timeout_ms = 5000;
  // Request line and headers must have arrived within this time, so that a
  // client sending them slowly holds its place only briefly.
  int header_deadline_ms = 3000;
  // Answering threads: at most this many at once; beyond the idle count, one
  // ends after this long without work, and every idle one ends while the
  // server is stopped. A frame request holds its thread until its frame is
  // encoded, so the most also bounds a tick's batch of frames.
  int max_answering_threads = 64;
  int idle_answering_threads = static_cast<int>(platform::processor_count());
  int idle_thread_ms = 2000;
  // How long a frame request waits for the UI thread. Every waiting connection
  // is accepted at once, so up to max_pending_frames wait together while each
  // tick renders max_frame_sizes_per_tick sizes; at the largest sizes a tick
  // can take a second.
  int frame_wait_ms = 30000;
  std::size_t max_line_bytes = 16384;
  std::size_t max_header_bytes = 65536;
  int max_header_lines = 100;
  std::size_t max_pending_frames = 64;
  int max_frame_sizes_per_tick = 4;
};

class http_server {
 public:
  explicit http_server(server_config config = {});
  // Stops the server and its connections (shutdown).
  ~http_server();
  http_server(const http_server&) = delete;
  http_server& operator=(const http_server&) = delete;

  // UI thread. Reloads ".htpasswd", then (re)opens the listening socket on
  // the port. 0, or the error number of the failed step with the server stopped.
  int start();
  // Closes the listening socket; connections in progress finish their
  // request, and the answering threads end once they have nothing to do.
  void stop();
  // Starts a stopped server, stops a running one.
  void toggle();
  bool is_running() const { return listener_.is_valid(); }
  // The configured port, and the one actually bound (-1 while stopped).
  int port() const { return config_.port; }
  int bound_port() const;

  // The idle tick's first step, on the UI thread: serves the queued frame
  // requests (also while stopped), gives back the frames' memory once a run
  // of frame requests is over, then accepts every waiting connection in the
  // order they came, up to the limit. 1 when the server is stopped or nobody
  // is waiting, 0 after an accept or while a request is being answered, so
  // that the tick does not sleep.
  int poll();

  // UI thread, while the server is stopped or before it starts.
  void set_folders(std::string httpdocs, std::string temporary_folder);
  void set_renderer(frame_renderer render);

  // Closes the listening socket, answers every waiting frame request, cuts
  // every connection short and waits for their threads and the request reader. The program calls it
  // before its statics are destroyed; the server is stopped afterwards and a
  // new start works again.
  void shutdown();

  std::size_t pending_frames() const { return frames_.pending(); }
  std::size_t active_connections() const { return active_.load(); }
  std::size_t peak_connections() const { return peak_.load(); }
  // Connections closed to make room for newer ones, and newcomers closed
  // because every held connection was being answered.
  std::uint64_t displaced_connections() const { return displaced_.load(); }
  std::uint64_t refused_connections() const { return refused_.load(); }
  // Threads that answer a request now (requests still arriving have none).
  std::size_t answering_connections() const { return answering_.load(); }
  // How often the frames' memory was given back after a run of frame requests.
  std::uint64_t frame_memory_releases() const { return releases_.load(); }
  const server_config& config() const { return config_; }

 private:
  struct connection;
  struct answer_worker;
  void reap(bool all);
  void run_connection(connection& c);
  // The request reader's thread: watches every connection whose request has
  // not arrived whole, hands each complete one to an answering thread, and
  // writes the answers back as their sockets take them.
  void serve_sockets();
  bool read_some(connection& c, bool ready, std::uint64_t now, char* chunk);
  bool send_some(connection& c, bool ready, std::uint64_t now);
  bool drain_some(connection& c, bool ready, std::uint64_t now, char* chunk);
  // The connection has ended: it no longer counts, and the reap may close it.
  void finish(connection& c);
  void uncount(connection& c);
  // Closes the oldest connection that no thread answers; false when none is.
  bool displace_oldest();
  // Hands a connection whose request has arrived to an idle answering thread,
  // or to a new one while every one is busy and the most is not reached.
  void answer(connection& c);
  // An answering thread's answer goes back to the reader to be sent.
  void send_answer(connection& c);
  void answer_requests(answer_worker* self);
  void join_ended_answerers();
  void stop_reader();
  void stop_answering();
  void release_frame_memory_when_idle();

  server_config config_;
  platform::tcp_socket listener_;  // the UI thread's alone
  frame_renderer render_;          // the UI thread's alone
  frame_request_queue frames_;
  std::size_t connection_limit_ = 0;  // the UI thread's alone; set by start()

  // The user table is replaced as a whole, so a connection sees an old or a new one complete.
  mutable platform::lock users_lock_;
  std::shared_ptr<const user_table> users_;

  // Every connection that has not finished, oldest first; a connection's
  // socket is closed only after it has, so others may shut it down at any
  // time. The lock guards the list and the hand-overs below.
  platform::lock connections_lock_;
  std::list<std::unique_ptr<connection>> connections_;
  std::atomic<std::size_t> active_{0};
  std::atomic<std::size_t> peak_{0};
  std::atomic<std::uint64_t> displaced_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::size_t> answering_{0};
  std::atomic<std::size_t> replying_{0};  // answers with the reader, sent or lingering

  // Connections accepted, and answers made, not yet taken by the reader; the
  // reader, started with the first connection; closing_: while shutdown runs,
  // answers are not sent but end their connection.
  std::vector<connection*> incoming_;
  std::vector<connection*> answered_;
  bool reader_stopping_ = false;
  bool closing_ = false;
  platform::readiness_wait reader_wake_;
  platform::thread reader_;

  // The answering threads and their queue, guarded by answer_lock_.
  std::mutex answer_lock_;
  std::condition_variable answer_ready_;
  std::deque<connection*> answer_queue_;
  std::list<answer_worker> answer_workers_;
  std::size_t answer_live_ = 0;  // threads not ended
  std::size_t answer_idle_ = 0;
  std::size_t answer_keep_ = 1;  // the idle count
  int answer_idle_ms_ = 2000;
  bool answer_stopping_ = true;  // stopped: idle threads end
  bool answer_shutdown_ = false;

  // Connections waiting for a frame or encoding one, and when a frame was
  // last rendered: once none waits and a moment has passed, the pictures and
  // the heap that a run of large frames grew are given back.
  std::atomic<int> frame_waits_{0};
  std::uint64_t last_render_ms_ = 0;
  bool release_due_ = false;
  std::atomic<std::uint64_t> releases_{0};
};

// The answer a connection gives, for the tests: the MIME type of a file name by
// its extension, and the response header.
const char* mime_type(std::string_view file_name);
std::string response_header(int status, const char* reason, std::int64_t length,
                            const char* content_type, std::int64_t refresh);

// The program's server (port 8001 on every interface) for the commands
// "http_start", "http_stop" and "http_toggle", the option bar's button and the
// idle tick. Every call belongs to the UI thread.
void http_set_folders(std::string httpdocs, std::string temporary_folder);
void http_set_renderer(frame_renderer render);
int http_start();
void http_stop();
void http_toggle();
bool http_is_running();
int http_port();
int http_poll();
// At exit, before the program's statics go.
void http_shutdown();

}  // namespace vkr::http
