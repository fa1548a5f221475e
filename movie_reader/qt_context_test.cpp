// The player's client against the real movhost program, and against scripted
// children that play canned replies (malformed ones among them) and record
// every request they are sent.
#include "sources/qt_context.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "cache/frame_cache.h"
#include "foundation/diagnostics.h"
#include "foundation/image_archive.h"
#include "foundation/packed_bytes.h"
#include "movie_reader/test_kits/test_pattern_movie.h"
#include "movie_reader/test_movies.h"
#include "platform/fork_server.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using io::testing::packed_bytes;
using vkr::movie_request;

bool no_child_left() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Gone for good: a zombie that nobody has reaped still takes signals.
bool reaped(pid_t id) { return ::kill(id, 0) == -1 && errno == ESRCH; }

// A field of a process's /proc file in kilobytes, 0 when it or the process is gone.
long kb_of(pid_t id, const char* file, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(id) + "/" + file);
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  return 0;
}

// The resident kilobytes of a process, 0 when it is gone.
long resident_kb(pid_t id) { return kb_of(id, "status", "VmRSS:"); }

bool wait_until_loaded(const wave_context_ptr& buffer) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (buffer->loading())
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

// Drops the test's reference and waits until the child has ended: a poll loop
// that still runs holds the context, and its child, a little longer.
void release(std::shared_ptr<qt_context>& movie) {
  const pid_t id = movie->process_id();
  movie.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const pid_t r = ::waitpid(id, nullptr, WNOHANG);
    if (r == id || (r < 0 && errno == ECHILD) || std::chrono::steady_clock::now() > deadline)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Until a replacement that is starting has told its facts, or failed to, within 10 s.
void wait_while_starting(const qt_context& movie) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (movie.starting() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bytes framed(const bytes& body) {
  packed_bytes b;
  b.i32(static_cast<std::int64_t>(body.size())).raw(body);
  return b.bytes;
}

bytes info_body(bool ok, std::int32_t width, std::int32_t height) {
  return packed_bytes()
      .u8(ok)
      .i32(width)
      .i32(height)
      .i32(600)
      .i32(600)
      .f64(25)
      .i32(0x61766331)
      .bytes;
}

bytes frame_body(const img::image& image) {
  return io::testing::written(
      [&](io::archive_writer& w) { vkr::write_frame_reply(w, true, image); });
}

// A child that writes the canned replies and records what it is sent.
struct scripted_child {
  std::string script;
  std::string requests;

  scripted_child(const vkr::testing::fixture_folder& folder, const std::vector<bytes>& replies) {
    bytes all;
    for (const bytes& r : replies) all.insert(all.end(), r.begin(), r.end());
    script = folder.write("child.sh", "cat \"$0.replies\"\nexec cat > \"$0.requests\"\n");
    folder.write("child.sh.replies", all);
    requests = script + ".requests";
  }
  std::shared_ptr<qt_context> open(std::int32_t& error) const {
    return qt_context::open_program("/bin/sh", script, error);
  }
  // The recorded requests, each code with its payload; quit as its code alone.
  std::vector<bytes> sent() const {
    std::ifstream in(requests, std::ios::binary);
    const bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<bytes> out;
    std::size_t at = 0;
    const auto int32_at = [&](std::size_t p) {
      return static_cast<std::int32_t>(b[p] | b[p + 1] << 8 | b[p + 2] << 16 |
                                       std::uint32_t{b[p + 3]} << 24);
    };
    while (at + 4 <= b.size()) {
      const std::int32_t code = int32_at(at);
      std::size_t end = at + 4;
      if (code != 814 && end + 4 <= b.size()) end += 4 + static_cast<std::size_t>(int32_at(at + 4));
      out.emplace_back(b.begin() + at, b.begin() + std::min(end, b.size()));
      at = end;
    }
    return out;
  }
};

bytes request(movie_request code, const bytes& payload = {}) {
  return vkr::encode_request(code, payload);
}

class client : public ::testing::Test {
 protected:
  std::shared_ptr<qt_context> open_pattern(const std::string& lines) {
    std::int32_t error = 1;
    auto c = qt_context::open_program(vkr::testing::movhost_program(),
                                      folder_.pattern("movie.txt", lines), error);
    EXPECT_EQ(error, 0);
    return c;
  }
  vkr::testing::fixture_folder folder_;
};

TEST_F(client, opens_a_movie_and_reads_frames_larger_than_a_pipe) {
  const auto movie = open_pattern(
      "width=300\nheight=200\nduration=6000\ntime_scale=600\nframe_rate=25\ncodec=avc1\n");
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->width(), 300);
  EXPECT_EQ(movie->height(), 200);
  EXPECT_EQ(movie->duration(), 6000);
  EXPECT_EQ(movie->time_scale(), 600);
  EXPECT_EQ(movie->frame_rate(), 25.0);
  EXPECT_EQ(movie->codec_type(), 0x61766331);
  for (const std::int32_t frame : {3, 0, 249}) {
    img::image image;
    ASSERT_TRUE(qt_context::read_frame_at(movie, frame * 24, image));
    img::image expected("BGRA", 8, 300, 200);
    expected.center = {150, 100};
    for (std::size_t i = 0; i < 300 * 200; ++i) {
      expected.planes[0][i] = static_cast<std::uint8_t>(i % 300);
      expected.planes[1][i] = static_cast<std::uint8_t>(i / 300);
      expected.planes[2][i] = static_cast<std::uint8_t>(frame);
      expected.planes[3][i] = 255;
    }
    expected.frame_number = frame;
    expected.timecode = img::timecode::from_frame(frame, 2500);
    expected.rate_numerator = 2500;
    expected.rate_denominator = 100;
    EXPECT_EQ(image, expected) << frame;
  }
}

TEST_F(client, open_errors_for_a_missing_program_and_a_movie_that_does_not_open) {
  std::int32_t error = 0;
  // The tests' own folder holds no movhost.
  EXPECT_FALSE(qt_context::open(folder_.pattern("m.txt", "width=1\n"), error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(qt_context::open_program(folder_.file("movhost"), "x", error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(
      qt_context::open_program(vkr::testing::movhost_program(), folder_.file("none.mov"), error));
  EXPECT_EQ(error, qt_context::movie_not_opened);
  EXPECT_TRUE(no_child_left());

  // The child that said no, or whose answer did not decode, is told to quit; one
  // whose answer was cut short or could not be held is killed and reaped.
  const struct {
    std::vector<bytes> replies;
    bool told_to_quit;
  } refusals[] = {
      {{framed(info_body(false, 0, 0))}, true},
      {{framed(info_body(true, -1, 2))}, true},
      {{framed({})}, true},
      {{bytes{29, 0, 0, 0, 1, 2}}, false},
      {{packed_bytes().i32(5000).bytes}, false},
  };
  for (const auto& r : refusals) {
    const scripted_child child(folder_, r.replies);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(child.open(error));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, qt_context::movie_not_opened);
    EXPECT_TRUE(no_child_left());
    const std::vector<bytes> sent = child.sent();
    if (r.told_to_quit) {
      EXPECT_EQ(sent, (std::vector<bytes>{request(movie_request::movie_info),
                                          request(movie_request::quit)}));
    } else {
      EXPECT_LE(sent.size(), 1u);  // killed before it could be told anything more
    }
  }
}

TEST_F(client, quit_is_sent_and_the_child_reaped) {
  auto movie = open_pattern("width=2\nheight=2\n");
  ASSERT_TRUE(movie);
  const pid_t id = movie->process_id();
  EXPECT_EQ(::kill(id, 0), 0);
  movie.reset();
  EXPECT_EQ(::waitpid(id, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(client, malformed_replies_fail_the_request_and_a_length_it_cannot_hold_ends_the_child) {
  img::image frame("BGRA", 8, 2, 2);
  const bytes body = frame_body(frame);
  const bytes good = framed(body);
  const bytes info = framed(info_body(true, 2, 2));
  struct row {
    const char* what;
    bytes first;  // the reply to the first frame request
    bool killed;  // the pipe is out of step: the child is killed, a good reply follows otherwise
  } rows[] = {
      {"an empty reply", framed({}), false},
      {"a reply cut inside the image", framed(bytes(body.begin(), body.begin() + 40)), false},
      {"a negative length", packed_bytes().i32(-1).bytes, true},
      {"a length past what a 2 x 2 frame allows",
       packed_bytes().i32(vkr::frame_reply_size(2, 2) + (1 << 20) + 1).bytes, true},
  };
  for (const row& r : rows) {
    const scripted_child child(folder_, {info, r.first, good});
    std::int32_t error = 1;
    auto movie = child.open(error);
    ASSERT_TRUE(movie) << r.what;
    const pid_t first = movie->process_id();
    img::image image("G", 8, 1, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(movie->read_frame(0, image)) << r.what;
    if (r.killed) {
      // Killed and reaped at once, while the client lives; its replacement starts aside.
      EXPECT_TRUE(reaped(first)) << r.what;
      wait_while_starting(*movie);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    if (!r.killed) {
      EXPECT_TRUE(movie->read_frame(1, image)) << r.what;
      EXPECT_EQ(image, frame) << r.what;
      EXPECT_EQ(told, "") << r.what;
      release(movie);
      EXPECT_EQ(child.sent().size(), 4u) << r.what;  // 815, 816, 816, 814
      continue;
    }
    // Told, and replaced by a new child, which plays the same script: the same
    // facts, then the same refusal, and its end.
    const pid_t second = movie->process_id();
    EXPECT_NE(second, first) << r.what;
    EXPECT_NE(told.find("\"" + child.script + "\": The movie reader sent a reply of "),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("\"" + child.script + "\": The movie reader was started again"),
              std::string::npos)
        << told;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(movie->read_frame(1, image)) << r.what;
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reaped(second)) << r.what;
    movie.reset();
    EXPECT_TRUE(no_child_left()) << r.what;
  }

  // A body that ends early, the child silent: a failure, not a hang.
  const scripted_child cut(folder_, {info, packed_bytes().i32(1000).u8(1).bytes});
  std::int32_t error = 1;
  auto movie = cut.open(error);
  ASSERT_TRUE(movie);
  img::image image;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(movie->read_frame(0, image));
  EXPECT_FALSE(movie->read_frame(0, image));
  EXPECT_FALSE(qt_context::start_audio(movie));
  testing::internal::GetCapturedStderr();
}

TEST_F(client, the_poll_loop_asks_from_what_it_has_and_stops_the_job) {
  const bytes info = framed(info_body(true, 2, 2));
  const auto start = [](std::int32_t total) {
    return framed(packed_bytes().u8(1).i32(0).i32(48000).i32(16).i32(2).i32(total).bytes);
  };
  const auto poll = [](bool active, const bytes& b) {
    return framed(packed_bytes().u8(active).seq(static_cast<std::int64_t>(b.size())).raw(b).bytes);
  };
  {
    const scripted_child child(folder_, {info, start(10), poll(true, {1, 2, 3, 4}), poll(true, {}),
                                         poll(true, {5, 6, 7, 8, 9, 10}), framed({})});
    std::int32_t error = 1;
    auto movie = child.open(error);
    ASSERT_TRUE(movie);
    const wave_context_ptr sound = qt_context::open_audio(movie);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->format(), (wave_format{48000, 16, 2}));
    ASSERT_TRUE(wait_until_loaded(sound));
    EXPECT_EQ(sound->samples(), (bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    release(movie);
    EXPECT_EQ(
        child.sent(),
        (std::vector<bytes>{request(movie_request::movie_info), request(movie_request::start_audio),
                            request(movie_request::poll_audio, vkr::int32_payload(0)),
                            request(movie_request::poll_audio, vkr::int32_payload(4)),
                            request(movie_request::poll_audio, vkr::int32_payload(4)),
                            request(movie_request::stop_audio), request(movie_request::quit)}));
  }
  {
    // Nothing to fetch: the stop comes at once.
    const scripted_child child(folder_, {info, start(0), framed({})});
    std::int32_t error = 1;
    auto movie = child.open(error);
    const wave_context_ptr sound = qt_context::start_audio(movie);
    ASSERT_TRUE(sound);
    ASSERT_TRUE(wait_until_loaded(sound));
    release(movie);
    EXPECT_EQ(
        child.sent(),
        (std::vector<bytes>{request(movie_request::movie_info), request(movie_request::start_audio),
                            request(movie_request::stop_audio), request(movie_request::quit)}));
  }
  {
    // A poll that brings more than is missing is refused; the rest stays silent.
    const scripted_child child(folder_, {info, start(4), poll(true, bytes(8, 9)), framed({})});
    std::int32_t error = 1;
    auto movie = child.open(error);
    const wave_context_ptr sound = qt_context::start_audio(movie);
    ASSERT_TRUE(sound);
    ASSERT_TRUE(wait_until_loaded(sound));
    EXPECT_EQ(sound->samples(), bytes(4, 0));
    EXPECT_EQ(sound->bytes_ready(), 4u);
  }
  {
    // Not started, and an inactive job ends the loop.
    const scripted_child none(folder_, {info, framed(bytes(21, 0))});
    std::int32_t error = 1;
    EXPECT_FALSE(qt_context::start_audio(none.open(error)));
    const scripted_child inactive(folder_, {info, start(8), poll(false, {}), framed({})});
    auto movie = inactive.open(error);
    const wave_context_ptr sound = qt_context::start_audio(movie);
    ASSERT_TRUE(sound);
    ASSERT_TRUE(wait_until_loaded(sound));
    release(movie);
    EXPECT_EQ(inactive.sent().size(), 5u);  // 815, 818, 819, 820, 814
  }
}

TEST_F(client, the_sound_arrives_from_the_real_program) {
  auto movie = open_pattern(
      "duration=1\ntime_scale=600\naudio_bytes=200000\naudio_chunk=96000\naudio_chunk_ms=20\n");
  ASSERT_TRUE(movie);
  const wave_context_ptr sound = qt_context::start_audio(movie);
  ASSERT_TRUE(sound);
  ASSERT_EQ(sound->samples().size(), 200000u);
  ASSERT_TRUE(wait_until_loaded(sound));
  for (std::size_t i = 0; i < sound->samples().size(); ++i)
    ASSERT_EQ(sound->samples()[i], vkr::test_pattern_sound_byte(i)) << i;

  auto silent = open_pattern("width=2\nheight=2\n");
  ASSERT_TRUE(silent);
  EXPECT_FALSE(qt_context::open_audio(silent));
}

TEST_F(client, a_real_movie_shows_its_frames_with_timecodes_and_plays_its_sound) {
  namespace t = vkr::media::test;
  const auto open_real = [](const std::string& path) {
    EXPECT_FALSE(path.empty()) << "the ffmpeg program could not make the movie";
    std::int32_t error = 1;
    auto c = qt_context::open_program(vkr::testing::movhost_program(), path, error);
    EXPECT_EQ(error, 0) << path;
    return c;
  };
  // The player's movie time of a frame.
  const auto time_of = [](const qt_context& m, int f) {
    return static_cast<std::int32_t>(std::ceil(
        static_cast<double>(std::int64_t{f} * m.time_scale()) / m.frame_rate() - 0.000001));
  };
  auto movie = open_real(t::mov_h264());
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->width(), 64);
  EXPECT_EQ(movie->codec_type(), 0x61766331);  // "avc1"
  for (const int f : {5, 17, 2, 23, 0}) {
    img::image image;
    ASSERT_TRUE(qt_context::read_frame_at(movie, time_of(*movie, f), image));
    EXPECT_EQ(t::pattern_index(image), f);
    EXPECT_EQ(image.frame_number, -1);  // the layer numbers it
  }
  const wave_context_ptr sound = qt_context::start_audio(movie);
  ASSERT_TRUE(sound);
  ASSERT_TRUE(wait_until_loaded(sound));
  const bytes mono = t::pattern_sound(24 * 1920, 1);
  ASSERT_EQ(sound->samples().size(), 2 * mono.size());
  for (std::size_t i = 0; i < mono.size(); i += 2)
    for (std::size_t side = 0; side < 4; side += 2) {
      ASSERT_EQ(sound->samples()[2 * i + side], mono[i]) << i;
      ASSERT_EQ(sound->samples()[2 * i + side + 1], mono[i + 1]) << i;
    }
  release(movie);

  auto timed =
      open_real(vkr::testing::movies::mov_timecode("df.mov", "30000/1001", 5, "01:00:00;00"));
  ASSERT_TRUE(timed);
  img::image image;
  ASSERT_TRUE(qt_context::read_frame_at(timed, time_of(*timed, 3), image));
  EXPECT_EQ(t::pattern_index(image), 3);
  EXPECT_EQ(image.frame_number, 107895);
  EXPECT_EQ(image.timecode.to_string(), "01:00:00;03");
  EXPECT_EQ(image.rate_numerator, 2997);
  EXPECT_FALSE(qt_context::start_audio(timed));  // no sound
  release(timed);
}

TEST_F(client, a_child_killed_mid_request_fails_the_request_without_a_hang) {
  auto movie = open_pattern("width=2\nheight=2\ndecode_ms=5000\n");
  ASSERT_TRUE(movie);
  const auto begin = std::chrono::steady_clock::now();
  std::atomic<int> result{-1};
  std::thread reader([&] {
    img::image image;
    result = movie->read_frame(0, image) ? 1 : 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(movie->process_id(), SIGKILL), 0);
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(4000));
  img::image image;
  EXPECT_FALSE(movie->read_frame(0, image));
  EXPECT_FALSE(qt_context::start_audio(movie));
  movie.reset();
  EXPECT_TRUE(no_child_left());
}

TEST_F(client, threads_reading_frames_of_one_movie_get_each_its_own_reply) {
  auto movie = open_pattern("width=64\nheight=32\ntime_scale=600\nframe_rate=25\n");
  ASSERT_TRUE(movie);
  std::atomic<int> mismatches{0};
  const auto read_frames = [&](int first) {
    for (int n = first; n < first + 30; ++n) {
      img::image image;
      if (!qt_context::read_frame_at(movie, n * 24, image) || image.frame_number != n ||
          image.planes[2][64 * 32 - 1] != n)
        ++mismatches;
    }
  };
  std::thread a(read_frames, 0), b(read_frames, 100);
  a.join();
  b.join();
  EXPECT_EQ(mismatches, 0);
}

TEST_F(client, frames_are_read_into_memory_already_in_use) {
  auto movie = open_pattern("width=1920\nheight=1080\ntime_scale=600\nframe_rate=25\n");
  ASSERT_TRUE(movie);
  img::image image;
  // Read in order, from the second frame on three pictures' storage takes turns: the image's
  // old planes, those the reply is read into, and those made ready for the next reply.
  std::vector<std::array<const std::uint8_t*, 8>> storage;
  const auto storage_of = [&image] {
    std::array<const std::uint8_t*, 8> at{};
    for (int p = 0; p < 8; ++p) at[p] = image.channels[p] ? image.planes[p].data() : nullptr;
    return at;
  };
  for (int n = 0; n < 12; ++n) {
    ASSERT_TRUE(qt_context::read_frame_at(movie, n * 24, image));
    ASSERT_EQ(image.planes[2][1920 * 1080 - 1], n);
    ASSERT_EQ(image.planes[0][1919], 1919 % 256);
    storage.push_back(storage_of());
    ASSERT_NE(storage[n][0], nullptr);
    if (n >= 4) {
      EXPECT_EQ(storage[n], storage[n - 3]) << "frame " << n;
    }
  }
  EXPECT_NE(storage[1][0], storage[2][0]);
  EXPECT_NE(storage[2][0], storage[3][0]);
  // A read out of order keeps nothing aside: the image's old planes take the reply.
  const auto before = storage_of();
  ASSERT_TRUE(qt_context::read_frame_at(movie, 40 * 24, image));
  ASSERT_TRUE(qt_context::read_frame_at(movie, 20 * 24, image));
  EXPECT_EQ(storage_of(), before);
}

TEST_F(client,
       every_reader_keeps_its_frames_on_huge_pages_where_its_program_measured_them_cheaper) {
  // A reader of its own exec measures its fresh pages beside its open, before it reads its
  // first request; a forked one takes the answer of its parent, which measured before it
  // served, from its second picture on (its first takes the heap filled for it). Where huge
  // pages won, a frame's planes made after that lie on them: not a fault
  // and a zero fill every 4 KiB. Judged by the reader's own answer: a measurement made here,
  // apart, may find otherwise (it does under the race checker's instrumentation).
  const std::string program = vkr::testing::movhost_program();
  bool on_heap = false;
  for (const auto how : {qt_context::reader_start::exec, qt_context::reader_start::forked}) {
    const bool forked = how == qt_context::reader_start::forked;
    if (forked) {
      if (!vkr::platform::fork_server::available()) continue;
      // A forked reader's first picture starts the parent.
      std::int32_t error = 1;
      auto first = qt_context::open_program(
          program,
          folder_.pattern("first.txt", "width=8\nheight=4\ntime_scale=600\nframe_rate=25\n"), error,
          {}, how);
      img::image image;
      ASSERT_TRUE(first && qt_context::read_frame_at(first, 0, image));
      const auto began = std::chrono::steady_clock::now();
      while (!qt_context::reader_parent(program).ready &&
             std::chrono::steady_clock::now() - began < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(qt_context::reader_parent(program).ready);
    }
    const std::string path =
        folder_.pattern(forked ? "forked.txt" : "exec.txt",
                        "width=1920\nheight=1080\ntime_scale=600\nframe_rate=25\nstorage_log=1\n");
    std::int32_t error = 1;
    auto movie = qt_context::open_program(program, path, error, {}, how);
    ASSERT_TRUE(movie);
    if (forked) {
      // Forked: the movie is not on its command line.
      std::ifstream line("/proc/" + std::to_string(movie->process_id()) + "/cmdline");
      const std::string all((std::istreambuf_iterator<char>(line)), {});
      ASSERT_EQ(all.find("forked.txt"), std::string::npos) << "a reader of its own exec";
    }
    img::image image;
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(qt_context::read_frame_at(movie, n * 24, image));
    std::string settled, blocks;
    std::ifstream(path + ".storage") >> settled >> blocks;
    ASSERT_EQ(settled, "settled=1")
        << path << ": the reader has no measure of where its planes live";
    if (blocks != "blocks=1") {
      on_heap = true;
      continue;
    }
    // Four planes of 1.98 MiB, each one huge page and a tail. (A forked reader's heap, filled
    // ahead, has huge pages of its own.)
    if (!forked)
      EXPECT_GE(kb_of(movie->process_id(), "smaps_rollup", "AnonHugePages:"), 4 * 2048) << path;
  }
  if (on_heap) GTEST_SKIP() << "a reader's planes come from the heap here";
}

// Readers of a test pattern at 25 frames a second, 8 x 4 pixels; frame n is at
// movie time 24 n.
constexpr const char* small_pattern =
    "width=8\nheight=4\nduration=6000\ntime_scale=600\nframe_rate=25\n";

bool shows_frame(const img::image& image, int n) {
  return image.width == 8 && image.planes[2][0] == n;
}

long long seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
      .count();
}

constexpr const char* told_no_progress =
    "The movie reader made no progress for 2 seconds and was stopped\n";

TEST_F(client, a_reader_that_stops_answering_is_killed_within_3_s_and_a_new_one_reads_on) {
  // Whatever it does meanwhile: its processor time, its reads and a wait on a device are
  // no progress; only finished pictures and the reply's bytes are.
  constexpr const char* busy =
      "The movie reader kept the processor busy without finishing a picture and was stopped\n";
  constexpr const char* trickles =
      "The movie reader sent less than 64 KiB of its reply in 2 seconds and was stopped\n";
  struct row {
    const char* lines;
    int stall;  // the frame at which the first reader stops answering
    const char* told;
  } rows[] = {
      {"stall_at_frame=0\n", 0, told_no_progress},
      {"stall_at_frame=0\nstall=stop\n", 0, told_no_progress},
      {"stall_at_frame=3\n", 3, told_no_progress},
      {"stall_at_frame=3\nstall=stop\n", 3, told_no_progress},
      {"stall_at_frame=2\nstall=spin\n", 2, busy},
      {"stall_at_frame=2\nstall=read\n", 2, busy},
      {"stall_at_frame=2\nstall=device\n", 2, told_no_progress},
      {"stall_at_frame=2\nstall=trickle\n", 2, trickles},
  };
  int count = 0;
  for (const row& r : rows) {
    const std::string movie_path = folder_.pattern("stall" + std::to_string(count++) + ".txt",
                                                   std::string(small_pattern) + r.lines);
    std::int32_t error = 1;
    auto movie = qt_context::open_program(vkr::testing::movhost_program(), movie_path, error);
    ASSERT_TRUE(movie) << r.lines;
    const pid_t first = movie->process_id();
    img::image image;
    for (int f = 0; f < r.stall; ++f) ASSERT_TRUE(movie->read_frame(f * 24, image)) << r.lines;
    // Told at the normal verbosity, once.
    testing::internal::CaptureStderr();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(movie->read_frame(r.stall * 24, image)) << r.lines;
    EXPECT_LT(seconds_since(asked), 3000) << r.lines;
    EXPECT_TRUE(reaped(first)) << r.lines;  // while the client lives
    // The next frame comes from a new reader, which answers once it has started.
    wait_while_starting(*movie);
    EXPECT_TRUE(movie->read_frame(10 * 24, image) && shows_frame(image, 10)) << r.lines;
    EXPECT_TRUE(movie->read_frame(11 * 24, image) && shows_frame(image, 11)) << r.lines;
    EXPECT_NE(movie->process_id(), first) << r.lines;
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "\"" + movie_path + "\": " + r.told + "\"" + movie_path +
                        "\": The movie reader was started again\n")
        << r.lines;
    release(movie);
    EXPECT_TRUE(no_child_left()) << r.lines;
  }
}

TEST_F(client, a_quit_stops_the_reader_in_a_wait_and_its_replacement_at_its_start) {
  std::atomic<bool> quit{false};
  const qt_context::watch_options watch{[&quit] { return quit.load(); }};
  for (const char* stall : {"spin", "sleep", "device", "trickle"}) {
    quit = false;
    const std::string movie_path =
        folder_.pattern(std::string("quit_") + stall + ".txt",
                        std::string(small_pattern) + "stall_at_frame=1\nstall=" + stall + "\n");
    std::int32_t error = 1;
    auto movie =
        qt_context::open_program(vkr::testing::movhost_program(), movie_path, error, watch);
    ASSERT_TRUE(movie) << stall;
    const pid_t first = movie->process_id();
    img::image image;
    ASSERT_TRUE(movie->read_frame(0, image)) << stall;
    testing::internal::CaptureStderr();
    std::atomic<long long> took{-1};
    std::thread asking([&] {
      const auto asked = std::chrono::steady_clock::now();
      EXPECT_FALSE(movie->read_frame(24, image));
      took = seconds_since(asked);
    });
    // The quit comes while the reply is owed: the request fails within a step of the
    // wait, the reader is gone, and nothing is said of it or started in its place.
    // Well within the spinner's budget of processor time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    quit = true;
    const auto quitted = std::chrono::steady_clock::now();
    asking.join();
    EXPECT_LT(seconds_since(quitted), 500) << stall;
    EXPECT_LT(took, 1500) << stall;
    EXPECT_TRUE(reaped(first)) << stall;
    EXPECT_FALSE(movie->starting()) << stall;
    EXPECT_FALSE(movie->read_frame(48, image)) << stall;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << stall;
    movie.reset();
    EXPECT_TRUE(no_child_left()) << stall;
  }
  // A quit while a replacement starts (slowly, as on a busy machine) stops it there.
  quit = false;
  const std::string slow_start = folder_.pattern(
      "quit_start.txt", std::string(small_pattern) + "stall_at_frame=0\nstart_ms=1500\n");
  std::int32_t error = 1;
  auto movie = qt_context::open_program(vkr::testing::movhost_program(), slow_start, error, watch);
  ASSERT_TRUE(movie);
  img::image image;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(movie->read_frame(0, image));
  EXPECT_TRUE(movie->starting());
  quit = true;
  const auto quitted = std::chrono::steady_clock::now();
  wait_while_starting(*movie);
  EXPECT_LT(seconds_since(quitted), 500);
  EXPECT_FALSE(movie->read_frame(24, image));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\"" + slow_start + "\": " + told_no_progress);
  movie.reset();
  EXPECT_TRUE(no_child_left());
}

TEST_F(client, a_replacement_starts_aside_and_requests_fail_at_once_meanwhile) {
  // Each reader takes 1.5 s to start; the first stalls at its third frame.
  const std::string movie_path = folder_.pattern(
      "aside.txt", std::string(small_pattern) + "stall_at_frame=2\nstart_ms=1500\n");
  std::int32_t error = 1;
  auto movie = qt_context::open_program(vkr::testing::movhost_program(), movie_path, error);
  ASSERT_TRUE(movie);
  img::image image;
  ASSERT_TRUE(movie->read_frame(0, image));
  ASSERT_TRUE(movie->read_frame(24, image));
  testing::internal::CaptureStderr();
  auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(movie->read_frame(48, image));
  EXPECT_LT(seconds_since(asked), 3000);
  // The replacement's start holds no request: each fails at once until it is ready.
  int failed = 0;
  while (movie->starting()) {
    asked = std::chrono::steady_clock::now();
    if (movie->read_frame(72, image)) {
      // The replacement became ready between the two calls.
      EXPECT_FALSE(movie->starting());
      break;
    }
    EXPECT_LT(seconds_since(asked), 50);
    ++failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(failed, 10);
  EXPECT_TRUE(movie->read_frame(72, image) && shows_frame(image, 72 / 24));
  testing::internal::GetCapturedStderr();
}

TEST_F(client, a_frame_that_ended_its_reader_is_not_asked_again_and_the_end_is_told_once) {
  for (const auto& [how, told] :
       {std::pair<const char*, const char*>{"segv", "The movie reader ended by signal 11\n"},
        std::pair<const char*, const char*>{"exit", "The movie reader ended with exit code 3\n"}}) {
    const std::string movie_path =
        folder_.pattern(std::string("crash_") + how + ".txt",
                        std::string(small_pattern) + "crash_at_time=120\ncrash=" + how + "\n");
    std::int32_t error = 1;
    auto movie = qt_context::open_program(vkr::testing::movhost_program(), movie_path, error);
    ASSERT_TRUE(movie) << how;
    img::image image;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(movie->read_frame(4 * 24, image)) << how;
    EXPECT_FALSE(movie->read_frame(5 * 24, image)) << how;  // time 120: the reader ends
    wait_while_starting(*movie);
    // The frames around it come from the replacement; it is never asked for the frame
    // that ended the first, which fails at once, again and again.
    EXPECT_TRUE(movie->read_frame(6 * 24, image) && shows_frame(image, 6)) << how;
    for (int i = 0; i < 3; ++i) {
      const auto asked = std::chrono::steady_clock::now();
      EXPECT_FALSE(movie->read_frame(5 * 24, image)) << how;
      EXPECT_LT(seconds_since(asked), 50) << how;
    }
    EXPECT_TRUE(movie->read_frame(4 * 24, image) && shows_frame(image, 4)) << how;
    // Killed from outside, the replacement is replaced too, and the end is not told again.
    const pid_t second = movie->process_id();
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    EXPECT_FALSE(movie->read_frame(7 * 24, image)) << how;  // it cannot answer
    EXPECT_TRUE(reaped(second)) << how;
    wait_while_starting(*movie);
    EXPECT_TRUE(movie->read_frame(8 * 24, image) && shows_frame(image, 8)) << how;
    EXPECT_NE(movie->process_id(), second) << how;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "\"" + movie_path + "\": " + told + "\"" + movie_path +
                        "\": The movie reader was started again\n")
        << how;
    std::ifstream crashed(movie_path + ".crashed");
    int crashes = 0;
    for (std::string line; std::getline(crashed, line);) ++crashes;
    EXPECT_EQ(crashes, 1) << how;
    release(movie);
    EXPECT_TRUE(no_child_left()) << how;
  }
}

TEST_F(client, the_viewer_waits_at_most_for_the_exchange_under_way) {
  // Every frame takes the reader 300 ms; three preload workers keep asking for frames. The
  // movie is opened on a thread of its own, as a command from elsewhere may open it: the
  // viewer is whoever is not a worker.
  std::shared_ptr<qt_context> movie;
  std::thread([&] { movie = open_pattern(std::string(small_pattern) + "decode_ms=300\n"); }).join();
  ASSERT_TRUE(movie);
  std::atomic<bool> done{false};
  std::vector<std::thread> others;
  for (int t = 0; t < 3; ++t)
    others.emplace_back([&, t] {
      frame_cache::mark_preload_worker();
      img::image image;
      for (int f = 100 + 30 * t; !done; ++f) movie->read_frame(f * 24, image);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long long longest = 0;
  img::image image;
  for (int f = 0; f < 6; ++f) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(movie->read_frame(f * 24, image) && shows_frame(image, f));
    longest = std::max(longest, seconds_since(asked));
  }
  done = true;
  for (std::thread& t : others) t.join();
  // The exchange under way and its own, with the project's margin.
  EXPECT_LT(longest, 2 * 300 * 3 / 2);
}

TEST_F(client, a_reply_that_comes_slower_than_64_kib_in_2_s_is_stuck) {
  img::image frame("BGRA", 8, 256, 256);
  frame.fill_bgra(1, 2, 3, 4);
  const bytes reply = framed(frame_body(frame));  // some 256 KiB
  struct row {
    const char* piece;  // bytes
    const char* pause;  // seconds between pieces
    bool kept;
  } rows[] = {{"20000", "1", false}, {"40000", "0.4", true}};
  for (const auto& [piece, pause, kept] : rows) {
    const vkr::testing::fixture_folder folder;
    folder.write("child.sh.info", framed(info_body(true, 256, 256)));
    folder.write("child.sh.frame", reply);
    const std::string script = folder.write(
        "child.sh",
        std::string("cat \"$0.info\"\nhead -c 12 > /dev/null\n") +
            "for i in 0 1 2 3 4 5 6 7 8 9 10 11 12 13; do dd if=\"$0.frame\" bs=" + piece +
            " skip=$i count=1 2>/dev/null; sleep " + pause + "; done\nexec cat > /dev/null\n");
    std::int32_t error = 1;
    auto movie = qt_context::open_program("/bin/sh", script, error);
    ASSERT_TRUE(movie) << pause;
    img::image image;
    testing::internal::CaptureStderr();
    EXPECT_EQ(movie->read_frame(0, image), kept) << pause;
    const std::string told = testing::internal::GetCapturedStderr();
    if (kept) {
      EXPECT_EQ(image, frame);
      EXPECT_EQ(told, "");
    } else {
      EXPECT_EQ(told, "\"" + script +
                          "\": The movie reader sent less than 64 KiB of its reply in 2 seconds "
                          "and was stopped\n");
    }
  }
}

TEST_F(client, a_stopped_reader_is_not_taken_for_one_that_ended_without_timer_slack) {
  // Waits end as late as asked, not later: a time-out cut to whole milliseconds
  // then ends before its deadline.
  const std::string movie_path =
      folder_.pattern("stopped.txt", std::string(small_pattern) + "stall_at_frame=1\nstall=stop\n");
  std::string told;
  pid_t first = -1;
  long long took = 0;
  std::thread([&] {
    ASSERT_EQ(::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL), 0);
    std::int32_t error = 1;
    auto movie = qt_context::open_program(vkr::testing::movhost_program(), movie_path, error);
    ASSERT_TRUE(movie);
    first = movie->process_id();
    img::image image;
    ASSERT_TRUE(movie->read_frame(0, image));
    testing::internal::CaptureStderr();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(movie->read_frame(24, image));
    took = seconds_since(asked);
    told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reaped(first));
  }).join();
  EXPECT_LT(took, 3000);
  EXPECT_EQ(told, "\"" + movie_path +
                      "\": The movie reader made no progress for 2 seconds and was stopped\n");
}

TEST_F(client, a_reader_that_works_slowly_for_20_s_finishing_pictures_is_not_killed) {
  // Slowly, a tenth of a processor, with a picture finished every 200 ms: a far seek on a
  // busy machine.
  auto movie = open_pattern(std::string(small_pattern) +
                            "decode_work_ms=20000\nslow_from_frame=1\nwork_frames=100\n");
  ASSERT_TRUE(movie);
  const pid_t id = movie->process_id();
  img::image image;
  ASSERT_TRUE(movie->read_frame(0, image));
  testing::internal::CaptureStderr();
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(movie->read_frame(24, image));
  EXPECT_GE(seconds_since(asked), 20000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(shows_frame(image, 1));
  EXPECT_EQ(movie->process_id(), id);
}

TEST_F(client, a_stop_and_continue_of_the_whole_process_group_kills_no_reader) {
  // Each frame takes the reader 1 s of sleep while it runs: no progress, but less
  // than is stuck.
  const std::string movie_path =
      folder_.pattern("sleepy.txt", std::string(small_pattern) + "decode_ms=1000\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // A player of its own process group, as a shell's job is; it tells when its second
  // frame is asked for and ends with 0 when that frame came from the same reader.
  const pid_t player = ::fork();
  ASSERT_GE(player, 0);
  if (player == 0) {
    ::setpgid(0, 0);
    ::close(ready[0]);
    std::int32_t error = 1;
    auto movie = qt_context::open_program(vkr::testing::movhost_program(), movie_path, error);
    img::image image;
    if (!movie || !movie->read_frame(0, image)) ::_exit(2);
    const int id = movie->process_id();
    if (::write(ready[1], "x", 1) != 1) ::_exit(3);
    const bool read = movie->read_frame(24, image) && shows_frame(image, 1);
    ::_exit(read && movie->process_id() == id ? 0 : 1);
  }
  ::setpgid(player, player);
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // Ctrl+Z in the middle of the frame, fg six seconds later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::kill(-player, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::seconds(6));
  ASSERT_EQ(::kill(-player, SIGCONT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(player, &status, 0), player);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(client, a_replaced_reader_must_tell_the_same_facts_and_replacements_are_few) {
  img::image frame("BGRA", 8, 2, 2);
  const bytes bad = packed_bytes().i32(-1).bytes;
  {
    // The script answers the first information request with other facts than
    // the replacement's: it reads its own count of starts.
    const vkr::testing::fixture_folder folder;
    const std::string script = folder.write(
        "child.sh",
        "n=$(cat \"$0.starts\" 2>/dev/null || echo 0); echo $((n + 1)) > \"$0.starts\"\n"
        "if [ $n = 0 ]; then cat \"$0.first\"; else cat \"$0.later\"; fi\nexec cat > /dev/null\n");
    folder.write("child.sh.first", [&] {
      bytes b = framed(info_body(true, 2, 2));
      const bytes more = bad;
      b.insert(b.end(), more.begin(), more.end());
      return b;
    }());
    folder.write("child.sh.later", framed(info_body(true, 4, 2)));
    std::int32_t error = 1;
    auto movie = qt_context::open_program("/bin/sh", script, error);
    ASSERT_TRUE(movie);
    img::image image;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(movie->read_frame(0, image));
    wait_while_starting(*movie);
    EXPECT_FALSE(movie->read_frame(1, image));  // the replacement differs: failed for good
    EXPECT_FALSE(movie->read_frame(2, image));
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("\"" + script +
                        "\": The movie reader started again did not tell the "
                        "movie's facts as before"),
              std::string::npos)
        << told;
    std::ifstream starts(script + ".starts");
    int n = 0;
    starts >> n;
    EXPECT_EQ(n, 2);
    movie.reset();
    EXPECT_TRUE(no_child_left());
  }
  {
    // Every reader refuses its first frame: a few replacements, then no more.
    const scripted_child child(folder_, {framed(info_body(true, 2, 2)), bad});
    std::int32_t error = 1;
    auto movie = child.open(error);
    ASSERT_TRUE(movie);
    std::vector<pid_t> readers{movie->process_id()};
    img::image image;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 8; ++i) {
      EXPECT_FALSE(movie->read_frame(i, image));
      wait_while_starting(*movie);
      if (readers.empty() || readers.back() != movie->process_id())
        readers.push_back(movie->process_id());
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readers.size(), static_cast<std::size_t>(1 + qt_context::most_restarts));
    EXPECT_NE(told.find("the movie stays unread"), std::string::npos) << told;
    // Each kind of event once.
    EXPECT_EQ(told.find("sent a reply of"), told.rfind("sent a reply of")) << told;
    EXPECT_EQ(told.find("started again"), told.rfind("started again")) << told;
    movie.reset();
    EXPECT_TRUE(no_child_left());
  }
}

// The crafted movie of 16000 x 16000 pictures within the default budget, its
// client, and a frame request running on a thread of its own.
class stuck_frame : public client {
 protected:
  void SetUp() override {
    movie_path_ = vkr::media::test::mov_claiming(16000, 16000);
    ASSERT_FALSE(movie_path_.empty()) << "the ffmpeg program could not make the movie";
    std::int32_t error = 1;
    movie_ = qt_context::open_program(vkr::testing::movhost_program(), movie_path_, error);
    ASSERT_TRUE(movie_);
    ASSERT_EQ(movie_->width(), 16000);
    id_ = movie_->process_id();
    baseline_kb_ = resident_kb(id_);
    testing::internal::CaptureStderr();
    reader_ = std::thread([this] {
      img::image image;
      result_ = movie_->read_frame(0, image) ? 1 : 0;
      done_ = true;
    });
  }
  void TearDown() override {
    if (reader_.joinable()) reader_.join();
  }
  // Until the child is making the frame: its memory grows by the picture.
  void wait_until_mid_frame() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (resident_kb(id_) < baseline_kb_ + 64 * 1024 && !done_ &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The request's result, or -1 when it did not end within two minutes; then the
  // child is killed so that the thread can end.
  int result() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done_) {
      ::kill(id_, SIGKILL);
      reader_.join();
      return -1;
    }
    reader_.join();
    return result_;
  }

  verbosity_scope reports_;
  std::string movie_path_;
  std::shared_ptr<qt_context> movie_;
  pid_t id_ = -1;
  long baseline_kb_ = 0;
  std::thread reader_;
  std::atomic<int> result_{-1};
  std::atomic<bool> done_{false};
};

TEST_F(stuck_frame, a_child_stopped_mid_frame_is_killed_and_reaped_within_three_seconds) {
  wait_until_mid_frame();
  ASSERT_EQ(::kill(id_, SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(result(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(3));
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(reaped(id_));  // while the client lives
  EXPECT_NE(told.find("\"" + movie_path_ + "\": The movie reader made no progress for 2 seconds"),
            std::string::npos)
      << told;
}

TEST_F(stuck_frame, a_child_killed_mid_frame_is_reaped_and_reported) {
  wait_until_mid_frame();
  ASSERT_EQ(::kill(id_, SIGKILL), 0);
  EXPECT_EQ(result(), 0);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(reaped(id_));
  EXPECT_NE(told.find("\"" + movie_path_ + "\": The movie reader ended by signal 9"),
            std::string::npos)
      << told;
  img::image image;
  EXPECT_FALSE(movie_->read_frame(0, image));
}

TEST_F(client, a_movie_above_the_picture_budget_is_refused_before_its_frame_is_made) {
  const std::string movie = vkr::media::test::mov_claiming(16000, 16000);
  ASSERT_FALSE(movie.empty()) << "the ffmpeg program could not make the movie";
  // The child takes the budget from the environment it inherits.
  ASSERT_EQ(::setenv("VKR_MAX_PIXELS", "1000000", 1), 0);
  testing::internal::CaptureStderr();
  std::int32_t error = 0;
  const auto refused = qt_context::open_program(vkr::testing::movhost_program(), movie, error);
  const std::string told = testing::internal::GetCapturedStderr();
  ::unsetenv("VKR_MAX_PIXELS");
  EXPECT_FALSE(refused);
  EXPECT_EQ(error, qt_context::movie_not_opened);
  EXPECT_NE(told.find("\"" + movie + "\": Image too large"), std::string::npos) << told;
  EXPECT_TRUE(no_child_left());
  // No frame-sized buffer was made: the largest child stayed far below a picture plane.
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss, 200 * 1024);
}

}  // namespace
