// The movie reader program's entry, over the process's standard streams.
#include "movie_reader/movhost.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

#include "foundation/allocation.h"
#include "foundation/io_exception.h"
#include "movie_reader/media_movie.h"
#include "movie_reader/request_loop.h"
#include "platform/fork_server.h"
#include "platform/process.h"

namespace vkr {

namespace {

// Standard input as a byte source: fewer bytes than asked only at its end (a
// failed read counts as the end: the player has gone).
class standard_input_reader final : public io::binary_reader {
 public:
  std::int64_t read(void* buffer, std::int64_t count) override {
    if (count <= 0) return 0;
    if (buffer) return pipe_.read_all(buffer, count);
    std::uint8_t scratch[4096];
    std::int64_t skipped = 0;
    while (skipped < count) {
      const std::int64_t n =
          pipe_.read_all(scratch, std::min<std::int64_t>(count - skipped, sizeof scratch));
      if (n <= 0) break;
      skipped += n;
    }
    return skipped;
  }
  const char* name() const override { return "(standard input)"; }

 private:
  platform::pipe_end pipe_ = platform::pipe_end::standard_input();
};

class standard_output_writer final : public reply_sink {
 public:
  void write(const void* data, std::int64_t count) override {
    if (!pipe_.write_all(data, count)) throw io::write_error(name(), "Write failed");
  }
  void write_unchanged(const void* data, std::int64_t count) override {
    if (!pipe_.write_all_unchanged(data, count)) throw io::write_error(name(), "Write failed");
  }
  void flush() override {}
  const char* name() const override { return "(standard output)"; }

 private:
  platform::pipe_end pipe_ = platform::pipe_end::standard_output();
};

}  // namespace

movie_ptr open_movie(const std::string& path, frame_reporter on_frame) {
  return open_media_movie(path, std::move(on_frame));
}

namespace {

std::atomic<bool> plane_storage_was_settled{false};

// The plane storage's measurement on a thread of its own, joined by finish() or at the end.
class settling_aside {
 public:
  explicit settling_aside(bool wanted) {
    if (!wanted) return;
    try {
      thread_ = std::thread([] {
        lib::settle_plane_storage();
        plane_storage_was_settled.store(true, std::memory_order_relaxed);
      });
    } catch (const std::exception&) {
      // No thread: the planes stay on the heap.
    }
  }
  settling_aside(const settling_aside&) = delete;
  settling_aside& operator=(const settling_aside&) = delete;
  ~settling_aside() { finish(); }
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The reader's movie as to where its planes live. A forked reader makes its first picture in
// the heap that its spare filled ahead, whose pages are in place, and the planes after it
// take the storage that the parent measured: the heap past what was filled has fresh 4 KiB
// pages, and a UHD movie with its planes there reads a sixth slower than with them on huge
// pages. The parent measures again before each spare where huge pages lost, so a forked
// reader never measures on the way to a reply (20 ms there, at every first picture). A reader
// of its own exec settles the storage again after every picture, which costs nothing once
// huge pages won and measures anew, a few times, where they lost: it measured while its movie
// opened, and an answer taken beside that can hold for the moment only.
class settled_storage_movie final : public movie_access {
 public:
  // forked: the storage is the heap from before the movie's open until the first picture.
  settled_storage_movie(movie_ptr movie, bool forked)
      : movie_(std::move(movie)), forked_(forked), heap_first_(forked) {}
  movie_facts facts() const override { return movie_->facts(); }
  void decode_frame(img::image& image, std::int32_t time) override {
    movie_->decode_frame(image, time);
    if (!forked_)
      lib::settle_plane_storage();
    else if (std::exchange(heap_first_, false))
      lib::set_plane_storage(lib::plane_storage::automatic);
  }
  wave_context_ptr extract_audio() override { return movie_->extract_audio(); }
  wave_context_ptr start_audio_job() override { return movie_->start_audio_job(); }

 private:
  movie_ptr movie_;
  bool forked_;
  bool heap_first_;
};

// own_exec: started by its own exec, not forked by the resident parent, whose children find
// their heap filled ahead and the plane storage settled.
int serve_movie(int argc, char** argv, const reporting_opener& open, bool own_exec) {
  if (argc != 2) return -1;
  // A player that has gone must end the loop through a failed write, not a signal.
  platform::ignore_broken_pipes();
  const auto reports = std::make_shared<platform::pipe_end>(
      platform::pipe_end::reports_from_environment(frame_report_variable));
  frame_reporter on_frame;
  if (reports->is_open())
    on_frame = [reports] {
      // One byte a picture; a full pipe, which the player empties at its next look, drops it.
      const std::uint8_t frame = 'f';
      (void)reports->write_some(&frame, 1);
    };
  // A reader of its own exec settles where its planes live, as the player does: without,
  // every plane and decoder buffer comes from the heap, each page faulted and zeroed apart.
  // Aside, while the movie opens, and done before the first request is read: the player's
  // watch counts every thread of the reader against the reply it waits for, and the
  // information reply's budget covers the start.
  settling_aside settling(own_exec);
  standard_input_reader input;
  standard_output_writer output;
  return serve_requests(
      argv[1],
      [&](const std::string& path) {
        struct finish_at_end {
          settling_aside& settling;
          ~finish_at_end() { settling.finish(); }
        } at_end{settling};
        if (!own_exec) lib::set_plane_storage(lib::plane_storage::heap);
        movie_ptr movie = open(path, on_frame);
        if (!movie) {
          if (!own_exec) lib::set_plane_storage(lib::plane_storage::automatic);
          return movie;
        }
        return movie_ptr(std::make_shared<settled_storage_movie>(std::move(movie), !own_exec));
      },
      input, output);
}

}  // namespace

bool plane_storage_settled() { return plane_storage_was_settled.load(std::memory_order_relaxed); }

int movhost_main(int argc, char** argv, const reporting_opener& open) {
  const int control = platform::fork_server_socket(reader_parent_variable);
  if (control >= 0) {
    // Measured here, on the one thread, before any child: each reader forked inherits the
    // answer. One of dearer is measured again before a later spare, a few times at most: the
    // parent starts while the player's first movie plays.
    lib::settle_plane_storage();
    plane_storage_was_settled.store(true, std::memory_order_relaxed);
    return platform::serve_forks(
        control,
        [&open](int n, char** arguments) { return serve_movie(n, arguments, open, false); },
        [] { lib::settle_plane_storage(); });
  }
  return serve_movie(argc, argv, open, true);
}

}  // namespace vkr
