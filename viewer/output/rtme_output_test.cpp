// Tests of the NewTek output: the U Y V Y packer, the two fields and their row order, the
// centring, the bounded wait for a free frame, and a missing library.
#include "viewer/output/rtme_output.h"

#include <gtest/gtest.h>

#include "foundation/image.h"
#include "viewer/output/test_kits/output_test_support.h"

namespace vkr::output {
namespace {

using testing::pattern_frame;

TEST(rtme_output, uyvy_of_white_black_blue_and_a_partial_group) {
  struct colour_case {
    std::uint8_t b, g, r;
    std::uint8_t u, y, v;
  };
  const colour_case cases[] = {
      {255, 255, 255, 128, 235, 128}, {0, 0, 0, 128, 16, 128},  {255, 0, 0, 240, 41, 110},
      {0, 0, 255, 90, 82, 240},       {0, 255, 0, 54, 144, 34},
  };
  for (const colour_case& c : cases) {
    const std::uint8_t b[4] = {c.b, c.b, c.b, c.b}, g[4] = {c.g, c.g, c.g, c.g},
                       r[4] = {c.r, c.r, c.r, c.r};
    std::uint8_t out[8] = {};
    pack_uyvy_row(b, g, r, out, 4);
    const std::uint8_t want[8] = {c.u, c.y, c.v, c.y, c.u, c.y, c.v, c.y};
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), std::vector<std::uint8_t>(want, want + 8));
  }
  // U from the first pixel of a pair, V from the second; the last three of seven untouched.
  const std::uint8_t b[7] = {255, 0, 0, 0, 9, 9, 9}, g[7] = {0, 0, 0, 0, 9, 9, 9},
                     r[7] = {0, 255, 0, 0, 9, 9, 9};
  std::uint8_t out[14];
  std::fill(out, out + 14, 1);
  pack_uyvy_row(b, g, r, out, 7);
  EXPECT_EQ(out[0], 240);  // U of blue
  EXPECT_EQ(out[1], 41);
  EXPECT_EQ(out[2], 240);  // V of red
  EXPECT_EQ(out[3], 82);
  for (int i = 8; i < 14; ++i) EXPECT_EQ(out[i], 1);
}

struct fake_card {
  std::shared_ptr<const rtme_library> library =
      std::make_shared<const rtme_library>(platform::library::open_file(VKR_FAKE_RTME));
  fake_kit::rtme_state* state =
      platform::library::open_file(VKR_FAKE_RTME).entry<fake_rtme_state_fn>("fake_rtme_state")();
  fake_card() { state->reset(); }
};

// The U Y V Y of frame pixels (x, x + 1) in row y.
std::vector<std::uint8_t> packed_pair(const img::image& f, int x, int y) {
  std::uint8_t out[8];
  const std::size_t i = static_cast<std::size_t>(y) * f.width + x;
  pack_uyvy_row(&f.planes[0][i], &f.planes[1][i], &f.planes[2][i], out, 4);
  return {out, out + 4};
}

std::vector<std::uint8_t> field_pair(const fake_kit::rtme_state& s, int field, int row, int x) {
  const auto& f = s.fields[field];
  const std::size_t at = (static_cast<std::size_t>(row) * 720 + x) * 2;
  return {f.begin() + static_cast<std::ptrdiff_t>(at),
          f.begin() + static_cast<std::ptrdiff_t>(at) + 4};
}

TEST(rtme_output, fields_take_alternate_rows_and_486_rows_swap_them) {
  struct field_case {
    int height;     // requested and frame rows
    int top_field;  // the library field that receives source row 0
  };
  for (const field_case c : {field_case{486, 1}, field_case{480, 0}, field_case{576, 0}}) {
    SCOPED_TRACE(c.height);
    fake_card card;
    rtme_output out(card.library);
    ext_output_config config{ext_device_vtoaster, 2, 720, c.height, 2997};
    ASSERT_TRUE(out.open(config));
    EXPECT_EQ(config.alpha, 0);
    EXPECT_EQ(card.state->channel_mode, c.height == 576 ? 1 : c.height == 486 ? 2 : 0);
    EXPECT_EQ(card.state->name, "Velkaro");
    EXPECT_EQ(card.state->product, "Velkaro");
    EXPECT_EQ(card.state->short_name, "Vkr");
    EXPECT_EQ(card.state->down_key_route, 0);
    EXPECT_EQ(card.state->main_route, 0);
    const img::image frame = pattern_frame(720, c.height);
    ASSERT_TRUE(out.send(frame));
    EXPECT_EQ(card.state->sent, 1);
    EXPECT_EQ(card.state->last_b, 22);  // the second value of the frame goes back
    for (int y : {0, 1, 2, 3, 100, 101, c.height - 1})
      for (int x : {0, 358, 716}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const int field = (y & 1) ? 1 - c.top_field : c.top_field;
        EXPECT_EQ(field_pair(*card.state, field, y / 2, x), packed_pair(frame, x, y));
      }
    out.close();
    EXPECT_EQ(card.state->deleted, 1);
    EXPECT_FALSE(out.send(frame));
  }
}

TEST(rtme_output, a_wide_frame_is_cut_to_its_centre_and_a_small_one_centred) {
  fake_card card;
  rtme_output out(card.library);
  ext_output_config config{ext_device_vtoaster, 0, 720, 480, 2997};
  ASSERT_TRUE(out.open(config));
  const img::image wide = pattern_frame(1920, 1080);
  ASSERT_TRUE(out.send(wide));
  // Source column 600 and row (1080 - 480) / 2 = 300 land top left.
  EXPECT_EQ(field_pair(*card.state, 0, 0, 0), packed_pair(wide, 600, 300));
  EXPECT_EQ(field_pair(*card.state, 1, 0, 0), packed_pair(wide, 600, 301));
  EXPECT_EQ(field_pair(*card.state, 1, 239, 716), packed_pair(wide, 1316, 779));

  card.state->fields[0].assign(card.state->fields[0].size(), 0);
  const img::image small = pattern_frame(640, 400);
  ASSERT_TRUE(out.send(small));
  // 40 columns and 40 rows of border: source row 0 goes to field row 20 at column 40.
  EXPECT_EQ(field_pair(*card.state, 0, 20, 40), packed_pair(small, 0, 0));
  EXPECT_EQ(field_pair(*card.state, 0, 19, 40), std::vector<std::uint8_t>(4, 0));
}

TEST(rtme_output, a_card_without_free_frames_holds_the_ui_thread_only_so_long) {
  fake_card card;
  rtme_output out(card.library);
  ext_output_config config{ext_device_vtoaster, 0, 720, 486, 2997};
  ASSERT_TRUE(out.open(config));
  card.state->free_frame_after = 5;
  EXPECT_TRUE(out.send(pattern_frame(720, 486)));
  EXPECT_EQ(card.state->alloc_calls, 6);
  card.state->free_frame_after = -1;
  EXPECT_FALSE(out.send(pattern_frame(720, 486)));
  EXPECT_EQ(card.state->alloc_calls, 6 + rtme_output::alloc_attempts);
  EXPECT_EQ(card.state->sent, 1);
  // A frame that cannot be read still gives the card's frame back.
  card.state->free_frame_after = 0;
  EXPECT_TRUE(out.send(img::image("L", 8, 720, 486)));
  EXPECT_EQ(card.state->sent, 2);
}

TEST(rtme_output, a_missing_library_gives_false_without_side_effects) {
  for (const char* path : {"/nonexistent/libnewtekrtme.so", VKR_FAKE_RENDERER}) {
    SCOPED_TRACE(path);
    auto library = std::make_shared<const rtme_library>(platform::library::open_file(path));
    EXPECT_FALSE(library->complete());
    rtme_output out(library);
    ext_output_config config{ext_device_vtoaster, 2, 1920, 1080, 2400};
    EXPECT_FALSE(out.open(config));
    EXPECT_EQ(config, (ext_output_config{ext_device_vtoaster, 2, 1920, 1080, 2400}));
    EXPECT_FALSE(out.running());
    EXPECT_FALSE(out.send(pattern_frame(4, 4)));
  }
}

}  // namespace
}  // namespace vkr::output
