// The player's small HTTP/1.0 server: the current frame as a JPEG picture at a
// requested size and static files from the httpdocs folder, one GET a
// connection. The idle tick on the UI thread accepts every waiting
// connection; one thread reads the requests of all of them and writes their
// answers as each socket takes them (shell/http/connection_set.h), and each
// request that has arrived whole is answered by one of a few answering
// threads, so that a slow client, or one waiting for its frame, costs a
// socket and no thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net.h"
#include "platform/threads.h"
#include "shell/http/answer_pool.h"
#include "shell/http/connection_set.h"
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
  // Connections the system holds until the next tick accepts them (the system
  // caps it, at 4096 by default). A short queue drops the connections of a
  // burst (a browser opens six at once, a flood thousands between two ticks),
  // and each dropped one, an honest client's among them, waits a second or
  // more for its retry.
  int backlog = 4096;
  // The folder of the static files and of ".htpasswd"; empty when it cannot be
  // had, which answers static requests 500 "Root folder not found".
  std::string httpdocs;
  // Where frames are encoded before they are sent; empty: the standard
  // temporary folder.
  std::string temporary_folder;
  // Connections open at once, those still sending their request, waiting for
  // a frame or reading their answer included. A newcomer beyond them takes the
  // place of a connection of the address that holds the most, when its own
  // holds fewer; else it is closed. Only sockets: fewer when the descriptors
  // the process may hold are fewer.
  int max_connections = 4096;
  // The longest wait for the next bytes of a request and for a send to move
  // on; an answer that goes on moving is never cut.
  int receive_timeout_ms = 5000;
  // Request line and headers must have arrived within this time, so that a
  // client sending them slowly holds its place only briefly.
  int header_deadline_ms = 3000;
  // Answering threads: at most this many at once; beyond the idle count, one
  // ends after this long without work, and every idle one ends while the
  // server is stopped.
  int max_answering_threads = 64;
  int idle_answering_threads = static_cast<int>(platform::processor_count());
  int idle_thread_ms = 2000;
  // How long a frame request waits for the UI thread; each tick renders
  // max_frame_sizes_per_tick sizes at most, fewer while max_encodings frames
  // are still being encoded, and at the largest sizes a tick can take a second.
  int frame_wait_ms = 30000;
  std::size_t max_line_bytes = 16384;
  std::size_t max_header_bytes = 65536;
  int max_header_lines = 100;
  // Frame requests that wait for a tick at once; each is a connection, so the
  // connections bound them too.
  std::size_t max_pending_frames = 4096;
  int max_frame_sizes_per_tick = 4;
  int max_encodings = 4;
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
  // order they came. 1 when the server is stopped or nobody is waiting, 0
  // after an accept or while a request is being answered, so that the tick
  // does not sleep.
  int poll();

  // UI thread, while the server is stopped or before it starts.
  void set_folders(std::string httpdocs, std::string temporary_folder);
  void set_renderer(frame_renderer render);

  // Closes the listening socket, answers every waiting frame request, cuts
  // every connection short and waits for their threads and the request
  // reader. The program calls it before its statics are destroyed; the server
  // is stopped afterwards and a new start works again.
  void shutdown();

  std::size_t pending_frames() const { return frames_.pending(); }
  std::size_t active_connections() const { return connections_.active(); }
  std::size_t peak_connections() const { return connections_.peak(); }
  // Connections closed to make room for newer ones of another address, and
  // newcomers closed at once because their address held the most.
  std::uint64_t displaced_connections() const { return connections_.displaced(); }
  std::uint64_t refused_connections() const { return connections_.refused(); }
  // Requests with an answering thread now (requests still arriving, and frame
  // requests waiting, have none).
  std::size_t answering_connections() const { return connections_.answering(); }
  // How often the frames' memory was given back after a run of frame requests.
  std::uint64_t frame_memory_releases() const { return releases_.load(); }
  // The connections held at once, as the descriptors allow; set by start().
  std::size_t connection_limit() const { return connection_limit_; }
  // The system's id of the request reader's thread (0 before it first waits).
  long reader_thread() const { return connections_.reader_thread(); }
  const server_config& config() const { return config_; }

 private:
  reply answer_request(const std::string& head, const connection_terms& terms);
  void refresh_terms();
  void release_frame_memory_when_idle();

  server_config config_;
  std::shared_ptr<const connection_terms> terms_;  // the UI thread's; what newcomers get
  platform::tcp_socket listener_;                  // the UI thread's alone
  frame_renderer render_;                          // the UI thread's alone
  std::size_t connection_limit_ = 0;  // the UI thread's alone; set by start()

  // The user table is replaced as a whole, so a connection sees an old or a new one complete.
  mutable std::mutex users_lock_;
  std::shared_ptr<const user_table> users_;

  // In this order, so that the queue goes first: its requests' hooks reach the
  // connections, whose tasks run on the pool.
  answer_pool pool_;
  connection_set connections_;
  frame_request_queue frames_;

  // When a frame was last rendered: once no connection waits for a frame and
  // a moment has passed, the pictures and the heap that a run of large frames
  // grew are given back.
  std::uint64_t last_render_ms_ = 0;
  bool release_due_ = false;
  std::atomic<std::uint64_t> releases_{0};
};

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
