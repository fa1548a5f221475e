// Frame requests: the queue's sharing, limits and shut-down, one encoding of a
// shared frame, and frames over the wire: one render a size a tick, identical
// JPEG files, the temporary file's failures (for every request of the size),
// time-outs and requests still waiting at shut-down.
#include "shell/http/frame_requests.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "formats/format.h"
#include "foundation/scratch_pool.h"
#include "platform/test_kits/private_display.h"
#include "shell/http/http_test_kit.h"

namespace {

using namespace vkr::http::testing;
using vkr::http::frame_request_queue;
using vkr::http::future_image;
using submit_result = frame_request_queue::submit_result;

std::shared_ptr<const img::image> result_of(future_image& f) {
  std::shared_ptr<const img::image> picture;
  EXPECT_TRUE(f.wait_for(0, picture));
  return picture;
}

TEST(frame_request_queue, one_render_a_size_shared_by_its_requests) {
  frame_request_queue queue;
  std::vector<std::pair<int, int>> rendered;
  const vkr::http::frame_renderer render = [&](img::image& p) {
    rendered.emplace_back(p.width, p.height);
    EXPECT_EQ(std::string(p.channels.data(), 4), "BGRA");
    EXPECT_EQ(p.bits[0], 8);
  };
  std::vector<std::shared_ptr<future_image>> futures(4);
  ASSERT_EQ(queue.submit(640, 480, futures[0]), submit_result::queued);
  ASSERT_EQ(queue.submit(320, 240, futures[1]), submit_result::queued);
  ASSERT_EQ(queue.submit(640, 480, futures[2]), submit_result::queued);
  ASSERT_EQ(queue.submit(320, 240, futures[3]), submit_result::queued);
  EXPECT_EQ(queue.serve(render), 2);
  EXPECT_EQ(rendered, (std::vector<std::pair<int, int>>{{320, 240}, {640, 480}}));
  EXPECT_EQ(result_of(*futures[0]), result_of(*futures[2]));
  EXPECT_EQ(result_of(*futures[1]), result_of(*futures[3]));
  EXPECT_EQ(result_of(*futures[0])->width, 640);
  EXPECT_EQ(result_of(*futures[1])->height, 240);
  EXPECT_EQ(queue.pending(), 0u);
  EXPECT_EQ(queue.serve(render), 0);
}

TEST(frame_request_queue, limits_on_sizes_a_tick_and_on_waiting_requests) {
  frame_request_queue queue(8, 4);
  std::vector<std::shared_ptr<future_image>> futures(9);
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(queue.submit(10 + i % 6, 10, futures[i]), submit_result::queued);
  EXPECT_EQ(queue.submit(99, 99, futures[8]), submit_result::full);
  EXPECT_EQ(futures[8], nullptr);
  // Six sizes: four now (the earliest arrivals, with their repeats), two at the next tick.
  EXPECT_EQ(queue.serve({}), 4);
  EXPECT_EQ(queue.pending(), 2u);
  std::shared_ptr<const img::image> picture;
  for (int i : {0, 1, 2, 3, 6, 7}) EXPECT_TRUE(futures[i]->wait_for(0, picture)) << i;
  for (int i : {4, 5}) EXPECT_FALSE(futures[i]->wait_for(0, picture)) << i;
  EXPECT_EQ(queue.serve({}), 2);
  for (int i : {4, 5}) EXPECT_TRUE(futures[i]->wait_for(0, picture)) << i;
}

TEST(frame_request_queue, failures_abandoned_requests_and_close) {
  frame_request_queue queue;
  std::shared_ptr<future_image> kept, dropped, failed;
  ASSERT_EQ(queue.submit(8, 8, dropped), submit_result::queued);
  dropped.reset();  // its connection stopped waiting
  int renders = 0;
  EXPECT_EQ(queue.serve([&](img::image&) { ++renders; }), 0);
  EXPECT_EQ(renders, 0);

  // A render that throws gives no image.
  ASSERT_EQ(queue.submit(8, 8, failed), submit_result::queued);
  EXPECT_EQ(queue.serve([](img::image&) { throw std::bad_alloc(); }), 1);
  EXPECT_EQ(result_of(*failed), nullptr);

  // Closing answers what waits, with no image, and refuses what comes.
  ASSERT_EQ(queue.submit(8, 8, kept), submit_result::queued);
  queue.close();
  EXPECT_EQ(result_of(*kept), nullptr);
  std::shared_ptr<future_image> late;
  EXPECT_EQ(queue.submit(8, 8, late), submit_result::closed);
  queue.reopen();
  EXPECT_EQ(queue.submit(8, 8, late), submit_result::queued);
}

TEST(frame_request_queue, pictures_come_from_and_go_back_to_the_scratch_pool) {
  image_pool_trim(0);
  const vkr::http::frame_renderer render = vkr::http::testing::known_renderer{};
  std::shared_ptr<const img::image> first = vkr::http::render_snapshot(64, 32, render);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->planes[2][0], 200);
  const std::uint8_t* storage = first->planes[0].data();
  first.reset();
  EXPECT_EQ(image_pool_count(), 1u);
  // The next picture reuses the storage, cleared before the renderer draws.
  std::shared_ptr<const img::image> second =
      vkr::http::render_snapshot(64, 32, [](img::image& p) { EXPECT_EQ(p.planes[2][5], 0); });
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->planes[0].data(), storage);
  EXPECT_EQ(image_pool_count(), 0u);
}

TEST(shared_frame, encoded_once_for_all_who_share_it_and_failures_shared_too) {
  using vkr::http::frame_encoding;
  using vkr::http::shared_frame;
  auto picture = std::make_shared<img::image>();
  picture->create("BGRA", 8, 4, 4);
  std::atomic<int> encodes{0};
  const auto file = std::make_shared<vkr::platform::outgoing_file>();
  const shared_frame::encoder counted = [&](const img::image& p) {
    ++encodes;
    EXPECT_EQ(p.width, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the others arrive meanwhile
    return frame_encoding{file, 200, "OK"};
  };
  shared_frame frame(picture);
  picture.reset();
  std::vector<std::thread> threads;
  std::vector<frame_encoding> got(8);
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = frame.encoded(counted); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(encodes.load(), 1);
  for (const frame_encoding& e : got) EXPECT_EQ(e.file, file);
  // Encoded, the picture is let go.
  EXPECT_EQ(frame.picture(), nullptr);

  // No picture, or an encoder that fails: every caller gets the same error.
  shared_frame none(nullptr);
  EXPECT_EQ(none.encoded(counted).file, nullptr);
  EXPECT_STREQ(none.encoded(counted).reason, "Image not available");
  EXPECT_EQ(encodes.load(), 1);
  auto other = std::make_shared<img::image>();
  other->create("BGRA", 8, 2, 2);
  shared_frame failing(other);
  const shared_frame::encoder throwing = [&](const img::image&) -> frame_encoding {
    ++encodes;
    throw std::runtime_error("disk full");
  };
  for (int i = 0; i < 3; ++i) {
    const frame_encoding e = failing.encoded(throwing);
    EXPECT_EQ(e.file, nullptr);
    EXPECT_EQ(e.status, 500);
    EXPECT_STREQ(e.reason, "Image not available");
  }
  EXPECT_EQ(encodes.load(), 2);
}

// A server whose tick the test runs by hand, so that requests meet in one tick.
struct frame_fixture {
  scratch_folder temporary{"frames_tmp"};
  known_renderer renderer;
  served server;

  explicit frame_fixture(vkr::http::server_config config = {}) : server(config) {
    server.server().set_folders("", temporary.str());
    server.server().set_renderer(renderer);
  }

  // Clients that connect and are accepted, with poll as the tick calls it,
  // before any of them sends its request; then each sends a GET of its path
  // on a thread of its own. The answers are there once join() has returned.
  struct requests {
    std::vector<std::unique_ptr<client>> clients;
    std::vector<response> answers;
    std::vector<std::thread> threads;
    ~requests() { join(); }
    void join() {
      for (auto& t : threads)
        if (t.joinable()) t.join();
    }
  };
  std::unique_ptr<requests> ask(const std::vector<std::string>& paths) {
    auto r = std::make_unique<requests>();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      r->clients.push_back(std::make_unique<client>());
      EXPECT_TRUE(r->clients.back()->connect(server.port()));
    }
    accept(paths.size());
    r->answers.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
      r->threads.emplace_back([r = r.get(), i, path = paths[i]] {
        r->answers[i] = r->clients[i]->exchange({get_request(path)});
      });
    return r;
  }
  void accept(std::size_t n) {
    ASSERT_TRUE(eventually([&] {
      server.server().poll();
      return server.server().active_connections() >= n;
    }));
  }
  void wait_pending(std::size_t n) {
    ASSERT_TRUE(eventually([&] { return server.server().pending_frames() == n; }));
  }
};

img::image decode_jpeg(const std::string& bytes, const scratch_folder& where) {
  where.write("decoded.jpg", bytes);
  img::image picture;
  img::import_image(picture, (where.path() / "decoded.jpg").c_str());
  fs::remove(where.path() / "decoded.jpg");
  return picture;
}

TEST(frames_over_http, three_same_size_and_one_other_in_one_tick_give_two_renders) {
  frame_fixture f;
  ASSERT_EQ(f.server.start(false), 0);
  const auto asked = f.ask({"/320,240", "/320,240?refresh=4", "/320,240", "/64,48"});
  f.wait_pending(4);
  // Queued before the stop, served by the next poll all the same.
  f.server.server().stop();
  EXPECT_EQ(f.server.server().poll(), 1);
  asked->join();
  const std::vector<response>& answers = asked->answers;

  EXPECT_EQ(*f.renderer.calls, 2);
  for (const response& r : answers) {
    EXPECT_EQ(r.status, 200) << r.status_line;
    EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
  }
  EXPECT_EQ(answers[1].header("Refresh"), "4");
  EXPECT_EQ(answers[0].body, answers[1].body);
  EXPECT_EQ(answers[0].body, answers[2].body);
  EXPECT_NE(answers[0].body, answers[3].body);

  scratch_folder decoded("frames_decoded");
  const img::image big = decode_jpeg(answers[0].body, decoded);
  EXPECT_EQ(big.width, 320);
  EXPECT_EQ(big.height, 240);
  const img::image small = decode_jpeg(answers[3].body, decoded);
  EXPECT_EQ(small.width, 64);
  EXPECT_EQ(small.height, 48);
  // The known picture: red 200 everywhere, blue rising to the right, green downwards.
  const auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
  const auto at = [&](int plane, int x, int y) {
    return big.planes[plane][static_cast<std::size_t>(y) * big.width + x];
  };
  EXPECT_TRUE(near(at(2, 160, 120), 200));
  EXPECT_TRUE(near(at(0, 2, 120), 2));
  EXPECT_TRUE(near(at(0, 317, 120), 252));
  EXPECT_TRUE(near(at(1, 160, 2), 2));
  EXPECT_TRUE(near(at(1, 160, 237), 251));
  // Every temporary JPEG file is gone.
  EXPECT_EQ(f.temporary.file_count(), 0u);
}

TEST(frames_over_http, temporary_storage_and_encoding_failures_leave_no_file) {
  frame_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  EXPECT_EQ(get(f.server.port(), "/16,16").status, 200);
  EXPECT_EQ(f.temporary.file_count(), 0u);

  // No folder for the temporary file.
  f.server.halt();
  f.server.server().set_folders("", (f.temporary.path() / "missing").string());
  f.server.resume();
  EXPECT_EQ(get(f.server.port(), "/16,16").status_line, "HTTP/1.0 500 No temporary storage");
  EXPECT_EQ(f.temporary.file_count(), 0u);

  // The JPEG writer fails: the picture that arrives cannot be written.
  f.server.halt();
  f.server.server().set_folders("", f.temporary.str());
  f.server.server().set_renderer([](img::image& p) { p.clear(); });
  f.server.resume();
  EXPECT_EQ(get(f.server.port(), "/16,16").status_line, "HTTP/1.0 500 Image not available");
  EXPECT_EQ(f.temporary.file_count(), 0u);

  // The render fails.
  f.server.halt();
  f.server.server().set_renderer([](img::image&) { throw std::runtime_error("no composition"); });
  f.server.resume();
  EXPECT_EQ(get(f.server.port(), "/16,16").status_line, "HTTP/1.0 500 Image not available");
  EXPECT_EQ(f.temporary.file_count(), 0u);

  // Without a renderer the frame is black.
  f.server.halt();
  f.server.server().set_renderer({});
  f.server.resume();
  const response black = get(f.server.port(), "/8,8");
  ASSERT_EQ(black.status, 200);
  scratch_folder decoded("frames_black");
  EXPECT_LE(decode_jpeg(black.body, decoded).planes[1][0], 4);
}

// A mount namespace of this process's own, where it may mount file systems (a user
// namespace first unless it runs as root); false with the reason where the system
// refuses. The process must have one thread.
bool own_mounts(std::string& why) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    why = std::string("no namespace of its own: ") + std::strerror(errno);
    return false;
  }
  if (uid != 0) {
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("mounts stay shared: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Mounts and the filling of a file system are this test's alone: it runs again in a
// child of its own.
TEST(frames_over_http, a_read_only_or_full_temporary_folder_answers_no_temporary_storage) {
  if (!std::getenv("VKR_OWN_MOUNTS")) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back("VKR_OWN_MOUNTS=1");
    const vkr::testing::display_run run =
        vkr::testing::run_test_in_child(vkr::testing::current_test_name(), env, 60000);
    if (run.output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << run.output;
    EXPECT_EQ(run.status, 0) << run.why << "\n" << run.output;
    return;
  }
  std::string why;
  if (!own_mounts(why)) GTEST_SKIP() << why;
  scratch_folder folders("frames_mounts");
  const fs::path full = folders.path() / "full", read_only = folders.path() / "read_only";
  fs::create_directories(full);
  fs::create_directories(read_only);
  ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  ASSERT_EQ(::mount("tmpfs", read_only.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0)
      << std::strerror(errno);
  // Filled to its last byte.
  {
    std::ofstream filler(full / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler.write(block.data(), std::ssize(block)); ++i) filler.flush();
  }

  frame_fixture f;
  ASSERT_EQ(f.server.start(), 0);
  for (const fs::path& folder : {full, read_only}) {
    f.server.halt();
    f.server.server().set_folders("", folder.string());
    f.server.resume();
    EXPECT_EQ(get(f.server.port(), "/256,256").status_line, "HTTP/1.0 500 No temporary storage")
        << folder;
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(full)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
  EXPECT_TRUE(fs::is_empty(read_only));
  // Room again: the frame comes.
  fs::remove(full / "filler");
  f.server.halt();
  f.server.server().set_folders("", full.string());
  f.server.resume();
  EXPECT_EQ(get(f.server.port(), "/256,256").status, 200);
  EXPECT_TRUE(fs::is_empty(full));
  f.server.halt();
  f.server.server().shutdown();
  ::umount(full.c_str());
  ::umount(read_only.c_str());
}

TEST(frames_over_http, a_failed_shared_encoding_answers_every_request_of_its_size) {
  frame_fixture f;
  f.server.server().set_folders("", (f.temporary.path() / "missing").string());
  ASSERT_EQ(f.server.start(false), 0);
  auto asked = f.ask({"/32,32", "/32,32", "/32,32"});
  f.wait_pending(3);
  f.server.server().poll();
  asked->join();
  for (const response& r : asked->answers)
    EXPECT_EQ(r.status_line, "HTTP/1.0 500 No temporary storage");

  // The JPEG writer fails on the picture that arrives.
  f.server.server().set_folders("", f.temporary.str());
  f.server.server().set_renderer([](img::image& p) { p.clear(); });
  ASSERT_TRUE(eventually([&] {
    f.server.server().poll();
    return f.server.server().active_connections() == 0;
  }));
  asked = f.ask({"/32,32", "/32,32", "/32,32"});
  f.wait_pending(3);
  f.server.server().poll();
  asked->join();
  for (const response& r : asked->answers)
    EXPECT_EQ(r.status_line, "HTTP/1.0 500 Image not available");
  EXPECT_EQ(f.temporary.file_count(), 0u);
}

TEST(frames_over_http, a_frame_waits_with_a_time_limit) {
  vkr::http::server_config config;
  config.frame_wait_ms = 200;
  frame_fixture f(config);
  ASSERT_EQ(f.server.start(false), 0);
  const auto asked = f.ask({"/32,32"});
  f.wait_pending(1);
  // No tick serves it in time.
  asked->join();
  EXPECT_EQ(asked->answers[0].status_line, "HTTP/1.0 500 Image not available");
  // The request nobody waits for is not rendered.
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 0; }));
  f.server.server().poll();
  EXPECT_EQ(*f.renderer.calls, 0);
}

TEST(frames_over_http, waiting_requests_are_answered_at_shutdown) {
  frame_fixture f;
  ASSERT_EQ(f.server.start(false), 0);
  const auto asked = f.ask({"/32,32", "/32,32", "/32,32"});
  f.wait_pending(3);
  const std::uint64_t before = vkr::platform::milliseconds();
  f.server.server().shutdown();
  EXPECT_LT(vkr::platform::milliseconds() - before, 3000u);
  EXPECT_EQ(f.server.server().active_connections(), 0u);
  asked->join();
  for (const response& r : asked->answers)
    EXPECT_TRUE(!r.received || r.status_line == "HTTP/1.0 500 Image not available") << r.raw;
  EXPECT_EQ(*f.renderer.calls, 0);
}

TEST(frames_over_http, a_full_queue_is_answered_at_once) {
  vkr::http::server_config config;
  config.max_pending_frames = 2;
  frame_fixture f(config);
  ASSERT_EQ(f.server.start(false), 0);
  const auto asked = f.ask({"/32,32", "/32,32", "/32,32"});
  f.wait_pending(2);
  ASSERT_TRUE(eventually([&] { return f.server.server().active_connections() == 2; }));
  f.server.server().poll();
  asked->join();
  int ok = 0, busy = 0;
  for (const response& r : asked->answers) {
    if (r.status == 200) ++ok;
    if (r.status_line == "HTTP/1.0 503 Service unavailable") ++busy;
  }
  EXPECT_EQ(ok, 2);
  EXPECT_EQ(busy, 1);
}

}  // namespace
