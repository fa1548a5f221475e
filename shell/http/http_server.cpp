// The server's start, stop and idle tick: the listening socket, the answering threads,
// the user table, the frames served at each tick, and the program's own server.
#include "shell/http/http_server.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "formats/format.h"
#include "foundation/scratch_pool.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "shell/http/request_text.h"
#include "shell/http/routes.h"

namespace vkr::http {

namespace {

// Descriptors kept for the rest of the program when the connections are counted.
constexpr long reserved_descriptors = 256;

reply at_once(answer a) {
  reply r;
  r.now = std::move(a);
  return r;
}

}  // namespace

http_server::http_server(server_config config)
    : config_(std::move(config)),
      users_(std::make_shared<user_table>()),
      connections_([this](const std::string& head,
                          const connection_terms& terms) { return answer_request(head, terms); },
                   [this](std::function<void()> task) { return pool_.run(std::move(task)); }),
      frames_(config_.max_pending_frames, config_.max_frame_sizes_per_tick) {
  refresh_terms();
}

http_server::~http_server() { shutdown(); }

int http_server::bound_port() const { return is_running() ? listener_.local_port() : -1; }

void http_server::refresh_terms() {
  auto t = std::make_shared<connection_terms>();
  t->limits = {config_.max_line_bytes, config_.max_header_bytes, config_.max_header_lines};
  t->receive_timeout_ms = config_.receive_timeout_ms;
  t->header_deadline_ms = config_.header_deadline_ms;
  t->frame_wait_ms = config_.frame_wait_ms;
  t->httpdocs = config_.httpdocs;
  t->temporary_folder = config_.temporary_folder;
  terms_ = std::move(t);
}

void http_server::set_folders(std::string httpdocs, std::string temporary_folder) {
  config_.httpdocs = std::move(httpdocs);
  config_.temporary_folder = std::move(temporary_folder);
  refresh_terms();
}

void http_server::set_renderer(frame_renderer render) { render_ = std::move(render); }

int http_server::start() {
  std::shared_ptr<const user_table> users = load_htpasswd(config_.httpdocs);
  {
    std::lock_guard<std::mutex> hold(users_lock_);
    users_ = std::move(users);
  }
  // Connections cost a descriptor each; the rest of the program keeps some.
  const long descriptors = platform::raise_descriptor_limit();
  long limit = std::max(config_.max_connections, 1);
  if (descriptors > 0) limit = std::min(limit, std::max(descriptors - reserved_descriptors, 16L));
  connection_limit_ = static_cast<std::size_t>(limit);
  pool_.configure(static_cast<std::size_t>(std::max(config_.max_answering_threads, 1)),
                  static_cast<std::size_t>(std::max(config_.idle_answering_threads, 0)),
                  config_.idle_thread_ms);
  pool_.set_stopped(false);
  listener_.close();
  int rc = listener_.open();
  if (rc == 0) rc = listener_.set_non_blocking(true);
  if (rc == 0) {
    listener_.set_reuse_address(true);
    rc = config_.loopback_only ? listener_.bind_loopback(config_.port)
                               : listener_.bind_any(config_.port);
  }
  if (rc == 0) rc = listener_.listen(config_.backlog);
  if (rc != 0) stop();
  return rc;
}

void http_server::stop() {
  listener_.close();
  pool_.set_stopped(true);
}

void http_server::toggle() {
  if (is_running())
    stop();
  else
    start();
}

reply http_server::answer_request(const std::string& head, const connection_terms& terms) {
  const parsed_request request = parse_request(head, terms.limits);
  if (!request.valid) return at_once(error_answer(400, "Bad request"));
  std::shared_ptr<const user_table> users;
  {
    std::lock_guard<std::mutex> hold(users_lock_);
    users = users_;
  }
  if (!check_credentials(*users, request.user, request.password))
    return at_once(error_answer(401, "Authorization failed"));
  const route r = route_path(request.path);
  switch (r.to) {
    case route::kind::bad_path:
      return at_once(error_answer(400, "Bad request path"));
    case route::kind::bad_size:
      return at_once(error_answer(400, "Bad image size"));
    case route::kind::not_found:
      return at_once(error_answer(404, "Not found"));
    case route::kind::static_file:
      return at_once(serve_static(terms.httpdocs, r.static_path, r.refresh));
    case route::kind::frame:
      break;
  }
  // The frame waits for the tick as a connection, without this thread.
  reply waiting;
  switch (frames_.submit(r.width, r.height, waiting.frame)) {
    case frame_request_queue::submit_result::queued:
      waiting.refresh = r.refresh;
      return waiting;
    case frame_request_queue::submit_result::full:
      return at_once(error_answer(503, "Service unavailable"));
    case frame_request_queue::submit_result::closed:
      break;
  }
  return at_once(error_answer(500, "Image not available"));
}

int http_server::poll() {
  connections_.reap();
  pool_.join_ended();
  // Frames still being encoded hold their pictures: past a few, the tick waits to render
  // more, so that a burst of sizes costs a few pictures, not one a tick.
  const int room = std::max(config_.max_encodings, 1) - connections_.encodings();
  if (frames_.serve(render_, room) > 0) {
    last_render_ms_ = platform::milliseconds();
    release_due_ = true;
  }
  release_frame_memory_when_idle();
  // A frame request needs the next tick, and a connection being answered or
  // sent its answer is likely followed by the next of its client.
  const bool under_way =
      connections_.frame_waits() > 0 || connections_.answering() > 0 || connections_.replying() > 0;
  if (!listener_.is_valid()) return 1;

  // Every waiting connection in one pass, in the order they came; the count
  // is bounded so that a flood cannot keep the UI thread here.
  const std::size_t limit = std::max<std::size_t>(connection_limit_, 1);
  const std::size_t most = limit + static_cast<std::size_t>(std::max(config_.backlog, 1));
  std::size_t accepted = 0;
  for (; accepted < most; ++accepted) {
    std::uint32_t peer = 0;
    platform::tcp_socket s = listener_.accept(peer);
    if (!s.is_valid()) break;
    connections_.admit(std::move(s), peer, terms_, limit);
  }
  return accepted > 0 || under_way ? 0 : 1;
}

void http_server::release_frame_memory_when_idle() {
  // Long enough for the next request of a steady stream to arrive first.
  constexpr std::uint64_t quiet_ms = 1000;
  // An encoding under way still holds its picture, which goes to the pool when it ends.
  if (!release_due_ || connections_.frame_waits() > 0 || connections_.encodings() > 0 ||
      frames_.pending() > 0)
    return;
  if (platform::milliseconds() - last_render_ms_ < quiet_ms) return;
  release_due_ = false;
  // The rendered pictures went back to the scratch pool, and encoding them
  // grew the heap of the answering threads: both go back to the system.
  image_pool_trim(0);
  platform::release_free_memory();
  ++releases_;
}

void http_server::shutdown() {
  stop();
  // Every waiting frame request is answered, and no new one is queued.
  frames_.close();
  // Nothing is handed to the answering threads once the reader is gone, and
  // their answers end their connections unsent.
  connections_.shutdown();
  pool_.shutdown();
  connections_.reap(true);
  connections_.reopen();
  frames_.reopen();
}

namespace {

// The statics that connection threads use are made first, so that they are
// destroyed after the server, whose destructor stops those threads.
struct program_server {
  bool dependencies = [] {
    image_pool_count();
    img::find_format(nullptr, "jpeg");
    return true;
  }();
  http_server server;
};

http_server& the_server() {
  static program_server p;
  return p.server;
}

}  // namespace

void http_set_folders(std::string httpdocs, std::string temporary_folder) {
  the_server().set_folders(std::move(httpdocs), std::move(temporary_folder));
}

void http_set_renderer(frame_renderer render) { the_server().set_renderer(std::move(render)); }

int http_start() { return the_server().start(); }

void http_stop() { the_server().stop(); }

void http_toggle() { the_server().toggle(); }

bool http_is_running() { return the_server().is_running(); }

int http_port() { return program_port; }

int http_poll() { return the_server().poll(); }

void http_shutdown() { the_server().shutdown(); }

}  // namespace vkr::http
