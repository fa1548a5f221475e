// The movie reader's client: process start, exchanges under one lock watched for a
// reader that stops working, replacements started aside, frames, and the sound's
// poll loop.
#include "sources/qt_context.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <utility>

#include "cache/frame_cache.h"
#include "foundation/image_archive.h"
#include "platform/clock.h"
#include "platform/fork_server.h"
#include "platform/memory.h"
#include "platform/quit_signals.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using vkr::movie_request;
using vkr::platform::child_process;

// The replies of fixed layout are a few dozen bytes; anything far larger is not
// a reply of this protocol.
constexpr std::int64_t small_reply_limit = 4096;
// Room in a frame reply beyond its pixels, for a path and metadata.
constexpr std::int64_t frame_reply_slack = 1 << 20;
constexpr std::uint32_t poll_interval_ms = 100;
// The longest single wait of a watch; between them the reader's work is looked at
// and the quit asked for.
constexpr std::uint32_t watch_step_ms = 100;
// A step counts at most this much: one that took far longer says that this process
// was stopped (Ctrl+Z of the whole process group), and its reader with it. The room
// above a step is for a busy machine, which wakes this thread late.
constexpr std::uint64_t most_counted_step_ms = 5 * watch_step_ms;

// The resident parents of the reader programs, one a program (qt_context::reader_start).
class reader_parents {
 public:
  // Lives to the end of the process: readers may start on other threads while it ends.
  static reader_parents& all() {
    static reader_parents* const parents = new reader_parents;
    return *parents;
  }

  // The program's parent once it has been started, unless it has failed.
  std::shared_ptr<vkr::platform::fork_server> serving(const std::string& program) {
    std::lock_guard<std::mutex> hold(m_);
    const auto it = by_program_.find(program);
    if (it == by_program_.end() || !it->second.server) return nullptr;
    if (it->second.server->failed()) it->second.server.reset();
    return it->second.server;
  }

  // A reader of the program has shown its first picture, of that many pixels: its parent
  // is started unless it runs, or failed too often; its spares are made for the largest
  // movie so far.
  void after_picture(const std::string& program, std::int64_t pixels) {
    std::lock_guard<std::mutex> hold(m_);
    parent& p = by_program_[program];
    p.largest = std::max(p.largest, pixels);
    const std::size_t heap = qt_context::spare_heap_bytes(p.largest);
    if (p.server && !p.server->failed()) {
      p.server->first_work_done(heap);
      return;
    }
    if (p.starts >= qt_context::most_parents) return;
    ++p.starts;
    p.server = std::make_shared<vkr::platform::fork_server>();
    try {
      // Off the way of the picture that is being shown.
      std::thread([server = p.server, program, heap] {
        // A failed start fails it.
        (void)server->start(program, vkr::reader_parent_variable, heap);
      }).detach();
    } catch (const std::exception&) {
      p.server.reset();  // no thread: the readers start by their own exec
    }
  }

 private:
  struct parent {
    std::shared_ptr<vkr::platform::fork_server> server;
    int starts = 0;
    std::int64_t largest = 0;  // pixels of the largest movie with a picture
  };
  std::mutex m_;
  std::map<std::string, parent> by_program_;
};

// The planes a frame reply of the movie's size is read into ("BGRA", four planes), sized and
// with their pages in place. The pipe's bytes otherwise land in fresh pages, each costing a
// fault on the reading thread in turn; populated beforehand, side by side on the parallel
// loop's threads, the reply is a plain copy. Storage that is there already costs nothing.
void ready_reply_planes(img::image& staging, std::int32_t width, std::int32_t height) {
  constexpr int planes = 4;
  const std::size_t bytes = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0);
  if (bytes == 0) return;
  for (int p = 0; p < planes; ++p) staging.planes[p].resize(bytes);  // nothing is written
  // A plane a thread as far as the caller's team goes (the plane filler's is the whole
  // machine's). A small picture's planes fault in faster than a team wakes.
  const int threads = std::clamp(omp_get_max_threads(), 1, planes);
#pragma omp parallel for schedule(static) num_threads(threads) if (bytes >= (std::size_t(1) << 20))
  for (int p = 0; p < planes; ++p) vkr::platform::populate_pages(staging.planes[p].data(), bytes);
}

}  // namespace

// Makes the reply planes of the next frame ready on a thread of its own while the present
// reply crosses the pipe, so that the faults of their fresh pages overlap the copy. One fill
// at a time; the thread starts at the first fill and ends with its context.
class qt_context::plane_filler {
 public:
  plane_filler() = default;
  plane_filler(const plane_filler&) = delete;
  plane_filler& operator=(const plane_filler&) = delete;
  ~plane_filler() {
    {
      std::lock_guard<std::mutex> hold(m_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Starts filling the image's planes, which nobody else touches until finish; false when
  // no thread can run it.
  bool start(img::image& image, std::int32_t width, std::int32_t height) {
    std::lock_guard<std::mutex> hold(m_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::exception&) {
        return false;
      }
    }
    image_ = &image;
    width_ = width;
    height_ = height;
    pending_ = true;
    filled_ = false;
    changed_.notify_all();
    return true;
  }

  // Waits for the fill that was started last; whether it filled the planes (once).
  bool finish() {
    std::unique_lock<std::mutex> hold(m_);
    changed_.wait(hold, [this] { return !pending_; });
    return std::exchange(filled_, false);
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(m_);
    for (;;) {
      changed_.wait(hold, [this] { return pending_ || stopping_; });
      if (!pending_) return;
      hold.unlock();
      bool filled = false;
      try {
        ready_reply_planes(*image_, width_, height_);
        filled = true;
      } catch (const std::exception&) {
        // Short of memory: the reply is read into planes made then.
      }
      hold.lock();
      filled_ = filled;
      pending_ = false;
      changed_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable changed_;
  // Under m_.
  bool pending_ = false;
  bool filled_ = false;
  bool stopping_ = false;
  img::image* image_ = nullptr;
  std::int32_t width_ = 0, height_ = 0;
  std::thread thread_;
};

struct qt_context::reply_limits {
  std::uint64_t cpu_ms;    // processor time allowed without progress
  bool device_wait_works;  // a wait on a device is work (a start loads its program)
};

// Tells a reader at work from a stuck one while a reply is owed. Progress is a
// finished picture (a byte on the reports pipe) or reply bytes; between them the
// reader may run up to its processor budget, and may not, for long, do nothing
// (sleep, wait on a device, be stopped). Once the reply has begun it must keep
// coming. Only time in which this process ran counts.
class qt_context::reply_watch {
 public:
  reply_watch(child_process& child, const reply_limits& limits, std::function<bool()> stop)
      : child_(child), limits_(limits), stop_(std::move(stop)), last_(now()) {
    // Reports of work done before this request (a picture decoded ahead) are not its.
    child_.take_reports();
    cpu_base_ = start_cpu_ = child_.progress(false).cpu_ms();
  }

  // One step of the wait, at most watch_step_ms: a fault, or none, with
  // output_ready set when the output can be read. With for_output false only
  // the reader's end and its reports are waited for.
  fault wait(bool for_output, bool& output_ready) {
    output_ready = false;
    const vkr::platform::child_events e = child_.wait_events(watch_step_ms, for_output && !closed_);
    const std::uint64_t t = now();
    const std::uint64_t counted = std::min(t - last_, most_counted_step_ms);
    last_ = t;
    total_ms_ += counted;
    if (stop_ && stop_()) return fault::quit;
    const bool reported = e.reports && child_.take_reports() > 0;
    if (reported) progressed();
    if (replying_) {
      window_ms_ += counted;
      if (window_ms_ >= slow_reply_ms) {
        if (window_bytes_ < slow_reply_bytes) return fault::slow_reply;
        window_ms_ = 0;
        window_bytes_ = 0;
      }
    }
    if (e.output) {
      output_ready = true;
      return fault::none;
    }
    if (e.ended) return fault::ended;
    if (total_ms_ >= longest_reply_ms) return fault::too_long;
    if (reported) return fault::none;
    // A step that brought nothing: what is the reader doing?
    const vkr::platform::process_progress p = child_.progress();
    // A reader whose work cannot be seen (no /proc) is bounded by the longest time alone.
    if (!p.exists) return fault::none;
    if (!replying_ && p.cpu_ms() > cpu_base_ + limits_.cpu_ms)
      return closed_ ? fault::closed : fault::spinning;
    // A reader that runs or waits for a processor (on a busy machine) is at work; time
    // in which it runs pays off time in which it did nothing.
    const bool works = !p.stopped() && (p.running || (limits_.device_wait_works && p.device_wait));
    idle_ms_ = works ? idle_ms_ - std::min(idle_ms_, counted) : idle_ms_ + counted;
    if (idle_ms_ >= stuck_after_ms) return closed_ ? fault::closed : fault::stuck;
    return fault::none;
  }

  // Waits until the reader has ended, its pipes being closed: ended, or the fault
  // that ends the wait (closed when it lives on).
  fault await_end() {
    closed_ = true;
    for (;;) {
      bool ready = false;
      const fault f = wait(false, ready);
      if (f != fault::none) return f;
    }
  }

  void reply_moved(std::int64_t n) {
    if (!replying_) {
      replying_ = true;
      cpu_to_reply_ms_ = progressed() - start_cpu_;
    }
    window_bytes_ += n;
    idle_ms_ = 0;
  }

  // The most processor time between two marks of progress so far, the request
  // counting as the first mark.
  std::uint64_t most_cpu_ms() const { return most_cpu_ms_; }
  // The processor time from the watch's start to the reply's first byte.
  std::uint64_t cpu_to_reply_ms() const { return cpu_to_reply_ms_; }

 private:
  static std::uint64_t now() { return vkr::platform::milliseconds(); }

  // Returns the reader's processor time now.
  std::uint64_t progressed() {
    // Never less than before: a reader gone from /proc reads as 0.
    const std::uint64_t cpu = std::max(cpu_base_, child_.progress(false).cpu_ms());
    most_cpu_ms_ = std::max(most_cpu_ms_, cpu - cpu_base_);
    cpu_base_ = cpu;
    idle_ms_ = 0;
    return cpu;
  }

  child_process& child_;
  const reply_limits limits_;
  const std::function<bool()> stop_;
  std::uint64_t last_;           // when the last step ended
  std::uint64_t cpu_base_ = 0;   // the reader's processor time at the last progress
  std::uint64_t idle_ms_ = 0;    // counted time in which it did nothing, less its work since
  std::uint64_t total_ms_ = 0;   // counted time of the whole exchange
  bool replying_ = false;        // the reply's first byte has come
  bool closed_ = false;          // its pipes are closed: only its end is awaited
  std::uint64_t window_ms_ = 0;  // of the reply: counted time and bytes of the window
  std::int64_t window_bytes_ = 0;
  std::uint64_t most_cpu_ms_ = 0;
  std::uint64_t start_cpu_ = 0;  // the reader's processor time when the watch began
  std::uint64_t cpu_to_reply_ms_ = 0;
};

// A reply read from the pipe as it arrives, never past its length, while the watch
// sees the reader at work. Small reads are served from a buffer; large ones (the
// planes of a frame) go straight into the caller's memory.
class qt_context::reply_reader final : public io::binary_reader {
 public:
  reply_reader(child_process& child, std::int64_t length, reply_watch& w)
      : pipe_(child.output()), unread_(length), watch_(w) {}

  std::int64_t read(void* buffer, std::int64_t count) override {
    count = std::min(count, remaining());
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
      if (held_ == used_) {
        if (out && count - done >= static_cast<std::int64_t>(sizeof buffer_)) {
          const std::int64_t n = pull(out + done, count - done);
          if (n <= 0) break;
          done += n;
          continue;
        }
        used_ = 0;
        held_ = std::max<std::int64_t>(0, pull(buffer_, sizeof buffer_));
        if (held_ == 0) break;
      }
      const std::int64_t n = std::min(count - done, held_ - used_);
      if (out) std::memcpy(out + done, buffer_ + used_, static_cast<std::size_t>(n));
      used_ += n;
      done += n;
    }
    return done;
  }
  const char* name() const override { return "(movie reader)"; }
  std::int64_t remaining() const override { return unread_ + held_ - used_; }

  // Reads what is left of the reply, so that the pipe stays in step.
  bool skip_rest() {
    while (remaining() > 0)
      if (read(nullptr, remaining()) == 0) return false;
    return true;
  }
  fault stopped() const { return stopped_; }

 private:
  // One read of at most n bytes of the reply; 0 when none came.
  std::int64_t pull(std::uint8_t* to, std::int64_t n) {
    n = std::min(n, unread_);
    if (n <= 0 || stopped_ != fault::none) return 0;
    for (bool ready = false; !ready;) {
      stopped_ = watch_.wait(true, ready);
      if (stopped_ != fault::none) return 0;
    }
    const std::int64_t got = pipe_.read_some(to, n);
    if (got <= 0) {
      // The end of its output: it has ended, or it lives on without it.
      stopped_ = watch_.await_end();
      return 0;
    }
    watch_.reply_moved(got);
    unread_ -= got;
    return got;
  }

  vkr::platform::pipe_end& pipe_;
  std::int64_t unread_;  // bytes of the reply still in the pipe
  reply_watch& watch_;
  fault stopped_ = fault::none;
  std::uint8_t buffer_[4096];
  std::int64_t held_ = 0;  // bytes in buffer_
  std::int64_t used_ = 0;  // of which handed out
};

namespace {

// Bits of qt_context::tell: each kind of event is told once.
enum told_kind : unsigned {
  told_stuck = 1,
  told_too_long = 2,
  told_unholdable = 4,
  told_ended = 8,
  told_restarted = 16,
  told_not_restarted = 32,
  told_other_facts = 64,
  told_given_up = 128,
  told_spinning = 256,
  told_slow_reply = 512,
  told_closed = 1024,
};

}  // namespace

qt_context::fault qt_context::read_reply_length(child_process& child, reply_watch& watch,
                                                std::int64_t limit, std::int32_t& length) {
  std::uint8_t head[4];
  reply_reader head_reader(child, 4, watch);
  if (head_reader.read(head, 4) != 4) return head_reader.stopped();
  length = static_cast<std::int32_t>(head[0] | head[1] << 8 | head[2] << 16 |
                                     std::uint32_t{head[3]} << 24);
  // A length the request cannot have leaves its body unread: the pipe is out of
  // step from here on.
  return length < 0 || length > limit ? fault::unholdable : fault::none;
}

bool qt_context::turn_lock::preferred() { return !frame_cache::on_preload_worker(); }

void qt_context::turn_lock::lock() {
  std::unique_lock<std::mutex> hold(m_);
  if (preferred()) {
    ++preferred_waiting_;
    free_.wait(hold, [this] { return !held_; });
    --preferred_waiting_;
  } else {
    free_.wait(hold, [this] { return !held_ && preferred_waiting_ == 0; });
  }
  held_ = true;
}

void qt_context::turn_lock::unlock() {
  {
    std::lock_guard<std::mutex> hold(m_);
    held_ = false;
  }
  free_.notify_all();
}

std::uint64_t qt_context::frame_cpu_ms(std::int32_t width, std::int32_t height) {
  const double pixels = static_cast<double>(std::max(width, 0)) * std::max(height, 0);
  return std::max(least_cpu_ms, static_cast<std::uint64_t>(frame_cpu_ns_per_pixel * pixels / 1e6));
}

bool qt_context::quitting() const {
  return stopping_.load(std::memory_order_relaxed) || options_.quitting();
}

int qt_context::start_child(child_process& child) const {
  vkr::platform::child_options how;
  how.report_variable = vkr::frame_report_variable;
  std::shared_ptr<vkr::platform::fork_server> parent;
  if (start_ == reader_start::forked) parent = reader_parents::all().serving(program_);
  how.server = parent.get();
  how.stop = [this] { return quitting(); };
  return child.start(program_, {path_}, how);
}

std::shared_ptr<qt_context> qt_context::open(const std::string& path, std::int32_t& error) {
  const std::string folder = vkr::platform::program_folder();
  if (folder.empty()) {
    error = no_program_folder;
    return nullptr;
  }
  return open_program(folder + program_name, path, error, {}, reader_start::forked);
}

std::shared_ptr<qt_context> qt_context::open_program(const std::string& program,
                                                     const std::string& path, std::int32_t& error,
                                                     watch_options options, reader_start start) {
  vkr::platform::ignore_broken_pipes();
  std::shared_ptr<qt_context> context(new qt_context);
  context->program_ = program;
  context->path_ = path;
  context->start_ = start;
  context->options_ = std::move(options);
  if (!context->options_.quitting) context->options_.quitting = vkr::platform::quit_signalled;
  context->child_ = std::make_unique<child_process>();
  const int started = context->start_child(*context->child_);
  if (started != 0) {
    error = started;
    return nullptr;
  }
  context->pid_ = context->child_->id();
  context->running_ = true;
  bool answered = false;
  {
    std::lock_guard<turn_lock> hold(context->lock_);
    vkr::movie_info_reply reply;
    std::uint64_t cpu = 0;
    const fault why = context->ask_facts(*context->child_, reply, cpu);
    context->figures_.most_start_cpu_ms = cpu;
    if (why != fault::none) {
      context->end_child(*context->child_, why, 0);
      context->reader_ = reader_state::failed;
    } else if (reply.ok && reply.facts.width >= 0 && reply.facts.height >= 0) {
      context->facts_ = reply.facts;
      if (reply.facts.frame_rate > 0 && reply.facts.time_scale > 0)
        context->run_ = vkr::reader_run(
            static_cast<std::int64_t>(std::ceil(reply.facts.time_scale / reply.facts.frame_rate)));
      answered = true;
    }
    context->opened_ = answered;
  }
  if (!answered) {
    error = movie_not_opened;
    return nullptr;  // the destructor sends quit and reaps the child
  }
  error = 0;
  return context;
}

qt_context::~qt_context() {
  stopping_.store(true, std::memory_order_relaxed);
  if (starter_.joinable()) starter_.join();
  if (running_ && reader_ == reader_state::working) {
    const bytes quit = vkr::encode_request(movie_request::quit);
    // A child that is gone cannot be told; it is reaped all the same.
    (void)child_->input().write_all(quit.data(), static_cast<std::int64_t>(quit.size()));
  }
  // child_'s destructor closes the pipes and reaps the child.
}

void qt_context::tell(unsigned kind, const char* format, ...) {
  if (told_ & kind) return;
  told_ |= kind;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);  // one call: lines of two threads do not mix
  va_end(args);
}

qt_context::fault qt_context::ask_facts(child_process& child, vkr::movie_info_reply& reply,
                                        std::uint64_t& took_cpu_ms) {
  // Its start is part of this reply: loading the program may wait on the disk, and the
  // facts may take decoding a picture.
  reply_watch watch(child, {start_cpu_ms, true}, [this] { return quitting(); });
  const bytes request = vkr::encode_request(movie_request::movie_info);
  if (!child.input().write_all(request.data(), static_cast<std::int64_t>(request.size())))
    return watch.await_end();
  std::int32_t length = 0;
  if (const fault f = read_reply_length(child, watch, small_reply_limit, length); f != fault::none)
    return f;
  bytes body(static_cast<std::size_t>(length));
  reply_reader reader(child, length, watch);
  if (reader.read(body.data(), length) != length) return reader.stopped();
  took_cpu_ms = watch.cpu_to_reply_ms();
  try {
    reply = vkr::read_message(body, vkr::read_movie_info_reply);
  } catch (const std::exception&) {
    reply = {};  // a reply that does not decode tells no facts
  }
  return fault::none;
}

void qt_context::end_child(child_process& child, fault why, std::int64_t length) {
  const char* path = path_.c_str();
  if (why != fault::ended) child.kill();
  switch (why) {
    case fault::none:
    case fault::quit:
      break;
    case fault::stuck:
      tell(told_stuck, "\"%s\": The movie reader made no progress for %u seconds and was stopped\n",
           path, stuck_after_ms / 1000);
      break;
    case fault::spinning:
      tell(told_spinning,
           "\"%s\": The movie reader kept the processor busy without finishing a picture and was "
           "stopped\n",
           path);
      break;
    case fault::slow_reply:
      tell(told_slow_reply,
           "\"%s\": The movie reader sent less than %lld KiB of its reply in %u seconds and was "
           "stopped\n",
           path, static_cast<long long>(slow_reply_bytes / 1024), slow_reply_ms / 1000);
      break;
    case fault::too_long:
      tell(told_too_long,
           "\"%s\": The movie reader did not answer within %u seconds and was stopped\n", path,
           longest_reply_ms / 1000);
      break;
    case fault::unholdable:
      // The rest of the reply is still in the pipe: nothing later could be read in step.
      tell(told_unholdable,
           "\"%s\": The movie reader sent a reply of %lld bytes, which cannot be held, and was "
           "stopped\n",
           path, static_cast<long long>(length));
      break;
    case fault::closed:
      tell(told_closed, "\"%s\": The movie reader closed its pipes and was stopped\n", path);
      break;
    case fault::ended:
      if (child.status() < 0)
        tell(told_ended, "\"%s\": The movie reader ended by signal %d\n", path, -child.status());
      else
        tell(told_ended, "\"%s\": The movie reader ended with exit code %d\n", path,
             child.status());
      break;
  }
}

void qt_context::give_up(fault why, std::int64_t length) {
  reader_ = reader_state::failed;
  end_child(*child_, why, length);
  if (why != fault::quit) start_replacement();
}

// The replacement starts on a thread of its own: its start and its facts hold neither
// the caller nor whoever waits for the lock; requests fail until it is ready.
void qt_context::start_replacement() {
  reader_ = reader_state::failed;
  if (!opened_ || quitting()) return;  // a movie that does not open is not tried again
  if (restarts_ >= most_restarts) {
    tell(told_given_up, "\"%s\": The movie reader failed %d times; the movie stays unread\n",
         path_.c_str(), restarts_ + 1);
    return;
  }
  ++restarts_;
  reader_ = reader_state::starting;
  try {
    // The thread before it has installed its reader, under this lock, and does nothing
    // after: the join (in the assignment) is at once.
    starter_ = vkr::platform::thread([this] { run_replacements(); });
  } catch (const std::exception&) {
    reader_ = reader_state::failed;
    tell(told_not_restarted, "\"%s\": The movie reader could not be started again\n",
         path_.c_str());
  }
}

void qt_context::run_replacements() {
  for (;;) {
    auto child = std::make_unique<child_process>();
    const int started = start_child(*child);
    fault why = fault::none;
    vkr::movie_info_reply reply;
    std::uint64_t cpu = 0;
    if (started == 0) why = ask_facts(*child, reply, cpu);
    std::lock_guard<turn_lock> hold(lock_);
    figures_.most_start_cpu_ms = std::max(figures_.most_start_cpu_ms, cpu);
    if (started != 0) {
      tell(told_not_restarted, "\"%s\": The movie reader could not be started again (error %d)\n",
           path_.c_str(), started);
      reader_ = reader_state::failed;
      return;
    }
    if (why == fault::none) {
      if (reply.ok && reply.facts == facts_) {
        child_ = std::move(child);
        pid_ = child_->id();
        reader_ = reader_state::working;
        {
          std::lock_guard<std::mutex> hold_run(run_lock_);
          run_.forget();
        }
        tell(told_restarted, "\"%s\": The movie reader was started again\n", path_.c_str());
        return;
      }
      // It reads another movie than the one opened, or none.
      child->kill();
      reader_ = reader_state::failed;
      tell(told_other_facts,
           "\"%s\": The movie reader started again did not tell the movie's facts as before; "
           "the movie stays unread\n",
           path_.c_str());
      return;
    }
    end_child(*child, why, 0);
    if (why == fault::quit || quitting()) {
      reader_ = reader_state::failed;
      return;
    }
    if (restarts_ >= most_restarts) {
      reader_ = reader_state::failed;
      tell(told_given_up, "\"%s\": The movie reader failed %d times; the movie stays unread\n",
           path_.c_str(), restarts_ + 1);
      return;
    }
    ++restarts_;
  }
}

qt_context::fault qt_context::begin_exchange(movie_request code, const bytes& payload,
                                             std::int64_t limit, reply_watch& watch,
                                             std::int32_t& length, bool& sent) {
  sent = false;
  // One that ended since the last exchange is replaced; this request never reached it.
  if (child_->ended()) return fault::ended;
  const bytes request = vkr::encode_request(code, payload);
  if (!child_->input().write_all(request.data(), static_cast<std::int64_t>(request.size())))
    return watch.await_end();
  sent = true;
  return read_reply_length(*child_, watch, limit, length);
}

bool qt_context::exchange(movie_request code, const bytes& payload, std::int64_t limit,
                          bytes& body) {
  reply_watch watch(*child_, {least_cpu_ms, false}, [this] { return quitting(); });
  std::int32_t length = 0;
  bool sent = false;
  const fault f = begin_exchange(code, payload, limit, watch, length, sent);
  if (f != fault::none) {
    give_up(f, length);
    return false;
  }
  try {
    body.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    give_up(fault::unholdable, length);  // the body is not read
    throw;
  }
  reply_reader reader(*child_, length, watch);
  if (reader.read(body.data(), length) != length) {
    give_up(reader.stopped());
    return false;
  }
  return true;
}

std::int64_t qt_context::frame_reply_limit() const {
  return std::min<std::int64_t>(
      vkr::frame_reply_size(facts_.width, facts_.height) + frame_reply_slack,
      std::numeric_limits<std::int32_t>::max());
}

bool qt_context::starting() const {
  std::lock_guard<turn_lock> hold(lock_);
  return reader_ == reader_state::starting;
}

qt_context::watch_figures qt_context::figures() const {
  std::lock_guard<turn_lock> hold(lock_);
  return figures_;
}

bool qt_context::serves_preload(std::int32_t time, bool alone, std::int32_t& run_last) {
  std::lock_guard<std::mutex> hold(run_lock_);
  const std::uint64_t now = vkr::platform::milliseconds();
  if (alone ? run_.serves_alone(time) : run_.serves(time, now)) return true;
  run_last = static_cast<std::int32_t>(run_.last());
  return false;
}

bool qt_context::read_frame(std::int32_t time, img::image& image) {
  const bool viewer = turn_lock::preferred();
  // A worker's request that the run refuses is refused before the wait for the exchange
  // under way, so that the workers pass over frames far from the viewer's at once; the
  // run is asked again once the turn has come.
  const auto served = [&](std::uint64_t now) {
    std::lock_guard<std::mutex> hold(run_lock_);
    return viewer || run_.serves(time, now);
  };
  if (!served(vkr::platform::milliseconds())) return false;
  std::lock_guard<turn_lock> hold(lock_);
  if (!ready_for_request() || failed_times_.count(time) != 0) return false;
  const std::uint64_t now = vkr::platform::milliseconds();
  if (!served(now)) return false;
  bool in_order = false;
  {
    std::lock_guard<std::mutex> hold_run(run_lock_);
    in_order = run_.follows_last_read(time);
    run_.reading(time, viewer, now);
  }
  // Whatever ends the read without a frame ends it for the run too.
  struct under_way {
    std::mutex& lock;
    vkr::reader_run& run;
    ~under_way() {
      std::lock_guard<std::mutex> hold_run(lock);
      run.read_failed();
    }
  } const read_under_way{run_lock_, run_};
  // The reply's planes, before the watch begins: the spare made ready while the last reply was
  // read, or these, now.
  if (filler_ && filler_->finish())
    swap(staging_, spare_);
  else
    ready_reply_planes(staging_, facts_.width, facts_.height);
  if (in_order) {
    if (!filler_) filler_ = std::make_unique<plane_filler>();
    filler_->start(spare_, facts_.width, facts_.height);
  } else {
    spare_ = img::image();  // a read out of order keeps no frame aside
  }
  reply_watch watch(*child_, {frame_cpu_ms(facts_.width, facts_.height), false},
                    [this] { return quitting(); });
  // A frame that stalled or ended its reader would do so again: it is not asked for again.
  const auto fail = [&](fault why, bool sent, std::int64_t length) {
    if (sent && why != fault::quit) failed_times_.insert(time);
    figures_.most_frame_cpu_ms = std::max(figures_.most_frame_cpu_ms, watch.most_cpu_ms());
    give_up(why, length);
    return false;
  };
  std::int32_t length = 0;
  bool sent = false;
  const fault f = begin_exchange(movie_request::read_frame, vkr::int32_payload(time),
                                 frame_reply_limit(), watch, length, sent);
  if (f != fault::none) return fail(f, sent, length);
  reply_reader body(*child_, length, watch);
  bool ok = false;
  bool whole = false;
  try {
    io::archive_reader in(body);
    ok = in.read_bool();
    img::read_image_into(in, staging_);
    whole = true;
  } catch (const std::bad_alloc&) {
    fail(fault::unholdable, true, length);  // the rest of the body is not read
    throw;
  } catch (const std::exception&) {
    // A malformed body: what is left of it is read below, so the next request works.
  }
  if (!body.skip_rest() || body.stopped() != fault::none)
    return fail(body.stopped() != fault::none ? body.stopped() : fault::ended, true, length);
  figures_.most_frame_cpu_ms = std::max(figures_.most_frame_cpu_ms, watch.most_cpu_ms());
  if (!whole) return false;
  {
    std::lock_guard<std::mutex> hold_run(run_lock_);
    run_.read(time, viewer, now);
  }
  // The image's old planes are ours now: the next reply is read into them.
  swap(image, staging_);
  return ok;
}

bool qt_context::read_frame_at(std::shared_ptr<qt_context> self, std::int32_t time,
                               img::image& image) {
  if (!self || !self->read_frame(time, image)) return false;
  if (self->start_ == reader_start::forked && !self->pictured_.exchange(true))
    reader_parents::all().after_picture(self->program_,
                                        std::int64_t{self->facts_.width} * self->facts_.height);
  return true;
}

std::size_t qt_context::spare_heap_bytes(std::int64_t pixels) {
  // The fresh memory that a reader's open and first frame took (page faults of 4 KiB over
  // the pixels, on the benchmark's movies): 43 bytes a pixel for HD H.264, 36 for UHD H.264,
  // 73 for UHD ProRes 422 HQ, whose decoder holds a frame in each of its threads; a little
  // more, between a small movie's and a bound that keeps an idle spare from holding too much.
  // What the fill misses, the first frame takes in fresh 4 KiB pages: 56 bytes a pixel left
  // UHD ProRes 39,000 faults, and its first decode took 150-200 ms against 60-80.
  constexpr std::int64_t per_pixel = 80;
  constexpr std::int64_t least = std::int64_t{64} << 20, most = std::int64_t{768} << 20;
  return static_cast<std::size_t>(std::clamp(pixels * per_pixel, least, most));
}

qt_context::reader_parent_state qt_context::reader_parent(const std::string& program) {
  reader_parent_state state;
  if (const auto server = reader_parents::all().serving(program)) {
    state.id = server->id();
    state.ready = server->ready();
  }
  return state;
}

wave_context_ptr qt_context::start_audio(const std::shared_ptr<qt_context>& self) {
  if (!self) return nullptr;
  vkr::start_audio_reply reply;
  int generation = 0;
  {
    std::lock_guard<turn_lock> hold(self->lock_);
    // The sound belongs to the first child: a replacement does not start it.
    if (!self->ready_for_request() || self->restarts_ != 0) return nullptr;
    generation = self->restarts_;
    bytes body;
    if (!self->exchange(movie_request::start_audio, {}, small_reply_limit, body)) return nullptr;
    try {
      reply = vkr::read_message(body, vkr::read_start_audio_reply);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  if (!reply.started || reply.total < 0) return nullptr;
  const auto total = static_cast<std::uint32_t>(reply.total);
  wave_context_ptr buffer = make_zeroed_wave_context(reply.format, total);
  if (!buffer) return nullptr;
  try {
    // The loop holds the context strongly and the buffer weakly: the child
    // lives until the loop ends, the buffer only as long as its owner wants.
    wave_context::start_loader(buffer, [self, total, generation](std::weak_ptr<wave_context> weak) {
      self->load_audio(weak, total, generation);
    });
  } catch (const std::exception&) {
    return nullptr;
  }
  return buffer;
}

void qt_context::load_audio(const std::weak_ptr<wave_context>& buffer, std::uint32_t total,
                            int generation) {
  std::uint32_t offset = 0;
  // Only the child that started the job is asked; a replacement has no sound.
  const auto same_child = [&] { return restarts_ == generation && ready_for_request(); };
  try {
    while (offset < total && !buffer.expired()) {
      vkr::platform::sleep_ms(poll_interval_ms);
      bytes body;
      {
        std::lock_guard<turn_lock> hold(lock_);
        if (!same_child()) return;
        // A poll brings at most what is still missing.
        const std::int64_t limit = vkr::failed_poll_reply_size + (total - offset);
        if (!exchange(movie_request::poll_audio,
                      vkr::int32_payload(static_cast<std::int32_t>(offset)), limit, body))
          break;
      }
      const vkr::poll_audio_reply reply = vkr::read_message(body, vkr::read_poll_audio_reply);
      if (!reply.active) break;
      if (reply.bytes.empty()) continue;  // nothing new since the last poll
      const wave_context_ptr target = buffer.lock();
      if (!target) break;
      target->append(offset, reply.bytes.data(), reply.bytes.size());
      offset += static_cast<std::uint32_t>(reply.bytes.size());
    }
  } catch (const std::exception&) {
    // A malformed reply or a shortage of memory ends the sound where it is.
  }
  std::lock_guard<turn_lock> hold(lock_);
  if (!same_child()) return;
  bytes ignored;
  try {
    exchange(movie_request::stop_audio, {}, small_reply_limit, ignored);
  } catch (const std::exception&) {
  }
}
