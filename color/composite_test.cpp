// The compositing engine against a plain per-pixel model of its formulas: every blend kind,
// alpha type, depth mode and a range of opacities, placements that cut the source on each
// side, clip rectangles, span lists good and malformed, and serial against parallel rows.
#include "color/composite.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "color/byte_arith_model.h"
#include "color/placement.h"

namespace img {
namespace {

using u8 = std::uint8_t;
using i64 = std::int64_t;

using arith = test::byte_arith;

struct pixel_case {
  int blend, alpha;  // alpha after the rules for a source without alpha; 4 = grey over
  bool reduced;
  int k;
};

// New destination colour component from source s, source alpha a, destination d.
int model_colour(const pixel_case& c, arith m, int s, int a, int d) {
  const int k = c.k;
  switch (c.blend) {
    case 0:
      switch (c.alpha) {
        case 0:
          return c.reduced ? m.lerp(d, s, k) : s;
        case 1:
          return c.reduced ? m.lerp(d, s, m.mul(k, a)) : m.lerp(d, s, a);
        case 2:
          return c.reduced ? m.sat(m.mul(k, s) + m.mul(d, 255 - m.mul(k, a)))
                           : m.sat(s + m.mul(d, 255 - a));
        case 3:
          return c.reduced ? m.sat(m.mul(k, std::min(s, a)) + m.mul(d, 255 - m.mul(k, a)))
                           : m.sat(std::min(s, a) + m.mul(d, 255 - a));
        case 4:
          return m.sat(s + m.mul(d, 255 - s));
      }
      break;
    case 1:
      switch (c.alpha) {
        case 0:
        case 2:
          return c.reduced ? m.sat(m.mul(k, s) + d) : m.sat(s + d);
        case 1:
          return c.reduced ? m.sat(d + m.mul(k, m.mul(s, a))) : m.sat(d + m.mul(s, a));
        case 3:
          return c.reduced ? m.sat(d + m.mul(k, std::min(s, a))) : m.sat(d + std::min(s, a));
      }
      break;
    case 2:
      switch (c.alpha) {
        case 0:
          return c.reduced ? m.mul(d, m.sat(m.mul(k, s) + 255 - k)) : m.mul(s, d);
        case 1: {
          const int w = c.reduced ? m.mul(k, a) : a;
          return m.mul(d, m.sat(m.mul(w, s) + 255 - w));
        }
        case 2:
        case 3:
          return c.reduced ? m.mul(d, m.sat(m.mul(k, s) + 255 - m.mul(k, a)))
                           : m.mul(d, m.sat(s + 255 - a));
      }
      break;
    case 3:
      switch (c.alpha) {
        case 0:
        case 2:
          return c.reduced ? m.over(m.mul(k, s), d) : 255 - m.mul(255 - s, 255 - d);
        case 1:
          return m.over(c.reduced ? m.mul(k, m.mul(s, a)) : m.mul(s, a), d);
        case 3:
          return m.over(c.reduced ? m.mul(k, std::min(s, a)) : std::min(s, a), d);
      }
      break;
    case 4:
      switch (c.alpha) {
        case 0:
        case 2:
          return std::abs((c.reduced ? m.mul(k, s) : s) - d);
        case 1:
          return std::abs((c.reduced ? m.mul(k, m.mul(a, s)) : m.mul(a, s)) - d);
        case 3:
          return std::abs((c.reduced ? m.mul(k, std::min(s, a)) : std::min(s, a)) - d);
      }
      break;
  }
  ADD_FAILURE() << "no formula";
  return d;
}

// New destination alpha of the normal blend (the other kinds leave it).
int model_alpha(const pixel_case& c, arith m, int g, int a, int A) {
  if (c.alpha == 4) return m.sat(g + m.mul(A, 255 - g));
  if (c.alpha == 0) return c.reduced ? m.sat(c.k + m.mul(255 - c.k, A)) : 255;
  if (c.reduced) {
    const int w = m.mul(c.k, a);
    return m.sat(w + m.mul(A, 255 - w));
  }
  return m.sat(a + m.mul(A, 255 - a));
}

struct call {
  math::point2<int> position;
  std::optional<math::rect> clip;
  int alpha, blend, depth, opacity;
};

// The whole call, one destination pixel at a time.
image model_composite(const image& dst0, const image& src, const call& c) {
  image dst = dst0;
  const bool src_colour = src.channels[1] != 0, src_alpha = src.channels[3] != 0;
  const bool dst_colour = dst.channels[1] != 0, dst_alpha = dst.channels[3] != 0;
  const bool reduced = c.opacity < 100;
  pixel_case pc{c.blend, c.alpha, reduced, reduced ? std::max(c.opacity, 0) * 256 / 100 : 0};
  const bool colour_pass = c.blend >= 0 && c.blend <= 4 && c.alpha >= 0 && c.alpha <= 3;
  if (!src_alpha) {
    if (c.blend == 0 && !reduced && (c.alpha == 1 || c.alpha == 2) && !src_colour && dst_colour)
      pc.alpha = 4;
    else
      pc.alpha = 0;
  }
  const bool depth_pass =
      (c.depth == 1 || c.depth == 2) && src.channels[4] != 0 && dst.channels[4] != 0;

  i64 left = 0, top = 0, right = dst.width, bottom = dst.height;
  if (c.clip) {
    left = std::max<i64>(c.clip->x0, 0);
    top = std::max<i64>(c.clip->y0, 0);
    right = std::min<i64>(c.clip->x1, dst.width);
    bottom = std::min<i64>(c.clip->y1, dst.height);
  }
  const i64 ox = i64{c.position.x} - src.center[0], oy = i64{c.position.y} - src.center[1];
  const bool spans = !src.spans[3].empty() && src.spans[3].size() == size_t(src.height);
  for (i64 y = std::max<i64>(top, 0); y < bottom; ++y) {
    const i64 sy = y - oy;
    if (sy < 0 || sy >= src.height) continue;
    i64 first = 0, end = src.width;
    if (spans) {
      first = std::max<i64>(src.spans[3][sy].first, 0);
      end = std::min<i64>(src.spans[3][sy].second, src.width);
    }
    // The run of this row: where groups of eight start and the tail begins.
    const i64 x0 = std::max(left, ox + first), x1 = std::min(right, ox + end);
    for (i64 x = x0; x < x1; ++x) {
      const i64 si = sy * src.width + (x - ox), di = y * dst.width + x;
      const arith m{x - x0 < (x1 - x0) / 8 * 8};
      const int a = src_alpha ? src.planes[3][si] : 0;
      if (colour_pass) {
        for (int p = 0; p < (dst_colour ? 3 : 1); ++p) {
          const int s = src.planes[src_colour ? p : 0][si];
          u8& d = dst.planes[p][di];
          d = static_cast<u8>(model_colour(pc, m, s, a, d));
        }
        if (c.blend == 0 && dst_colour && dst_alpha) {
          u8& A = dst.planes[3][di];
          A = static_cast<u8>(model_alpha(pc, m, src.planes[0][si], a, A));
        }
      }
      if (depth_pass) {
        u8& z = dst.planes[4][di];
        z = c.depth == 1 ? src.planes[4][si] : std::max(z, src.planes[4][si]);
      }
    }
  }
  return dst;
}

// Random bytes with many 0 and 255, where the formulas have their edges.
void randomise(image& im, std::mt19937& rng) {
  std::uniform_int_distribution<int> v(-60, 315);
  for (auto& plane : im.planes)
    for (auto& b : plane) b = static_cast<u8>(std::clamp(v(rng), 0, 255));
}

image random_image(const std::string& letters, int w, int h, std::mt19937& rng) {
  image im(letters, 8, w, h);
  randomise(im, rng);
  return im;
}

void run(image& dst, const image& src, const call& c) {
  composite(dst, src, c.position, static_cast<alpha_type>(c.alpha),
            static_cast<blend_type>(c.blend), static_cast<depth_blend_type>(c.depth), c.opacity,
            c.clip);
}

// Planes and their bytes only, so that a failure names the combination.
void expect_same(const image& got, const image& want, const call& c, const std::string& what) {
  for (int p = 0; p < 8; ++p) {
    if (got.planes[p] == want.planes[p]) continue;
    size_t i = 0;
    while (got.planes[p][i] == want.planes[p][i]) ++i;
    ADD_FAILURE() << what << " blend " << c.blend << " alpha " << c.alpha << " depth " << c.depth
                  << " opacity " << c.opacity << " at (" << c.position.x << "," << c.position.y
                  << "): plane " << p << " pixel " << i << " is " << int(got.planes[p][i])
                  << ", model " << int(want.planes[p][i]);
    return;
  }
}

struct placement {
  math::point2<int> position;
  std::optional<math::rect> clip;
};

// A 23 x 13 source with its centre at (11, 6) over a 40 x 30 destination: cut on each side,
// inside, clipped, clipped past the destination, outside, and an empty clip.
const placement placements[] = {
    {{11, 6}, {}},                             // top-left corner
    {{3, 15}, {}},                             // cut on the left
    {{35, 12}, {}},                            // cut on the right
    {{20, 2}, {}},                             // cut at the top
    {{18, 27}, {}},                            // cut at the bottom
    {{20, 15}, math::rect{13, 10, 27, 19}},    // clip inside the source
    {{-2, 31}, math::rect{-5, -5, 100, 100}},  // clip past the destination, cut corner
    {{25, 14}, math::rect{24, 0, 40, 30}},     // clip cuts the left of the source
    {{60, 14}, {}},                            // outside on the right
    {{20, 15}, math::rect{30, 10, 20, 19}},    // empty clip
};

const std::string source_kinds[] = {"BGRAZ", "BGRA", "BGR", "L"};
const std::string destination_kinds[] = {"BGRAZ", "BGR", "L"};
const int opacities[] = {100, 0, 1, 50, 99, -7, 250};

// Spans of every shape: empty rows, reversed, before the first column, past the width.
void random_spans(image& src, std::mt19937& rng) {
  std::uniform_int_distribution<int> col(-4, src.width + 4);
  src.spans[3].resize(src.height);
  for (auto& s : src.spans[3]) s = {col(rng), col(rng)};
  src.spans[3][0] = {0, 0};
  src.spans[3][1] = {0, src.width};
}

TEST(composite, matches_the_model_for_every_combination) {
  std::mt19937 rng(7);
  int calls = 0;
  for (const auto& sk : source_kinds)
    for (const auto& dk : destination_kinds)
      for (int blend = 0; blend <= 5; ++blend)
        for (int alpha = 0; alpha <= 4; ++alpha)
          for (int depth = 0; depth <= 3; ++depth)
            for (int opacity : opacities) {
              image src = random_image(sk, 23, 13, rng);
              src.center = {11, 6};
              if (sk.size() > 3 && calls % 3 == 0) random_spans(src, rng);
              const image dst0 = random_image(dk, 40, 30, rng);
              // Two placements per combination, in turn, so every placement meets every
              // blend kind and alpha type.
              for (int j = 0; j < 2; ++j) {
                const placement& pl = placements[(calls + j * 5) % std::size(placements)];
                const call c{pl.position, pl.clip, alpha, blend, depth, opacity};
                image dst = dst0;
                run(dst, src, c);
                expect_same(dst, model_composite(dst0, src, c), c, sk + " onto " + dk);
              }
              ++calls;
            }
}

TEST(composite, parallel_rows_equal_serial_rows_and_the_model) {
  struct job {
    image src, dst0, serial, parallel;
    call c;
  };
  std::mt19937 rng(11);
  std::vector<job> jobs;
  // 64 x 64 and 63 x 65 are the areas on either side of the parallel threshold.
  const int sizes[][2] = {{150, 60}, {64, 64}, {63, 65}};
  for (const auto& size : sizes)
    for (int blend = 0; blend <= 4; ++blend)
      for (int alpha = 0; alpha <= 3; ++alpha) {
        if (size[0] != 150 && alpha != 1) continue;
        job j{random_image("BGRAZ", size[0], size[1], rng),
              random_image("BGRAZ", 170, 90, rng),
              {},
              {},
              call{{7, 3}, {}, alpha, blend, 2, (blend + alpha) % 2 ? 100 : 50}};
        j.serial = j.parallel = j.dst0;
        jobs.push_back(std::move(j));
      }
  // The thread count changes twice only: a team that is rebuilt for every call is slow on a
  // loaded machine.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  for (job& j : jobs) run(j.serial, j.src, j.c);
  omp_set_num_threads(3);
  for (job& j : jobs) run(j.parallel, j.src, j.c);
  omp_set_num_threads(threads);
  for (const job& j : jobs) {
    expect_same(j.parallel, j.serial, j.c, "parallel against serial");
    expect_same(j.parallel, model_composite(j.dst0, j.src, j.c), j.c, "parallel against model");
  }
}

TEST(composite, a_call_inside_a_parallel_loop_blends_its_band) {
  // The viewer composes bands of rows on several workers with disjoint clip rectangles.
  std::mt19937 rng(3);
  const image src = random_image("BGRA", 120, 80, rng);
  const image dst0 = random_image("BGRA", 120, 80, rng);
  image dst = dst0;
#pragma omp parallel for schedule(static) num_threads(4)
  for (int band = 0; band < 8; ++band)
    composite(dst, src, {0, 0}, alpha_type::normal, blend_type::normal, depth_blend_type::ignore,
              75, math::rect{0, band * 10, 120, band * 10 + 10});
  const call c{{0, 0}, {}, 1, 0, 0, 75};
  expect_same(dst, model_composite(dst0, src, c), c, "bands");
}

TEST(composite, span_lists_limit_every_operation_to_their_columns) {
  // Add with alpha type ignore would change every pixel; with spans only their columns change,
  // and a span is cut to the clip.
  std::mt19937 rng(8);
  image src = random_image("BGRA", 20, 3, rng);
  for (auto& b : src.planes[0]) b = 9;
  src.spans[3] = {{0, 0}, {4, 15}, {12, 3}};
  const image dst0 = random_image("BGRA", 20, 3, rng);
  image dst = dst0;
  composite(dst, src, {0, 0}, alpha_type::ignore, blend_type::add, depth_blend_type::ignore, 100,
            math::rect{0, 0, 10, 3});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) {
      const int i = y * 20 + x;
      const bool inside = y == 1 && x >= 4 && x < 10;
      EXPECT_EQ(dst.planes[0][i], inside ? std::min(255, dst0.planes[0][i] + 9) : dst0.planes[0][i])
          << x << "," << y;
    }
  EXPECT_EQ(dst.planes[3], dst0.planes[3]);
}

TEST(composite, malformed_span_lists_and_planes_stay_inside_the_images) {
  std::mt19937 rng(5);
  image src = random_image("BGRA", 23, 13, rng);
  const image dst0 = random_image("BGRA", 40, 30, rng);
  const call c{{12, 8}, {}, 0, 1, 0, 100};

  // Too few pairs or too many: the list is ignored and the whole source blends.
  for (size_t pairs : {size_t{1}, size_t{12}, size_t{14}}) {
    src.spans[3].assign(pairs, {2, 5});
    image dst = dst0;
    run(dst, src, c);
    image whole = dst0;
    image plain = src;
    plain.spans[3].clear();
    run(whole, plain, c);
    EXPECT_EQ(dst.planes, whole.planes) << pairs << " pairs";
  }

  // Pairs far outside the source's columns are cut to them.
  src.spans[3].assign(13, {INT_MIN, INT_MAX});
  src.spans[3][4] = {INT_MAX, INT_MIN};
  src.spans[3][5] = {30, 40};
  src.spans[3][6] = {-40, -30};
  image dst = dst0;
  run(dst, src, c);
  expect_same(dst, model_composite(dst0, src, c), c, "extreme spans");

  // Planes shorter than width x height: nothing is read or written.
  for (int p : {0, 2, 3}) {
    image bad = src;
    bad.spans[3].clear();
    bad.planes[p].resize(bad.planes[p].size() - 1);
    image d1 = dst0;
    run(d1, bad, c);
    EXPECT_EQ(d1.planes, dst0.planes) << "short source plane " << p;
    image d2 = dst0;
    d2.planes[p].resize(d2.planes[p].size() - 1);
    const image d2_before = d2;
    run(d2, src, c);
    EXPECT_EQ(d2.planes, d2_before.planes) << "short destination plane " << p;
  }

  // A short depth plane skips the depth pass only.
  image zsrc = random_image("BGRAZ", 23, 13, rng), zdst = random_image("BGRAZ", 40, 30, rng);
  zsrc.planes[4].resize(10);
  const image zdst0 = zdst;
  composite(zdst, zsrc, {0, 0}, alpha_type::ignore, blend_type::add, depth_blend_type::replace,
            100);
  EXPECT_EQ(zdst.planes[4], zdst0.planes[4]);
  EXPECT_NE(zdst.planes[0], zdst0.planes[0]);
}

TEST(composite, extreme_positions_and_sizes_change_nothing_or_clip) {
  std::mt19937 rng(9);
  image src = random_image("BGRA", 23, 13, rng);
  const image dst0 = random_image("BGRA", 40, 30, rng);
  src.center = {INT_MIN, INT_MAX};
  for (math::point2<int> p : {math::point2<int>{INT_MAX, INT_MIN},
                              {INT_MIN, INT_MAX},
                              {INT_MAX, INT_MAX},
                              {INT_MIN, INT_MIN}}) {
    const call c{p, math::rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1, 0, 1, 100};
    image dst = dst0;
    run(dst, src, c);
    expect_same(dst, model_composite(dst0, src, c), c, "extreme position");
  }
  // Empty and negative sizes.
  image empty;
  image dst = dst0;
  composite(dst, empty, {5, 5}, alpha_type::ignore, blend_type::normal, depth_blend_type::replace,
            100);
  image negative = random_image("BGRA", 23, 13, rng);
  negative.width = -23;
  composite(dst, negative, {5, 5}, alpha_type::ignore, blend_type::normal,
            depth_blend_type::replace, 100);
  EXPECT_EQ(dst.planes, dst0.planes);
}

TEST(composite, draw_image_is_normal_premultiplied_at_full_opacity) {
  std::mt19937 rng(13);
  for (const std::string sk : {"BGRA", "BGR", "L"})
    for (const std::string dk : {"BGRA", "BGR", "L"}) {
      image sprite = random_image(sk, 23, 13, rng);
      sprite.center = {11, 6};
      if (sk == "BGRA") random_spans(sprite, rng);
      const image dst0 = random_image(dk, 40, 30, rng);
      for (const placement& pl : placements) {
        image drawn = dst0, composed = dst0;
        ui::draw_image(drawn, sprite, pl.position, pl.clip);
        composite(composed, sprite, pl.position, alpha_type::pm, blend_type::normal,
                  depth_blend_type::ignore, 100, pl.clip);
        EXPECT_EQ(drawn.planes, composed.planes) << sk << " onto " << dk;
      }
    }
}

// Where the rows of a placement run: a picture that covers at most 4,095 pixels of the
// destination stays on the calling thread and enters no parallel region (not even one of a
// single thread, which still costs the runtime a team), from 4,096 pixels they go to the team.
TEST(placement, pictures_of_at_most_4095_pixels_run_on_the_calling_thread) {
  struct row {
    int width, height;
    std::optional<math::rect> clip;
    bool spans;
    bool in_team;
  } rows[] = {
      {1, 1, {}, false, false},
      {64, 63, {}, false, false},
      {4095, 1, {}, false, false},
      {1, 4095, {}, false, false},
      {64, 64, {}, false, true},
      {300, 200, {}, false, true},
      {300, 200, math::rect{0, 0, 45, 91}, false, false},  // 4,095 of its pixels inside
      {300, 200, math::rect{0, 0, 64, 64}, false, true},
      {300, 200, {}, true, false},  // a sprite's span rows
  };
  const std::thread::id caller = std::this_thread::get_id();
  for (const row& r : rows) {
    image dst("BGRA", 8, std::max(r.width, 64), std::max(r.height, 64));
    image src("BGRA", 8, r.width, r.height);
    src.center = {0, 0};
    if (r.spans) src.spans[3].assign(std::size_t(r.height), {0, r.width});
    std::mutex m;
    int calls = 0, outside = 0, elsewhere = 0;
    detail::for_each_run(dst, src, {0, 0}, r.clip, 3, [&](i64, i64, i64) {
      const std::lock_guard<std::mutex> lock(m);
      ++calls;
      outside += omp_get_level() == 0;
      elsewhere += std::this_thread::get_id() != caller;
    });
    const std::string what = std::to_string(r.width) + "x" + std::to_string(r.height);
    EXPECT_GT(calls, 0) << what;
    if (r.in_team) {
      EXPECT_EQ(outside, 0) << what;
    } else {
      EXPECT_EQ(outside, calls) << what << ": inside a parallel region";
      EXPECT_EQ(elsewhere, 0) << what << ": on another thread";
    }
  }
}

}  // namespace
}  // namespace img
