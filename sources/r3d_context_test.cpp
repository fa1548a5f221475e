/*
 * Checks how RED clips are opened, given looks, decoded and packed, using a fake kit library in
 * place of a real one. A clip's behaviour is written into its path:
 * "clip.r3d,w=64,h=48,fail_decode=1" sets the size and makes decodes fail. One shared fake_r3d
 * holds the kit and the functions that report what the fake last received, so a test acts through
 * r3d_context and then compares the image or that report. The report and the process buffer pool
 * outlive a single test, so a read-back must directly follow the call it checks.
 */
#include "sources/r3d_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/curves.h"
#include "sources/test_kits/fake_kit_support.h"

namespace {

using vkr::platform::library;

// The fake kit through the production backend, and the fake's own read-back functions.
struct fake_r3d {
  std::shared_ptr<r3d_kit> kit = r3d_kit::from_library(library::open_file(VKR_FAKE_R3D_KIT));
  // The read-backs work only if this handle reaches the same loaded module as the kit above. It is
  // declared before the function pointers because their initialisers use it.
  library self = library::open_file(VKR_FAKE_R3D_KIT);
  void (*last_decode)(r3d_decode_job*, std::int32_t*, std::int32_t*) =
      self.entry<void(r3d_decode_job*, std::int32_t*, std::int32_t*)>("fake_r3d_last_decode");
  std::int32_t (*open_clips)() = self.entry<std::int32_t()>("fake_r3d_open_clips");
  std::int32_t (*last_save)(r3d_look*) = self.entry<std::int32_t(r3d_look*)>("fake_r3d_last_save");

  // code starts at -1 so that a 0 proves create() wrote it. The checks here do not stop the test,
  // so callers still assert the pointer before using it.
  r3d_context::pointer open(const std::string& path) {
    std::int32_t code = -1;
    r3d_context::pointer c = r3d_context::create(kit, path, code);
    EXPECT_TRUE(c) << path << " code " << code;
    EXPECT_EQ(code, 0);
    return c;
  }
  // The job of the most recent decode; its track and frame are dropped.
  r3d_decode_job job() {
    r3d_decode_job j{};
    std::int32_t track, frame;
    last_decode(&j, &track, &frame);
    return j;
  }
};

// Created on first use and kept until exit, so clip counts and recorded calls carry over from one
// test to the next.
fake_r3d& fake() {
  static fake_r3d f;
  return f;
}

// Rows are taken as width * 4 bytes with no padding, the layout that pack_rows writes.
std::uint32_t word(const img::image& im, int x, int y) {
  std::uint32_t w;
  std::memcpy(&w, im.planes[0].data() + (static_cast<std::size_t>(y) * im.width + x) * 4, 4);
  return w;
}

TEST(r3d_context, iso_list_holds_the_ratings_ascending) {
  // The old contents must disappear: appending would give 25 entries instead of 22.
  std::vector<int> v{1, 2, 3};
  r3d_context::iso_list(v);
  ASSERT_EQ(v.size(), 22u);
  EXPECT_EQ(v.front(), 50);
  EXPECT_EQ(v[7], 320);
  EXPECT_EQ(v.back(), 12800);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(r3d_context, without_a_kit_clips_fail_to_open_with_the_load_error) {
  // No kit library is installed here: the process kit is absent.
  std::int32_t code = 0;
  // This overload uses the process kit.
  EXPECT_FALSE(r3d_context::create("clip.r3d", code));
  EXPECT_EQ(code, vkr::platform::library_not_found);
  EXPECT_EQ(code, static_cast<std::int32_t>(0x8007007E));
  // Started at -1 to show that the call writes both numbers even without a kit.
  int major = -1, minor = -1;
  r3d_sdk_version(major, minor);
  EXPECT_EQ(major, 0);
  EXPECT_EQ(minor, 0);

  // A library that loads but is no kit.
  auto not_a_kit = r3d_kit::from_library(library::open_file(VKR_FAKE_CINE));
  EXPECT_FALSE(not_a_kit->present());
  EXPECT_FALSE(r3d_context::create(not_a_kit, "clip.r3d", code));
  EXPECT_EQ(code, static_cast<std::int32_t>(0x8007007F));

  // The kit's refusal comes back negated.
  EXPECT_FALSE(r3d_context::create(fake().kit, "clip.r3d,status=7", code));
  // status=7 in the path makes the fake refuse the open.
  EXPECT_EQ(code, -7);

  // The accessors of an empty context answer nothing.
  const r3d_context::pointer none;
  img::image im;
  EXPECT_EQ(r3d_context::width(none), 0);
  EXPECT_EQ(r3d_context::frame_count(none), 0);
  EXPECT_EQ(r3d_context::hdr_mode(none), 0);
  EXPECT_FALSE(r3d_context::decode_frame(none, 0, 0, false, {}, im));
}

TEST(r3d_context, open_reads_size_rate_metadata_and_closes_with_the_last_pointer) {
  fake_r3d& f = fake();
  int major = 0, minor = 0;
  f.kit->version(major, minor);
  // Major 4 and minor 3, folded into one comparison.
  EXPECT_EQ(major * 10 + minor, 43);

  // Compared relative to this count, so clips held elsewhere in the process do not matter.
  const int before = f.open_clips();
  {
    r3d_context::pointer c = f.open("clip.r3d,w=4096,h=2160,frames=12,rate=23.976");
    ASSERT_TRUE(c);
    r3d_context::pointer copy = c;
    // Dropping the first pointer must not close the clip, because the copy shares it.
    c.reset();
    EXPECT_EQ(r3d_context::width(copy), 4096);
    EXPECT_EQ(r3d_context::height(copy), 2160);
    EXPECT_EQ(r3d_context::frame_count(copy), 12);
    EXPECT_FLOAT_EQ(r3d_context::frame_rate(copy), 23.976f);
    EXPECT_EQ(r3d_context::hdr_mode(copy), 1);
    EXPECT_EQ(f.open_clips(), before + 1);
  }
  // The last pointer went away with the block, and that closed the clip.
  EXPECT_EQ(f.open_clips(), before);
  EXPECT_EQ(r3d_context::hdr_mode(f.open("clip.r3d,hdr=2")), 2);
}

TEST(r3d_context, presets_fill_the_look_from_the_clip) {
  r3d_context::pointer c = fake().open("clip.r3d");
  ASSERT_TRUE(c);
  // The fake's recorded look: 3200.5 K, tint -0.125, ISO 800, exposure 0.375, space 2,
  // curve 3; its sidecar look: 5600 K, tint 2.5, ISO 400, exposure -1.25, space 4, curve 1.
  const struct {
    // Tint and exposure are in hundredths: -0.125 is -12.5 and becomes -13, and 0.375 is 37.5 and
    // becomes 38.
    int preset, kelvin, tint, iso, exposure, space, curve;
  } cases[] = {
      {0, 3201, -13, 800, 38, 2, 3},  // halves round away from zero
      {3, 5600, 250, 400, -125, 4, 1},
      {2, 5000, 0, 320, 0, 0, 9},  // raw: not the record's default 4200 K
      {1, 3201, 0, 320, 0, 8, 9},  // baseline keeps the clip's white balance
      {7, 3201, 0, 320, 0, 8, 9},  // any other preset is baseline
  };
  for (const auto& k : cases) {
    r3d_color_settings s;
    s.preset = k.preset;
    // Set beforehand to show that filling the look leaves the preset and the track as they were.
    s.video_track = 1;
    r3d_context::color_settings(c, s);
    EXPECT_EQ(s.preset, k.preset);
    EXPECT_EQ(s.video_track, 1);
    EXPECT_EQ(s.kelvin, k.kelvin) << k.preset;
    EXPECT_EQ(s.tint, k.tint) << k.preset;
    EXPECT_EQ(s.iso, k.iso) << k.preset;
    EXPECT_EQ(s.exposure, k.exposure) << k.preset;
    EXPECT_EQ(s.color_space, k.space) << k.preset;
    EXPECT_EQ(s.gamma_curve, k.curve) << k.preset;
  }
}

TEST(r3d_context, the_look_reaches_the_kit_for_decodes_and_saves) {
  fake_r3d& f = fake();
  // hdr=2 gives the clip a second track; without it the decodes of track 1 below would fail.
  r3d_context::pointer c = f.open("clip.r3d,hdr=2");
  ASSERT_TRUE(c);
  const struct {
    int preset, base;
  } cases[] = {{0, vkr_r3d_base_recorded},
               {3, vkr_r3d_base_sidecar},
               {1, vkr_r3d_base_default},
               {2, vkr_r3d_base_default}};
  // The same look is sent under every preset, and it differs from the clip's own looks. This shows
  // that the preset changes only the base while the values come from the settings.
  for (const auto& k : cases) {
    r3d_color_settings s;
    s.preset = k.preset;
    s.kelvin = 5600;
    s.tint = -250;
    s.iso = 1600;
    s.exposure = 125;
    s.color_space = 8;
    s.gamma_curve = 11;
    s.video_track = 1;
    img::image im;
    ASSERT_TRUE(r3d_context::decode_frame(c, 2, 3, false, s, im));
    r3d_decode_job j{};
    std::int32_t track = -1, frame = -1;
    f.last_decode(&j, &track, &frame);
    EXPECT_EQ(track, 1);
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(j.base, k.base) << k.preset;
    EXPECT_EQ(j.look.kelvin, 5600.0f);
    EXPECT_FLOAT_EQ(j.look.tint, -2.5f);
    EXPECT_EQ(j.look.iso, 1600);
    EXPECT_FLOAT_EQ(j.look.exposure, 1.25f);
    EXPECT_EQ(j.look.color_space, 8);
    EXPECT_EQ(j.look.gamma_curve, 11);

    r3d_context::save_look(c, s);
    r3d_look saved{};
    // The fake returns the base it was given and fills in the look.
    EXPECT_EQ(f.last_save(&saved), k.base);
    EXPECT_FLOAT_EQ(saved.tint, -2.5f);
    EXPECT_EQ(saved.gamma_curve, 11);
  }
}

TEST(r3d_context, decode_sizes_follow_the_mode_divisor_and_the_halving) {
  fake_r3d& f = fake();
  r3d_context::pointer big = f.open("clip.r3d,w=4096,h=2160");
  ASSERT_TRUE(big);
  img::image im;
  ASSERT_TRUE(r3d_context::decode_frame(big, 0, 5, false, {}, im));
  // 4096 / 16 = 256 and 2160 / 16 = 135.
  EXPECT_EQ(im.width, 256);
  EXPECT_EQ(im.height, 135);
  ASSERT_TRUE(r3d_context::decode_frame(big, 0, 5, true, {}, im));
  EXPECT_EQ(im.width, 128);
  // 135 / 2 is cut to 67, and the centre 67 / 2 to 33.
  EXPECT_EQ(im.height, 67);
  EXPECT_EQ(im.center[0], 64);
  EXPECT_EQ(im.center[1], 33);

  // Every mode on a small clip: the kit sees the mode's word and the job's layout (it
  // refuses a wrong row size, buffer size, pixel type or alignment).
  r3d_context::pointer c = f.open("clip.r3d,w=64,h=48");
  // The expected size is 64 x 48 over the mode's divisor. Modes 1 and 2 share a divisor, so only
  // the mode word tells them apart.
  const struct {
    int mode;
    std::uint32_t word;
    int width, height;
  } cases[] = {{0, 0x44465250u, 64, 48}, {1, 0x44485250u, 32, 24}, {2, 0x44485247u, 32, 24},
               {3, 0x44515247u, 16, 12}, {4, 0x44455247u, 8, 6},   {5, 0x44535247u, 4, 3}};
  for (const auto& k : cases) {
    ASSERT_TRUE(r3d_context::decode_frame(c, 1, k.mode, false, {}, im)) << k.mode;
    EXPECT_EQ(im.width, k.width);
    EXPECT_EQ(im.height, k.height);
    EXPECT_EQ(im.channels[0], 'u');
    // The channel string ends after 'u': a single packed plane.
    EXPECT_EQ(im.channels[1], 0);
    EXPECT_EQ(im.bits[0], 32);
    EXPECT_EQ(f.job().mode, k.word);
    EXPECT_EQ(f.job().pixel_type, r3d_pixel_type_planar16);
  }
}

TEST(r3d_context, gamma_curves_turn_samples_into_log_codes) {
  const auto& linear = r3d_log_table_linear();
  const auto& srgb = r3d_log_table_srgb();
  EXPECT_EQ(linear[0], 95);
  EXPECT_EQ(linear[4095], 685);
  // Full scale is 1.0 both before and after sRGB decoding, so both tables end at the same code.
  EXPECT_EQ(srgb[4095], 685);
  EXPECT_EQ(srgb[2048], img::linear_to_log_code(img::srgb_to_linear(2048 / 4095.0)));

  // Width and height differ, so mixing up a row stride and a plane offset would show.
  r3d_context::pointer c = fake().open("clip.r3d,w=40,h=22");
  ASSERT_TRUE(c);
  enum kind { lin, log, srgb_table };
  const struct {
    int curve;
    kind k;
  } cases[] = {{0, lin}, {9, log},        {3, log},        {4, log},
               {5, log}, {1, srgb_table}, {8, srgb_table}, {11, srgb_table}};
  // Curves 1, 8 and 11 have no case of their own in decode() and must fall to the sRGB table.
  for (const auto& k : cases) {
    for (bool halve : {false, true}) {
      r3d_color_settings s;
      s.gamma_curve = k.curve;
      img::image im;
      ASSERT_TRUE(r3d_context::decode_frame(c, 3, 0, halve, s, im));
      const int step = halve ? 2 : 1;
      ASSERT_EQ(im.width, 40 / step);
      ASSERT_EQ(im.height, 22 / step);
      // Recomputes the code for one sample, independently of the row packing under test.
      const auto code = [&](std::uint16_t v) -> std::uint32_t {
        switch (k.k) {
          case lin:
            return linear[v >> 4];
          case log:
            return v >> 6;
          default:
            return srgb[v >> 4];
        }
      };
      // Mismatches are counted and reported once per image, instead of up to 880 separate
      // failures.
      int wrong = 0;
      for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
          // The shift is 22, 12 and 2 for planes 0, 1 and 2. Halving is point sampling, so output
          // pixel (x, y) must equal source sample (x * step, y * step) with no averaging.
          std::uint32_t want = 0;
          for (int p = 0; p < 3; ++p)
            want |= code(fake_kit::r3d_sample(p, x * step, y * step, 3, 0)) << (22 - 10 * p);
          wrong += word(im, x, y) != want;
        }
      EXPECT_EQ(wrong, 0) << "curve " << k.curve << " halve " << halve;
      // The first pixel holds R 65535, G 0, B 32768.
      const std::uint32_t first = word(im, 0, 0);
      if (k.curve == 9) {
        // 65535 >> 6 is 1023 and 32768 >> 6 is 512.
        EXPECT_EQ(first, 1023u << 22 | 0u << 12 | 512u << 2);
      }
      if (k.curve == 0) {
        // 65535 >> 4 is 4095, the last entry of the linear table.
        EXPECT_EQ(first >> 22, 685u);
      }
    }
  }
}

TEST(r3d_context, frames_carry_metadata_timecodes_and_rate) {
  fake_r3d& f = fake();
  img::image im;
  r3d_context::pointer c = f.open("clip.r3d,rate=23.976");
  ASSERT_TRUE(r3d_context::decode_frame(c, 4, 4, false, {}, im));
  EXPECT_EQ(im.frame_number, 4);
  // 23.976 * 100 + 0.5 is 2398.1, cut to 2398.
  EXPECT_EQ(im.rate_numerator, 2398);
  EXPECT_EQ(im.rate_denominator, 100);
  EXPECT_EQ(im.metadata.at("camera_id"), "A002");  // the later item replaces the earlier
  EXPECT_EQ(im.metadata.at("lens"), "50mm");
  EXPECT_EQ(im.metadata.at("absolute_timecode"), "01:00:00:04");
  EXPECT_EQ(im.metadata.at("edge_timecode"), "02:00:00:04");
  // The clip prefers the absolute timecode: the second is the edge one.
  EXPECT_EQ(im.timecode.to_string(), "01:00:00:04");
  EXPECT_EQ(im.timecode2.to_string(), "02:00:00:04");

  // With the edge timecode preferred the two swap places, while the metadata keys keep their
  // meaning.
  ASSERT_TRUE(r3d_context::decode_frame(f.open("clip.r3d,edge_default=1"), 4, 4, false, {}, im));
  EXPECT_EQ(im.timecode.to_string(), "02:00:00:04");
  EXPECT_EQ(im.timecode2.to_string(), "01:00:00:04");

  // At 48 frames per second the timecode counts two pictures a frame; '.' marks the second.
  r3d_context::pointer fast = f.open("clip.r3d,rate=48,frames=9");
  ASSERT_TRUE(r3d_context::decode_frame(fast, 7, 4, false, {}, im));
  EXPECT_EQ(im.rate_numerator, 4800);
  // Frame 7 is 3 * 2 + 1: timecode frame 3, second picture, hence the '.'.
  EXPECT_EQ(im.metadata.at("absolute_timecode"), "01.00:00:03");
  EXPECT_EQ(im.timecode.subframe_count, 2);
  EXPECT_EQ(im.timecode.subframe, 1);
  EXPECT_EQ(im.timecode.frames(), 3);
  // Frame 6 is 3 * 2 + 0, the first picture of the same timecode frame.
  ASSERT_TRUE(r3d_context::decode_frame(fast, 6, 4, false, {}, im));
  EXPECT_EQ(im.timecode.subframe, 0);
  EXPECT_EQ(im.timecode2.subframe, 0);
}

TEST(r3d_context, failed_decodes_leave_the_image_untouched) {
  fake_r3d& f = fake();
  r3d_context::pointer c = f.open("clip.r3d,w=64,h=48,frames=5");
  r3d_context::pointer broken = f.open("clip.r3d,fail_decode=1");
  // 12 rows give 12 / 16 = 0 at mode 5. At mode 4 they give 12 / 8 = 1, which halving turns into
  // 0.
  r3d_context::pointer tiny = f.open("clip.r3d,w=24,h=12");
  r3d_context::pointer one_track = f.open("clip.r3d");
  // Format, size and frame number are unlike anything a decode here would produce, so even a
  // partial write breaks the comparison with before.
  img::image im("BGR", 8, 3, 2);
  im.frame_number = 77;
  const img::image before = im;
  // A track the plain clip does not have, so the refusal comes from the kit and not from the range
  // checks.
  r3d_color_settings second_track;
  second_track.video_track = 1;
  const struct {
    r3d_context::pointer* clip;
    int frame, mode;
    bool halve;
    r3d_color_settings settings;
    const char* what;
  } cases[] = {
      {&c, -1, 0, false, {}, "frame -1"},
      {&c, 5, 0, false, {}, "frame count"},
      {&c, 0, 6, false, {}, "mode 6"},
      {&c, 0, -1, false, {}, "mode -1"},
      {&broken, 0, 0, false, {}, "kit failure"},
      {&tiny, 0, 5, false, {}, "empty at sixteenth"},
      {&tiny, 0, 4, true, {}, "empty after halving"},
      {&one_track, 0, 0, false, second_track, "no second track"},
  };
  for (const auto& k : cases) {
    EXPECT_FALSE(r3d_context::decode_frame(*k.clip, k.frame, k.mode, k.halve, k.settings, im))
        << k.what;
    EXPECT_TRUE(im == before) << k.what;
  }
}

TEST(r3d_decode_buffer_pool, buffers_are_aligned_reused_and_grown) {
  // A pool of its own keeps the idle counts free of buffers left by other tests' decodes.
  r3d_decode_buffer_pool pool;
  r3d_decode_buffer_pool::buffer a = pool.take(100);
  EXPECT_GE(a.size(), 100u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 16, 0u);
  std::uint8_t* first = a.data();
  pool.give_back(std::move(a));
  EXPECT_EQ(pool.idle_count(), 1u);

  r3d_decode_buffer_pool::buffer b = pool.take(60);  // fits: the same bytes
  EXPECT_EQ(b.data(), first);
  EXPECT_EQ(pool.idle_count(), 0u);
  r3d_decode_buffer_pool::buffer c = pool.take(10);  // none idle: a new one
  // b still holds the first bytes, so a buffer at the same address would mean two owners.
  EXPECT_NE(c.data(), first);
  pool.give_back(std::move(b));
  // The order matters: b's buffer is now at the front and is the one that take(5000) grows, while
  // c's small one stays idle.
  pool.give_back(std::move(c));

  r3d_decode_buffer_pool::buffer d = pool.take(5000);  // the front one grows
  EXPECT_GE(d.size(), 5000u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.data()) % 16, 0u);
  EXPECT_EQ(pool.idle_count(), 1u);
  pool.give_back(std::move(d));
  EXPECT_EQ(pool.idle_count(), 2u);
}

TEST(r3d_context, threads_decode_one_clip_at_once_through_a_few_buffers) {
  r3d_context::pointer c = fake().open("clip.r3d,w=96,h=64,frames=8");
  ASSERT_TRUE(c);
  constexpr int threads = 4, rounds = 6;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      r3d_context::pointer mine = c;  // each holds its own copy, as preload workers do
      r3d_color_settings s;
      img::image im;
      for (int i = 0; i < rounds; ++i) {
        // Thread 3 decodes frames 3, 4, 5, 6, 7 and 0. The threads' ranges overlap, so the same
        // frame is also requested by several of them.
        const int n = (t + i) % 8;
        // A failed decode stops the condition before word() can read an image without pixels. The
        // red check compares the top ten bits directly, which holds only while the default
        // settings select a log curve.
        if (!r3d_context::decode_frame(mine, n, 2, false, s, im) || im.frame_number != n ||
            word(im, 1, 1) >> 22 != fake_kit::r3d_sample(0, 1, 1, n, 0) >> 6u)
          ++wrong;
      }
    });
  // Joined before the counts are read, so no buffer is still out with a worker.
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong, 0);
  // Every buffer came back, and a playing clip needs no more of them than decodes at once.
  const std::size_t idle = r3d_decode_buffer_pool::process().idle_count();
  EXPECT_GE(idle, 1u);
  // take() makes a new buffer only when none is idle, so the total cannot exceed the largest
  // number of decodes running at once.
  EXPECT_LE(idle, static_cast<std::size_t>(threads));
  img::image im;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r3d_context::decode_frame(c, i, 2, false, {}, im));
  // Decodes one after another take and return a single buffer, so the count must not grow.
  EXPECT_EQ(r3d_decode_buffer_pool::process().idle_count(), idle);
}

}  // namespace
