// The connections' state machine on the readiness set: reading the head, out with an
// answering thread, waiting for a frame and its encoding, sending, lingering, closed.
#include "shell/http/connection_set.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "platform/clock.h"

namespace vkr::http {

namespace {

// One receive takes at most this much.
constexpr std::int64_t receive_chunk = 8192;
// One send moves at most this much of a file, and one visit of the reader a
// few sends, so that a fast reader of a large file does not hold up the others.
constexpr std::int64_t send_chunk = std::int64_t{1} << 20;
constexpr int sends_a_visit = 4;
// What arrives at once is taken in a few receives at most, so that one fast
// sender does not hold up the others.
constexpr int receives_a_visit = 8;
// After its answer, a connection's client may still send for a moment: a
// socket closed with unread bytes is reset, and the reset can destroy the
// answer before the client has read it.
constexpr std::uint64_t linger_ms = 250;
constexpr std::int64_t linger_bytes = 1 << 20;
// What waits unsent in a connection's socket at the most: a client that does
// not read holds this much of the system's memory, not its whole answer.
constexpr int unsent_bytes = 128 * 1024;
// The reader looks at its deadlines at least this often.
constexpr int longest_wait_ms = 1000;
constexpr int events_a_wait = 512;

std::uint64_t after(std::uint64_t from, int ms) {
  return from + static_cast<std::uint64_t>(std::max(ms, 0));
}

bool would_block(std::int64_t result) { return result == -EAGAIN || result == -EWOULDBLOCK; }

}  // namespace

struct connection_set::connection {
  std::uint64_t id = 0;
  platform::tcp_socket socket;
  std::uint32_t address = 0;
  std::shared_ptr<const connection_terms> terms;

  // The reader's, and the answering thread's while it has the connection.
  phase at = phase::reading;
  bool with_answerer = false;  // the reader's alone
  bool registered = false;
  unsigned watched = platform::readiness_set::none;
  std::uint64_t due = 0;  // its key in the deadlines; 0: none
  std::string head;
  std::size_t head_scanned = 0;
  std::uint64_t accepted_ms = 0;
  std::uint64_t last_bytes_ms = 0;
  std::uint64_t last_progress_ms = 0;
  answer out;
  std::size_t text_sent = 0;
  std::int64_t file_sent = 0;
  std::int64_t drained = 0;
  bool corked = false;
  bool replying = false;     // counted in replying_
  bool send_failed = false;  // the answering thread's first send failed
  reply result;           // the answering thread's
  std::shared_ptr<future_image> frame_request;
  std::shared_ptr<shared_frame> frame;
  std::int64_t refresh = 0;
  bool waits_for_frame = false;  // counted in frame_waits_

  // Set by the UI thread under the lock: shut down to make room, the reader ends it.
  std::atomic<bool> displaced{false};
  // Under the lock: out of the book and the index.
  bool ended = false;
  // Where it stands in the list that owns it.
  std::list<std::unique_ptr<connection>>::iterator place;

  std::uint64_t reading_due() const {
    return std::min(after(accepted_ms, terms->header_deadline_ms),
                    after(last_bytes_ms, terms->receive_timeout_ms));
  }
};

connection_set::connection_set(answerer answer, task_runner run)
    : answer_(std::move(answer)), run_(std::move(run)) {}

connection_set::~connection_set() {
  shutdown();
  reap(true);
}

connection_set::admission connection_set::admit(platform::tcp_socket socket, std::uint32_t address,
                                                std::shared_ptr<const connection_terms> terms,
                                                std::size_t cap) {
  auto c = std::make_unique<connection>();
  c->socket = std::move(socket);
  c->address = address;
  c->terms = std::move(terms);
  c->accepted_ms = c->last_bytes_ms = c->last_progress_ms = platform::milliseconds();
  bool start_reader = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const address_book::decision d = closing_
                                         ? address_book::decision{address_book::verdict::refuse, 0}
                                         : book_.consider(address, std::max<std::size_t>(cap, 1));
    if (d.is == address_book::verdict::refuse || c->socket.set_non_blocking(true) != 0) {
      ++refused_;
      // Reset, so that no closing handshake outlives it.
      c->socket.set_reset_on_close();
      return admission::refused;
    }
    if (d.is == address_book::verdict::displace) {
      connection* victim = by_id_.at(d.victim);
      victim->displaced = true;
      book_.remove(victim->id);
      --active_;
      // Shutting down is safe from any thread; the reader ends it.
      victim->socket.shutdown(2);
      again_.push_back(victim->id);
      ++displaced_;
    }
    c->socket.set_unsent_limit(unsent_bytes);
    c->id = next_id_++;
    by_id_.emplace(c->id, c.get());
    book_.add(c->id, address);
    const std::size_t now_active = ++active_;
    if (now_active > peak_.load()) peak_ = now_active;
    incoming_.push_back(c.get());
    connection* added = c.get();
    connections_.push_back(std::move(c));
    added->place = std::prev(connections_.end());
    start_reader = !reader_.joinable();
    if (start_reader) {
      try {
        reader_ = platform::thread([this] { serve(); });
      } catch (const std::exception&) {
        // No reader: these connections end unanswered at the next reap.
        for (connection* waiting : incoming_) {
          end(*waiting);
          done_.push_back(waiting);
        }
        incoming_.clear();
        return admission::refused;
      }
    }
    if (d.is == address_book::verdict::displace) {
      set_.wake();
      return admission::displaced;
    }
  }
  set_.wake();
  return admission::admitted;
}

void connection_set::reap(bool all) {
  std::list<std::unique_ptr<connection>> gone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (all) {
      for (auto& c : connections_) end(*c);
      gone.swap(connections_);
    } else {
      for (connection* c : done_) gone.splice(gone.end(), connections_, c->place);
    }
    done_.clear();
  }
  // Their sockets close here, outside the lock.
}

void connection_set::shutdown() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    closing_ = true;
    // Whatever waits on a socket ends at once.
    for (auto& c : connections_) c->socket.shutdown(2);
  }
  set_.wake();
  if (reader_.joinable()) reader_.join();
  std::lock_guard<std::mutex> hold(lock_);
  stopping_ = false;
}

void connection_set::reopen() {
  std::lock_guard<std::mutex> hold(lock_);
  closing_ = false;
  again_.clear();
}

void connection_set::look_again(std::uint64_t id) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    again_.push_back(id);
  }
  set_.wake();
}

bool connection_set::take_handovers(std::vector<connection*>& incoming,
                                    std::vector<connection*>& back,
                                    std::vector<connection*>& again) {
  incoming.clear();
  back.clear();
  again.clear();
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_) return false;
  incoming.swap(incoming_);
  back.swap(answered_);
  for (const std::uint64_t id : again_) {
    const auto it = by_id_.find(id);
    if (it != by_id_.end()) again.push_back(it->second);
  }
  again_.clear();
  return true;
}

void connection_set::serve() {
  std::vector<platform::readiness_set::event> events;
  std::vector<connection*> incoming, back, again;
  chunk_.assign(receive_chunk, 0);
  while (take_handovers(incoming, back, again)) {
    std::uint64_t now = platform::milliseconds();
    for (connection* c : incoming) start_reading(*c);
    for (connection* c : back) back_from_answering(*c, now);
    for (connection* c : again) {
      // An answering thread may be changing it: it is looked at once it is back.
      if (c->with_answerer || c->at == phase::closed) continue;
      if (c->displaced.load())
        finish_displaced(*c);
      else
        advance_frame(*c, now);
    }
    let_go_of_ended();

    // The nearest deadline bounds the wait.
    int wait_ms = longest_wait_ms;
    if (!deadlines_.empty()) {
      const std::uint64_t due = deadlines_.begin()->first;
      wait_ms = due <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(due - now, wait_ms));
    }
    if (set_.wait(wait_ms, events, events_a_wait) < 0) platform::sleep_ms(1);

    now = platform::milliseconds();
    for (const platform::readiness_set::event& e : events) {
      connection& c = *reinterpret_cast<connection*>(e.token);
      if (c.at == phase::closed) continue;  // ended earlier in this pass
      if (c.displaced.load()) {
        finish_displaced(c);
        continue;
      }
      switch (c.at) {
        case phase::reading:
          if (e.readable || e.failed) read_some(c, now);
          break;
        case phase::sending:
          if (e.writable || e.failed) send_some(c, now);
          break;
        case phase::lingering:
          if (e.readable || e.failed) drain_some(c, now);
          break;
        case phase::waiting_frame:
        case phase::waiting_encoding:
          // The client is gone: its frame request goes unanswered.
          if (e.failed) finish(c);
          break;
        case phase::answering:
        case phase::closed:
          break;
      }
    }
    while (!deadlines_.empty() && deadlines_.begin()->first <= now)
      expire(*deadlines_.begin()->second, now);
    let_go_of_ended();
  }

  // Stopping: what is still under way is cut short. Those with an answering thread
  // end themselves when it is done, as closing_ tells them.
  std::vector<connection*> cut;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (connection* c : answered_) {
      c->with_answerer = false;
      --answering_;
    }
    answered_.clear();
    incoming_.clear();
    for (const auto& [id, c] : by_id_)
      if (!c->with_answerer) cut.push_back(c);
  }
  for (connection* c : cut) finish(*c);
  let_go_of_ended();
  deadlines_.clear();
}

void connection_set::let_go_of_ended() {
  if (ended_this_pass_.empty()) return;
  std::lock_guard<std::mutex> hold(lock_);
  done_.insert(done_.end(), ended_this_pass_.begin(), ended_this_pass_.end());
  ended_this_pass_.clear();
}

void connection_set::watch(connection& c, unsigned what) {
  int rc = 0;
  const auto token = reinterpret_cast<std::uint64_t>(&c);
  if (!c.registered)
    rc = set_.add(c.socket, token, what);
  else if (c.watched != what)
    rc = set_.change(c.socket, token, what);
  if (rc != 0) {
    // The system cannot watch it (out of memory): it ends.
    finish(c);
    return;
  }
  c.registered = true;
  c.watched = what;
}

void connection_set::set_due(connection& c, std::uint64_t due) {
  if (c.due == due) return;
  if (c.due != 0) deadlines_.erase({c.due, &c});
  c.due = due;
  if (due != 0) deadlines_.insert({due, &c});
}

void connection_set::progress(connection& c, std::uint64_t now) {
  c.last_progress_ms = now;
  std::lock_guard<std::mutex> hold(lock_);
  book_.touch(c.id);
}

void connection_set::start_reading(connection& c) {
  c.at = phase::reading;
  watch(c, platform::readiness_set::readable);
  if (c.at == phase::reading) set_due(c, c.reading_due());
}

void connection_set::read_some(connection& c, std::uint64_t now) {
  head_state state = head_state::incomplete;
  bool ended = false;  // the peer closed, or the socket failed
  bool got_bytes = false;
  for (int round = 0; round < receives_a_visit && state == head_state::incomplete; ++round) {
    const std::int64_t got = c.socket.receive(chunk_.data(), receive_chunk);
    if (would_block(got)) break;
    if (got <= 0) {
      ended = true;
      break;
    }
    c.head.append(chunk_.data(), static_cast<std::size_t>(got));
    c.last_bytes_ms = now;
    got_bytes = true;
    state = scan_head(c.head, c.head_scanned, c.terms->limits);
  }
  if (state != head_state::incomplete) {
    to_answering(c);
    return;
  }
  if (ended || now >= c.reading_due()) {
    // Too slow, silent, or gone before the end of the header block.
    start_sending(c, error_answer(400, "Bad request"), now);
    return;
  }
  if (got_bytes) progress(c, now);
  set_due(c, c.reading_due());
}

void connection_set::to_answering(connection& c) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    book_.hold(c.id, true);
  }
  // Out of the set while the answering thread has it: nothing of it is watched meanwhile.
  if (c.registered) set_.remove(c.socket);
  c.registered = false;
  set_due(c, 0);
  c.at = phase::answering;
  c.with_answerer = true;
  ++answering_;
  if (!run_([this, &c] { answer_on_pool(c); })) {
    c.with_answerer = false;
    --answering_;
    finish(c);
  }
}

void connection_set::answer_on_pool(connection& c) {
  reply r;
  try {
    r = answer_(c.head, *c.terms);
  } catch (const std::exception&) {
    // Out of memory on the way.
    r = reply{};
    r.now = error_answer(500, "Image not available");
  }
  if (r.frame) {
    c.waits_for_frame = true;
    ++frame_waits_;
    // It may be filled already: the reader then finds it filled when the connection is back.
    const std::uint64_t id = c.id;
    r.frame->on_fill([this, id] { look_again(id); });
  }
  c.result = std::move(r);
  // Most answers fit in the socket at once and go out here; the reader sends the rest as
  // the socket takes it, and waits out the linger.
  c.send_failed = false;
  if (!c.result.frame) {
    prepare_sending(c, std::move(c.result.now), platform::milliseconds());
    c.send_failed = send_attempt(c, c.last_progress_ms) == send_result::failed;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (closing_) {
    // Its answer is not sent; it ends here.
    --answering_;
    c.result = reply{};
    c.out = answer{};
    if (c.replying) {
      c.replying = false;
      --replying_;
    }
    let_go_of_frame(c);
    c.socket.shutdown(2);
    end(c);
    done_.push_back(&c);
    return;
  }
  answered_.push_back(&c);
  set_.wake();
}

void connection_set::back_from_answering(connection& c, std::uint64_t now) {
  c.with_answerer = false;
  --answering_;
  {
    std::lock_guard<std::mutex> hold(lock_);
    book_.hold(c.id, false);
  }
  reply r = std::move(c.result);
  c.head = std::string();
  if (!r.frame) {
    // Sent as far as the socket took it on the answering thread.
    if (c.send_failed)
      finish(c);
    else
      after_sending(c, now);
    return;
  }
  c.frame_request = std::move(r.frame);
  c.refresh = r.refresh;
  c.at = phase::waiting_frame;
  // Only an error or a hang-up of the client is watched while it waits.
  watch(c, platform::readiness_set::none);
  if (c.at != phase::waiting_frame) return;
  set_due(c, after(now, c.terms->frame_wait_ms));
  advance_frame(c, now);
}

void connection_set::advance_frame(connection& c, std::uint64_t now) {
  if (c.at == phase::waiting_frame) {
    std::shared_ptr<shared_frame> frame;
    if (!c.frame_request->take(frame)) return;
    // Its queue entry is let go with it.
    c.frame_request.reset();
    c.frame = std::move(frame);
    c.at = phase::waiting_encoding;
    // Our own work from here: no deadline.
    set_due(c, 0);
  }
  if (c.at != phase::waiting_encoding) return;
  frame_encoding encoding;
  if (c.frame) {
    bool start = false;
    const std::uint64_t id = c.id;
    if (!c.frame->encoding_or_notify(
            encoding, [this, id] { look_again(id); }, start)) {
      if (start) begin_encoding(c.frame, c.terms->temporary_folder);
      return;
    }
  }
  let_go_of_frame(c);
  start_sending(c, frame_answer(encoding, c.refresh), now);
}

void connection_set::begin_encoding(const std::shared_ptr<shared_frame>& frame,
                                    const std::string& temporary_folder) {
  ++encodings_;
  const bool queued = run_([this, frame, temporary_folder] {
    frame->encode_now(
        [&](const img::image& picture) { return encode_frame(picture, temporary_folder); });
    --encodings_;
  });
  if (!queued) {
    // No thread to encode on: every request of the frame is answered that it failed.
    frame->encode_now({});
    --encodings_;
  }
}

void connection_set::let_go_of_frame(connection& c) {
  c.frame_request.reset();
  c.frame.reset();
  if (c.waits_for_frame) {
    c.waits_for_frame = false;
    --frame_waits_;
  }
}

void connection_set::prepare_sending(connection& c, answer a, std::uint64_t now) {
  c.out = std::move(a);
  c.text_sent = 0;
  c.file_sent = 0;
  if (!c.replying) {
    c.replying = true;
    ++replying_;
  }
  c.at = phase::sending;
  c.last_progress_ms = now;
  // Header and file leave together instead of the file waiting for the peer's delayed ACK.
  if (c.out.file) c.corked = c.socket.set_cork(true) == 0;
}

connection_set::send_result connection_set::send_attempt(connection& c, std::uint64_t now) {
  for (int round = 0; round < sends_a_visit; ++round) {
    std::int64_t sent;
    if (c.text_sent < c.out.text.size()) {
      sent = c.socket.send(c.out.text.data() + c.text_sent,
                           static_cast<std::int64_t>(c.out.text.size() - c.text_sent));
      if (sent > 0) c.text_sent += static_cast<std::size_t>(sent);
    } else if (c.out.file && c.file_sent < c.out.file->size()) {
      sent = c.socket.send_file(*c.out.file, c.file_sent,
                                std::min(send_chunk, c.out.file->size() - c.file_sent));
      if (sent > 0) c.file_sent += sent;
    } else {
      break;
    }
    if (sent > 0) {
      c.last_progress_ms = now;
    } else if (would_block(sent)) {
      return send_result::blocked;
    } else {
      // An error, or the file got shorter: the connection ends either way.
      return send_result::failed;
    }
  }
  if (c.text_sent < c.out.text.size() || (c.out.file && c.file_sent < c.out.file->size()))
    return send_result::blocked;
  // All with the system, which sends the rest; the client may still send a while.
  if (c.corked) c.socket.set_cork(false);
  c.corked = false;
  c.out = answer{};
  c.socket.shutdown(1);
  c.at = phase::lingering;
  return send_result::sent;
}

void connection_set::start_sending(connection& c, answer a, std::uint64_t now) {
  prepare_sending(c, std::move(a), now);
  send_some(c, now);
}

void connection_set::send_some(connection& c, std::uint64_t now) {
  const std::uint64_t before = c.last_progress_ms;
  const send_result result = send_attempt(c, now);
  if (result == send_result::failed) {
    finish(c);
    return;
  }
  if (c.last_progress_ms != before) progress(c, now);
  after_sending(c, now);
}

void connection_set::after_sending(connection& c, std::uint64_t now) {
  if (c.at == phase::lingering) {
    watch(c, platform::readiness_set::readable);
    if (c.at == phase::lingering) set_due(c, now + linger_ms);
    return;
  }
  // Not all gone: on when the socket takes more, or cut when it takes nothing for too long.
  watch(c, platform::readiness_set::writable);
  if (c.at == phase::sending) set_due(c, after(c.last_progress_ms, c.terms->receive_timeout_ms));
}

void connection_set::drain_some(connection& c, std::uint64_t) {
  for (int round = 0; round < receives_a_visit; ++round) {
    const std::int64_t got = c.socket.receive(chunk_.data(), receive_chunk);
    if (would_block(got)) return;
    c.drained += got;
    if (got <= 0 || c.drained >= linger_bytes) {
      finish(c);
      return;
    }
  }
}

void connection_set::expire(connection& c, std::uint64_t now) {
  switch (c.at) {
    case phase::reading:
      start_sending(c, error_answer(400, "Bad request"), now);
      break;
    case phase::waiting_frame:
      // No tick in time: the request nobody waits for any more is dropped unrendered.
      let_go_of_frame(c);
      start_sending(c, error_answer(500, "Image not available"), now);
      break;
    case phase::sending:
      // The client is not reading, and what it did not read is dropped.
      c.socket.set_reset_on_close();
      finish(c);
      break;
    case phase::lingering:
      finish(c);
      break;
    default:
      set_due(c, 0);
      break;
  }
}

void connection_set::finish_displaced(connection& c) {
  // An answer cut short is dropped, not sent on to a client that made room for another.
  if (c.at == phase::sending) c.socket.set_reset_on_close();
  finish(c);
}

void connection_set::finish(connection& c) {
  if (c.at == phase::closed) return;
  if (c.registered) set_.remove(c.socket);
  c.registered = false;
  set_due(c, 0);
  c.socket.shutdown(2);
  c.out = answer{};
  c.result = reply{};
  let_go_of_frame(c);
  if (c.replying) {
    c.replying = false;
    --replying_;
  }
  c.at = phase::closed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    end(c);
  }
  ended_this_pass_.push_back(&c);
}

void connection_set::end(connection& c) {
  if (c.ended) return;
  c.ended = true;
  if (book_.contains(c.id)) {
    book_.remove(c.id);
    --active_;
  }
  by_id_.erase(c.id);
}

}  // namespace vkr::http
