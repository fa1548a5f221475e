/*
 * Drives the RTV library wrapper in three states: nothing installed, a library that lacks an entry
 * point, and a complete fake. In the first two, calls must answer 0 or false; in the third,
 * arguments and answers must pass through unchanged. The fake takes its answers from the file
 * name, so "clip.rtv,frames=7" has 7 frames.
 */
#include "sources/rtv_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vkr::platform::library;

TEST(rtv_context, without_the_library_every_operation_fails) {
  // No RTV library is installed here.
  EXPECT_FALSE(rtv_library_present());
  EXPECT_EQ(ReadRTVNumberOfFrames("clip.rtv"), 0);
  // One variable serves several outputs, since only the refusal is checked.
  std::uint8_t b = 0;
  std::int32_t w = 0, h = 0;
  double rate = 0;
  std::int64_t q = 0;
  EXPECT_FALSE(GetRTVProperties("clip.rtv", &b, &w, &h, &rate, &b, &b, &b, &q));
  EXPECT_FALSE(ReadRTVFile("clip.rtv", 0, &b, nullptr, nullptr, nullptr, 0, false));
}

TEST(rtv_context, a_library_missing_one_entry_point_is_not_present) {
  const rtv_library partial(library::open_file(VKR_FAKE_RTV_PARTIAL));
  EXPECT_FALSE(partial.present());
  // Its frame-count entry point exists, yet no call reaches the library.
  EXPECT_EQ(partial.ReadRTVNumberOfFrames("clip.rtv,frames=7"), 0);
  std::uint8_t byte = 0;
  EXPECT_FALSE(partial.ReadRTVFile("clip.rtv", 0, &byte, nullptr, nullptr, nullptr, 0, false));
  EXPECT_EQ(byte, 0);
}

TEST(rtv_context, calls_pass_their_arguments_and_answers_through) {
  const rtv_library lib(library::open_file(VKR_FAKE_RTV));
  ASSERT_TRUE(lib.present());
  EXPECT_EQ(lib.ReadRTVNumberOfFrames("clip.rtv,frames=7"), 7);

  // The 9s differ from the requested 1 and 0, so the checks below prove that the call wrote both.
  std::uint8_t r1 = 0, fields = 9, alpha = 9, r2 = 0;
  std::int32_t w = 0, h = 0;
  double rate = 0;
  std::int64_t r3 = 0;
  ASSERT_TRUE(lib.GetRTVProperties("clip.rtv,w=720,h=243,rate=59.94,fields=1,alpha=0", &r1, &w, &h,
                                   &rate, &fields, &alpha, &r2, &r3));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 243);
  EXPECT_DOUBLE_EQ(rate, 59.94);
  EXPECT_EQ(fields, 1);
  EXPECT_EQ(alpha, 0);
  EXPECT_FALSE(lib.GetRTVProperties("noprops.rtv", &r1, &w, &h, &rate, &fields, &alpha, &r2, &r3));

  auto* last_read = library::open_file(VKR_FAKE_RTV)
                        .entry<std::int32_t(std::int64_t*, bool*)>("fake_rtv_last_read");
  std::vector<std::uint8_t> even(512), odd(512), alpha1(512);
  ASSERT_TRUE(lib.ReadRTVFile("clip.rtv,frames=7", 5, even.data(), odd.data(), alpha1.data(),
                              nullptr, 0, false));
  // Both start as the opposite of what was passed, so stale values cannot pass.
  std::int64_t zero = -1;
  bool flag = true;
  EXPECT_EQ(last_read(&zero, &flag), 0b0111);  // the null alpha pointer arrived as null
  EXPECT_EQ(zero, 0);
  EXPECT_FALSE(flag);
  EXPECT_EQ(even[0], 5);
  EXPECT_EQ(odd[0], 5);
  EXPECT_EQ(alpha1[0], 5);
  // Index 5 of the 7-frame clip was read; index 7 lies past its end.
  EXPECT_FALSE(
      lib.ReadRTVFile("clip.rtv,frames=7", 7, even.data(), nullptr, nullptr, nullptr, 0, false));
}

}  // namespace
