// Tests of the plug-in's block code and of starting the player, without a host.
#include "framebuffer_plugin/fb_block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "framebuffer_plugin/plugin_system.h"
#include "framebuffer_plugin/stub_player.h"
#include "sources/shm_frame_block.h"

namespace vkr::fb {
namespace {

using platform::shared_memory;

// The letters follow from the remainders: 10 gives 'k', 26 leaves 0 and gives 'a', 51 leaves 25
// and gives 'z'. The real clock can only be checked for its form, six digits that make an
// acceptable name.
TEST(fb_block, names_from_time_and_tick) {
  EXPECT_EQ(make_shared_name("142530", 10), "velkarofb_142530k");
  EXPECT_EQ(make_shared_name("000000", 26), "velkarofb_000000a");
  EXPECT_EQ(make_shared_name("235959", 51), "velkarofb_235959z");
  const std::string now = local_time_digits();
  ASSERT_EQ(now.size(), 6u);
  for (char c : now) EXPECT_TRUE(c >= '0' && c <= '9') << now;
  EXPECT_TRUE(platform::is_shared_memory_name(make_shared_name(now, tick_ms())));
}

// Tick 24 gives the letter 'y', so the next two names must end in 'z' and then, past the wrap, in
// 'a'. The leading 9 cannot be the start of a real hour, and the process number keeps test runs at
// the same time apart.
TEST(fb_block, a_name_in_use_gives_a_fresh_name) {
  // An older block of the same second and letter, perhaps held by a player.
  const std::string taken = make_shared_name("9" + std::to_string(::getpid() % 100000), 24);
  shared_memory older;
  ASSERT_EQ(older.create(taken, 4096), 0);
  // A marker that would be lost if the second creation cleared or reused the older block; the
  // differing sizes, 4096 and 200, tell the two apart as well.
  older.data()[100] = 7;

  shared_memory fresh;
  std::string name = taken;
  ASSERT_EQ(create_fresh_block(fresh, name, 200), 0);
  EXPECT_NE(name, taken);
  EXPECT_EQ(name.substr(0, name.size() - 1), taken.substr(0, taken.size() - 1));
  EXPECT_EQ(name.back(), 'z');
  EXPECT_EQ(fresh.size(), 200u);
  EXPECT_EQ(older.size(), 4096u);
  EXPECT_EQ(older.data()[100], 7);

  // The letters wrap around after "z".
  shared_memory third;
  // Starts from the taken name again: 'y' and 'z' are both in use by now.
  std::string next = taken;
  ASSERT_EQ(create_fresh_block(third, next, 200), 0);
  EXPECT_EQ(next.back(), 'a');
  // Removed so that a later run with the same process number finds these letters free.
  for (auto* b : {&older, &fresh, &third}) b->remove_name();
}

// An instance with a block opened for a small image, without a host.
struct opened {
  fb_instance instance;
  // global stays null, so the header gets no frame or scene from a host. EXPECT is used because
  // the ASSERT macros return from the function, which a constructor does not allow.
  explicit opened(int w, int h, int colour_space = 0) {
    instance.colour_space = colour_space;
    EXPECT_EQ(open_shared_image(instance, w, h), nullptr);
  }
  // Runs also when an ASSERT leaves the test early, so the block's name does not stay behind.
  ~opened() { close_shared_image(instance); }
  img::shm_frame_header header() const {
    return img::read_shm_header(instance.block.data(), instance.block.size());
  }
  // Goes by the instance's own offset, not the header's, so it still finds the pixels after a test
  // has overwritten the header.
  std::uint32_t word(std::uint64_t i) const {
    return img::shm_detail::load32(instance.block.data() + instance.pixel_offset + 4 * i);
  }
};

TEST(fb_block, open_writes_the_header) {
  opened a(1920, 1080, 1);
  const img::shm_frame_header h = a.header();
  // Five bytes per pixel, four for the colour word and one for alpha: 108 + 2073600 * 5 =
  // 10368108.
  EXPECT_EQ(a.instance.block.size(), 108u + 1920u * 1080u * 5u);
  EXPECT_EQ(h.magic, img::shm_frame_magic);
  EXPECT_EQ(h.header_size, 108u);
  EXPECT_EQ(h.width, 1920u);
  EXPECT_EQ(h.height, 1080u);
  EXPECT_EQ(h.pixel_offset, 108u);
  EXPECT_EQ(h.alpha_offset, 108u + 1920u * 1080u * 4u);
  EXPECT_EQ(h.second_offset, 0u);
  EXPECT_EQ(h.frame_number, -1);  // no host to ask
  EXPECT_STREQ(h.scene_name, "");
  EXPECT_EQ(h.color_space, img::shm_color_srgb);
  EXPECT_TRUE(img::shm_header_valid(h, a.instance.block.size()));
  // Opened while the first block still exists, so even at the same second and letter the name has
  // to come out different.
  opened linear(2, 2, 0);
  EXPECT_EQ(linear.header().color_space, img::shm_color_linear);
  EXPECT_NE(linear.instance.block_name, a.instance.block_name);
}

TEST(fb_block, sizes_refused_and_nothing_written_without_a_block) {
  fb_instance instance;
  const float row[4] = {1, 1, 1, 1};
  // Zero and negative sides, then sizes whose byte count is too large: 65536 x 65536 is already
  // 2^32 pixels, which a 32-bit product would turn into 0.
  for (auto [w, h] : {std::pair{0, 10},
                      {10, 0},
                      {-3, 4},
                      {4, -1},
                      {65536, 65536},
                      {std::numeric_limits<int>::max(), 2}}) {
    // The same instance serves all the cases, so each refusal also closes an instance that has no
    // block.
    EXPECT_STREQ(open_shared_image(instance, w, h), "Could not allocate shared memory")
        << w << "x" << h;
    EXPECT_FALSE(instance.block.is_open());
    EXPECT_EQ(instance.width, 0);
    write_row(instance, row, row, row, row);  // must not touch anything
    EXPECT_EQ(instance.rows_written, 0);
  }
}

TEST(fb_block, rows_go_in_order_and_none_past_the_height) {
  opened a(3, 2);
  // The values include some below 0 and above 1, so out-of-range colour and alpha pass through the
  // conversion too.
  const float r[3] = {1.0f, 0.5f, -1.0f}, g[3] = {0.18f, 0.0f, 2.0f}, b[3] = {0.0f, 0.18f, 1.0f},
              al[3] = {0.5f, 1.5f, -0.5f};
  const float r2[3] = {0.25f, 0.25f, 0.25f};
  write_row(a.instance, r, g, b, al);
  write_row(a.instance, r2, r2, r2, r2);
  EXPECT_EQ(a.instance.rows_written, 2);
  const std::vector<std::uint8_t> before(a.instance.block.data(),
                                         a.instance.block.data() + a.instance.block.size());
  // A third row has no place in a block of two rows.
  write_row(a.instance, r, r, r, r);
  EXPECT_EQ(a.instance.rows_written, 2);
  // Compares from byte 40 on, just behind the render time in bytes 36 to 39; both planes lie in
  // the compared part.
  EXPECT_TRUE(std::equal(before.begin() + 40, before.end(), a.instance.block.data() + 40));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.word(i), img::shm_pack_pixel(r[i], g[i], b[i])) << i;
    // The image is 3 wide, so words 3 to 5 are the second row.
    EXPECT_EQ(a.word(3 + i), img::shm_pack_pixel(0.25, 0.25, 0.25)) << i;
    EXPECT_EQ(a.instance.block.data()[a.instance.alpha_offset + i], img::shm_alpha_byte(al[i]));
  }
  // Red 1, green 0.18 and blue 0 as fixed codes, ten bits each above two zero bits. The
  // comparisons above use shm_pack_pixel on both sides and would not notice a change in its
  // layout; this one does.
  EXPECT_EQ(a.word(0), (685u << 22) | (468u << 12) | (95u << 2));
  // Half of 255 is 127.5, which is stored as 127 and not rounded up.
  EXPECT_EQ(a.instance.block.data()[a.instance.alpha_offset], 127);

  // Begin starts again at the top row.
  a.instance.rows_written = 0;
  write_row(a.instance, r2, r2, r2, r2);
  EXPECT_EQ(a.word(0), img::shm_pack_pixel(0.25, 0.25, 0.25));
}

TEST(fb_block, the_header_in_the_block_does_not_steer_the_writes) {
  opened a(4, 2);
  // Another process rewrites the offsets to point outside the block.
  img::shm_frame_header h = a.header();
  // The real block is only 148 bytes long: 108 of header and 8 pixels of 5 bytes.
  h.pixel_offset = 0xFFFFFF00;
  h.alpha_offset = 0xFFFFFFF0;
  h.width = 100000;
  img::write_shm_header(a.instance.block.data(), h);
  const float row[4] = {1, 1, 1, 1};
  write_row(a.instance, row, row, row, row);
  EXPECT_EQ(a.word(0), img::shm_pack_pixel(1, 1, 1));
  EXPECT_EQ(a.word(3), img::shm_pack_pixel(1, 1, 1));
  // The first pixel of the second row is still zero: the row written was 4 pixels wide, not the
  // 100000 of the altered header.
  EXPECT_EQ(a.word(4), 0u);
}

TEST(fb_block, close_removes_the_name_but_not_a_readers_view) {
  opened a(2, 2);
  const std::string name = a.instance.block_name;
  shared_memory reader;
  // Opened before the row is written, so the check at the end also shows that the reader sees
  // later writes through its mapping.
  ASSERT_EQ(reader.open_read(name), 0);
  const float row[2] = {1, 1};
  write_row(a.instance, row, row, row, row);
  close_shared_image(a.instance);
  EXPECT_FALSE(a.instance.block.is_open());
  EXPECT_EQ(a.instance.width, 0);
  EXPECT_EQ(a.instance.rows_written, 0);
  EXPECT_EQ(shared_memory().open_read(name), ENOENT);
  // Byte 108 is the first pixel word, read here after the writer has closed its side.
  EXPECT_EQ(img::shm_detail::load32(reader.data() + 108), img::shm_pack_pixel(1, 1, 1));
  write_row(a.instance, row, row, row, row);  // closed: nothing happens
}

TEST(fb_block, player_path_is_absolute) {
  ::setenv("VELKARO_PLAYER", "/opt/velkaro/bin/velkaro64", 1);
  EXPECT_EQ(player_path(), "/opt/velkaro/bin/velkaro64");
  // A relative path would be looked up from wherever the renderer runs: not taken.
  ::setenv("VELKARO_PLAYER", "velkaro64", 1);
  // With the variable refused, the path is built from the folder of the file that contains
  // module_folder.
  const std::string fallback = player_path();
  ASSERT_FALSE(fallback.empty());
  EXPECT_EQ(fallback.front(), '/');
  EXPECT_EQ(std::filesystem::path(fallback).filename(), "velkaro64");
  ::unsetenv("VELKARO_PLAYER");
  // An unset variable must lead to the same place as a refused one.
  EXPECT_EQ(player_path(), fallback);
  EXPECT_EQ(player_arguments("/p/velkaro64", "velkarofb_142530k"),
            (std::vector<std::string>{"/p/velkaro64", "--attach", "shm:/velkarofb_142530k"}));
}

TEST(fb_block, programs_start_without_a_shell) {
  stub_player stub;
  // Shell syntax in an argument stays one literal argument.
  const std::vector<std::string> args = {stub.path(), "--attach", "shm:/x; touch $HOME/pwned",
                                         "two words"};
  // With a wait of 0 the call may return before the stub has run, so the arguments have to be
  // waited for.
  ASSERT_EQ(start_program(stub.path(), args, 0), 0);
  EXPECT_EQ(stub.wait_for_arguments(), args);
  EXPECT_EQ(start_program("relative/player", {"relative/player"}, 0), EINVAL);
  // An empty list is refused because it would leave the program without even its own name as first
  // argument.
  EXPECT_EQ(start_program(stub.path(), {}, 0), EINVAL);
  EXPECT_NE(start_program("/nonexistent/velkaro64", {"/nonexistent/velkaro64"}, 0), 0);
}

TEST(fb_block, launch_names_the_open_block) {
  stub_player stub;
  ::setenv("VELKARO_PLAYER", stub.path().c_str(), 1);
  fb_instance closed;
  launch_player(closed);  // no block: no player
  opened a(2, 2);
  // Returns when the stub ends or after 1200 ms, whichever comes first; the block stays open
  // throughout.
  launch_player(a.instance);
  EXPECT_EQ(stub.wait_for_arguments(),
            (std::vector<std::string>{stub.path(), "--attach", "shm:/" + a.instance.block_name}));
  ::unsetenv("VELKARO_PLAYER");
}

}  // namespace
}  // namespace vkr::fb
