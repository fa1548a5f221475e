#include "sources/cine_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sources/test_kits/fake_kit_support.h"

namespace {

using vkr::platform::library;

std::shared_ptr<cine_library> fake_library() {
  static auto lib = std::make_shared<cine_library>(library::open_file(VKR_FAKE_CINE));
  return lib;
}

cine_source open(const std::string& path) {
  std::int32_t code = -1;
  cine_source c = cine_open(fake_library(), path, code);
  EXPECT_TRUE(c) << path;
  EXPECT_GE(code, 0);
  return c;
}

TEST(cine_context, without_the_library_files_fail_with_module_not_found) {
  // No cine library is installed here: the process binding answers its load error.
  std::int32_t code = 0;
  EXPECT_FALSE(cine_open("take.cine", code));
  EXPECT_EQ(code, static_cast<std::int32_t>(0x8007007E));
  cine_sdk_start();  // nothing happens, and nothing fails
  cine_sdk_stop();
  EXPECT_EQ(cine_library::process()->PhGetCineInfo(nullptr, 1, nullptr),
            static_cast<std::int32_t>(0x8007007E));
  const cine_source none;
  img::image im;
  EXPECT_EQ(cine_width(none), 0);
  EXPECT_EQ(cine_frame_count(none), 0);
  EXPECT_FALSE(cine_read_frame(none, 0, im));
}

TEST(cine_context, the_library_name_can_come_from_the_environment) {
  setenv("VKR_PHFILE_LIBRARY", VKR_FAKE_CINE, 1);
  auto lib = std::make_shared<cine_library>(library::load("PhFile.dll"));
  unsetenv("VKR_PHFILE_LIBRARY");
  ASSERT_TRUE(lib->loaded());
  auto* started = library::open_file(VKR_FAKE_CINE).entry<std::int32_t()>("fake_cine_started");
  const int before = started();
  EXPECT_EQ(lib->PhStartPhFile(), before + 1);
  EXPECT_EQ(lib->PhStopPhFile(), before);
}

TEST(cine_context, queries_and_the_handle_lifetime) {
  library self = library::open_file(VKR_FAKE_CINE);
  auto* live = self.entry<std::int32_t()>("fake_cine_live_handles");
  const int before = live();
  {
    cine_source c = open("take.cine,w=7,h=5,first=-3,count=9,rate=2500");
    cine_source copy = c;
    c.reset();
    EXPECT_EQ(cine_width(copy), 7);
    EXPECT_EQ(cine_height(copy), 5);
    EXPECT_EQ(cine_frame_count(copy), 9);
    EXPECT_EQ(cine_frame_rate(copy), 2500);
    EXPECT_EQ(live(), before + 1);
  }
  EXPECT_EQ(live(), before);  // destroyed by the library with the last copy

  std::int32_t code = 0;
  EXPECT_FALSE(cine_open(fake_library(), "missing.cine", code));
  EXPECT_EQ(code, -2);

  // Failing queries answer 0.
  EXPECT_EQ(cine_width(open("take.cine,fail=bmih")), 0);
  EXPECT_EQ(cine_frame_count(open("take.cine,fail=range")), 0);
  EXPECT_EQ(cine_frame_rate(open("take.cine,fail=info")), 0);

  // A library without one entry point answers that entry point's error, the rest work.
  auto partial = std::make_shared<cine_library>(library::open_file(VKR_FAKE_CINE_PARTIAL));
  cine_source p = cine_open(partial, "take.cine,w=4", code);
  ASSERT_TRUE(p);
  EXPECT_EQ(cine_width(p), 4);
  EXPECT_EQ(cine_frame_rate(p), 0);
  std::int32_t rate = 0;
  EXPECT_EQ(partial->PhGetCineInfo(p->handle(), 1, &rate), static_cast<std::int32_t>(0x8007007F));
}

TEST(cine_context, frames_at_each_depth_come_out_top_first_with_the_sample_shift) {
  const struct {
    int bits;
    std::uint32_t clr;  // colors_important: 2^b for b-bit samples
    int shift;
    const char* letters;
  } cases[] = {
      {8, 0, 0, "L"},    {16, 4096, 4, "L"},   {16, 512, 1, "L"},     {16, 0, 0, "L"},
      {24, 0, 0, "BGR"}, {48, 1024, 2, "BGR"}, {48, 65536, 8, "BGR"}, {16, 256, 0, "L"},
  };
  for (const auto& k : cases) {
    // Five pixels a row: 8- and 24-bit rows are padded to four bytes in the buffer.
    const std::string path = "take.cine,w=5,h=3,first=100,bits=" + std::to_string(k.bits) +
                             ",clr=" + std::to_string(k.clr);
    cine_source c = open(path);
    img::image im;
    ASSERT_TRUE(cine_read_frame(c, 2, im)) << path;
    ASSERT_EQ(std::string(im.channels.data()), k.letters) << path;
    ASSERT_EQ(im.width, 5);
    ASSERT_EQ(im.height, 3);
    EXPECT_EQ(im.bits[0], 8);
    const int wide = k.bits == 16 || k.bits == 48;
    const std::uint32_t limit = k.clr > 256 ? k.clr : wide ? 65536 : 256;
    int wrong = 0;
    for (int p = 0; p < (k.bits >= 24 ? 3 : 1); ++p)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
          // Plane B holds the first stored sample, G the second, R the third.
          const std::uint32_t v = fake_kit::cine_sample(x, y, p, 102, limit);
          const std::uint8_t want = static_cast<std::uint8_t>(v >> k.shift);
          wrong += im.planes[p][static_cast<std::size_t>(y) * 5 + x] != want;
        }
    EXPECT_EQ(wrong, 0) << path;
  }
}

TEST(cine_context, bad_headers_and_failed_reads_leave_the_image_untouched) {
  const char* paths[] = {
      "take.cine,bits=32",  // not a depth the player knows
      "take.cine,h=0",      // a stride from height 0 would divide by 0
      "take.cine,h=-3",     // bottom-up rows only
      "take.cine,w=-5",
      "take.cine,w=100000,h=100000",        // more pixels than an image holds
      "take.cine,w=4,h=4,size=4000000000",  // a buffer no frame needs
      "take.cine,fail=read",
      "take.cine,fail=bmih",
      "take.cine,fail=range",
  };
  img::image im("RGB", 8, 2, 2);
  im.frame_number = 9;
  const img::image before = im;
  for (const char* path : paths) {
    EXPECT_FALSE(cine_read_frame(open(path), 0, im)) << path;
    EXPECT_TRUE(im == before) << path;
  }
  EXPECT_FALSE(cine_read_frame(open("take.cine,count=4"), 4, im));  // past the saved range
  EXPECT_TRUE(im == before);
}

}  // namespace
