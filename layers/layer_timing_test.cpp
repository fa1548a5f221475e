// A layer's timing: length, in and out points, loops, the frame shown, fades, the kind
// groups and the movie reader's time of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/wave_context.h"
#include "layers/track_info.h"

namespace {

track_info timed(std::int32_t n, double scale, std::int32_t start, double in, double out,
                 std::int32_t kind = track_info::st_sequence) {
  track_info l;
  l.kind = kind;
  l.source_frame_count = n;
  l.length_scale = scale;
  l.start_frame = start;
  l.in_fraction = in;
  l.out_fraction = out;
  return l;
}

TEST(LayerTiming, DerivedQuantities) {
  const struct {
    std::int32_t n;
    double scale;
    std::int32_t start;
    double in, out;
    std::int32_t length, in_point, out_point, in_frame, out_frame, loops, loop_end;
  } cases[] = {
      // The worked example: a layer that plays two and a half passes.
      {100, 1, 10, 0.1, 2.5, 100, 10, 250, 20, 260, 3, 310},
      // No frames, or a scale that rounds to nothing: one frame long.
      {0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1},
      {10, 0.04, 5, 0, 1, 1, 0, 1, 5, 6, 1, 6},
      // R(9.99) = 10 is above L - 1; the out point follows the in point.
      {10, 1, 0, 0.999, 1, 10, 9, 10, 9, 10, 1, 10},
      // An out point before the in point shows exactly one frame.
      {10, 1, 0, 0.5, 0.2, 10, 5, 6, 5, 6, 1, 10},
      // A negative in fraction is raised to 0; a half frame rounds away from zero.
      {10, 1, -3, -0.5, 0.25, 10, 0, 3, -3, 0, 1, 7},
      {100, 2, 0, 0, 1, 200, 0, 200, 0, 200, 1, 200},
      // Stored values no layer can hold still give bounded answers.
      {std::numeric_limits<std::int32_t>::max(), 1e300, std::numeric_limits<std::int32_t>::max(), 0,
       1, std::numeric_limits<std::int32_t>::max(), 0, std::numeric_limits<std::int32_t>::max(),
       std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(), 1,
       std::numeric_limits<std::int32_t>::max()},
      {10, std::nan(""), 0, std::nan(""), 1, 1, 0, 1, 0, 1, 1, 1},
  };
  for (const auto& c : cases) {
    const track_info l = timed(c.n, c.scale, c.start, c.in, c.out);
    SCOPED_TRACE(testing::Message()
                 << "n " << c.n << " scale " << c.scale << " in " << c.in << " out " << c.out);
    EXPECT_EQ(l.length(), c.length);
    EXPECT_EQ(l.in_point(), c.in_point);
    EXPECT_EQ(l.out_point(), c.out_point);
    EXPECT_EQ(l.in_frame(), c.in_frame);
    EXPECT_EQ(l.out_frame(), c.out_frame);
    EXPECT_EQ(l.loop_count(), c.loops);
    EXPECT_EQ(l.loop_end(), c.loop_end);
  }
}

TEST(LayerTiming, SourceFrameAtATime) {
  const track_info l = timed(100, 1, 10, 0.1, 2.5);
  const struct {
    double t, frame;
  } cases[] = {
      {19.999, -1}, {20, 10},  {140.5, 30.5}, {259.5, 49.5},
      {15, -1},     {260, -1}, {110, 0},      {209.25, 99.25},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(l.source_frame_at(c.t), c.frame) << "t " << c.t;
    EXPECT_EQ(l.source_index_at(c.t), static_cast<std::int32_t>(c.frame)) << "t " << c.t;
  }
  // A stretched layer keeps the fraction: 100 frames over 200 show 25.25 at 50.5.
  EXPECT_DOUBLE_EQ(timed(100, 2, 0, 0, 1).source_frame_at(50.5), 25.25);
  EXPECT_DOUBLE_EQ(timed(100, 1, 0, 0, 1).source_frame_at(std::nan("")), -1);

  // A still shows its one picture at every time inside the layer.
  const track_info still = timed(1, 50, 0, 0.2, 1, track_info::st_image);
  EXPECT_EQ(still.source_frame_at(9.9), -1);
  EXPECT_EQ(still.source_frame_at(10), 0);
  EXPECT_EQ(still.source_frame_at(49.9), 0);
  EXPECT_EQ(still.source_frame_at(50), -1);
}

TEST(LayerTiming, InAndOutSetters) {
  track_info l = timed(10, 1, 100, 0, 1);
  EXPECT_EQ(l.set_out_point(25), 25);
  EXPECT_DOUBLE_EQ(l.out_fraction, 2.5);
  EXPECT_EQ(l.loop_count(), 3);
  EXPECT_EQ(l.loop_end(), 130);
  l.reset_out_point();  // (25 + 5) div 10
  EXPECT_DOUBLE_EQ(l.out_fraction, 3.0);
  l.set_out_point(24);
  l.reset_out_point();
  EXPECT_DOUBLE_EQ(l.out_fraction, 2.0);
  l.set_out_point(7);
  l.reset_out_point();  // inside the layer: its end
  EXPECT_DOUBLE_EQ(l.out_fraction, 1.0);

  // The in point is snapped to a whole frame within the layer; the out point follows.
  EXPECT_EQ(l.set_in_point(12), 10);
  EXPECT_EQ(l.in_point(), 9);
  EXPECT_DOUBLE_EQ(l.in_fraction, 0.9);
  EXPECT_DOUBLE_EQ(l.out_fraction, 1.0);
  EXPECT_EQ(l.set_in_out(3, 2), 4);
  EXPECT_DOUBLE_EQ(l.in_fraction, 0.3);
  EXPECT_DOUBLE_EQ(l.out_fraction, 0.4);
  EXPECT_EQ(l.set_in_frame(102), 4);
  EXPECT_EQ(l.in_frame(), 102);
  EXPECT_EQ(l.set_out_frame(108), 8);
  EXPECT_EQ(l.out_frame(), 108);
  l.reset_in_point();
  EXPECT_EQ(l.in_fraction, 0.0);

  // Scaling keeps the fractions: in and out points scale with the length.
  l.set_length_scale(2);
  EXPECT_EQ(l.length(), 20);
  EXPECT_EQ(l.out_point(), 16);
  l.set_length_scale(0.001);
  EXPECT_DOUBLE_EQ(l.length_scale, 0.1);
  track_info empty;
  empty.set_length_scale(0);
  EXPECT_DOUBLE_EQ(empty.length_scale, 0.001);
  empty.set_length_scale(std::nan(""));
  EXPECT_DOUBLE_EQ(empty.length_scale, 0.001);
}

TEST(LayerTiming, FadeRamps) {
  const struct {
    std::int32_t fade_in, fade_out, value;
    double t;
    std::int32_t expected;
  } cases[] = {
      // Four frames in on 100: 20, 40, 60, 80, then 100.
      {4, 0, 100, 10, 20},
      {4, 0, 100, 11, 40},
      {4, 0, 100, 12, 60},
      {4, 0, 100, 13, 80},
      {4, 0, 100, 14, 100},
      // The last frame before the end gets v / (G + 1).
      {0, 4, 100, 29, 20},
      {0, 4, 100, 26, 80},
      {0, 4, 100, 25, 100},
      // Fractional times, and ramps longer than the layer: the smaller wins.
      {4, 0, 100, 10.5, 30},
      {30, 30, 100, 15, 19},
      {30, 30, 100, 24, 19},
      // Outside the layer: 0, whatever the fades.
      {0, 0, 100, 9.99, 0},
      {0, 0, 100, 30, 0},
      {0, 0, 77, 20, 77},
      // Stored negative fades are no ramps.
      {-1, -5, 60, 10, 60},
  };
  for (const auto& c : cases) {
    track_info l = timed(20, 1, 10, 0, 1);
    l.fade_in_frames = c.fade_in;
    l.fade_out_frames = c.fade_out;
    l.opacity = c.value;
    l.volume = c.value;
    EXPECT_EQ(l.opacity_at(c.t), c.expected) << c.fade_in << "/" << c.fade_out << " t " << c.t;
    EXPECT_EQ(l.volume_at(c.t), c.expected) << c.fade_in << "/" << c.fade_out << " t " << c.t;
  }
}

TEST(LayerTiming, KindGroups) {
  // still, pixels, video, image or wave, user size, frame cache
  const struct {
    std::int32_t kind;
    bool still, pixels, video, image_or_wave, user_size, cached;
  } cases[] = {
      {0, false, false, true, false, false, false},  {1, true, true, true, true, false, false},
      {2, false, true, true, false, false, true},    {3, false, true, true, false, false, true},
      {4, false, true, true, false, false, true},    {5, false, true, true, false, false, true},
      {6, false, true, true, false, false, true},    {7, false, false, false, true, false, false},
      {8, true, true, true, false, false, false},    {9, true, true, true, false, false, false},
      {10, true, false, true, false, true, false},   {11, true, false, true, false, false, false},
      {12, false, false, true, false, false, false}, {13, false, true, true, false, false, true},
      {14, true, false, true, false, true, false},   {15, false, false, true, false, false, false},
      {16, true, true, true, false, false, false},   {17, false, false, false, false, false, false},
      {18, false, true, true, false, false, true},   {19, false, true, true, false, false, true},
  };
  for (const auto& c : cases) {
    track_info l;
    l.kind = c.kind;
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    EXPECT_EQ(l.is_still(), c.still);
    EXPECT_EQ(l.has_source_pixels(), c.pixels);
    EXPECT_EQ(l.has_video(), c.video);
    EXPECT_EQ(l.is_image_or_wave(), c.image_or_wave);
    EXPECT_EQ(l.has_user_size(), c.user_size);
    EXPECT_EQ(l.is_r3d(), c.kind == 18);
    EXPECT_EQ(l.uses_frame_cache(false), c.cached);
    EXPECT_FALSE(l.uses_frame_cache(true));
    l.caching_disabled = true;
    EXPECT_FALSE(l.uses_frame_cache(false));
  }
  track_info l;
  EXPECT_FALSE(l.has_audio());
  l.audio = make_wave_context({48000, 16, 2}, {});
  EXPECT_TRUE(l.has_audio());
}

TEST(LayerTiming, CanvasQueries) {
  track_info brush = timed(1, 10, 0, 0, 1, track_info::st_brush);
  EXPECT_TRUE(brush.has_canvas_at(5));
  EXPECT_TRUE(brush.can_paint_at(5));
  EXPECT_FALSE(brush.has_canvas_at(10));
  track_info sequence = timed(4, 1, 0, 0, 1, track_info::st_brush_sequence);
  sequence.canvases.emplace(2, img::image());
  EXPECT_TRUE(sequence.has_canvas_at(2.5));
  EXPECT_FALSE(sequence.has_canvas_at(1));
  EXPECT_TRUE(sequence.can_paint_at(1));
  EXPECT_FALSE(sequence.can_paint_at(-1));
  const track_info image = timed(1, 10, 0, 0, 1, track_info::st_image);
  EXPECT_FALSE(image.has_canvas_at(1));
  EXPECT_FALSE(image.can_paint_at(1));
}

TEST(LayerTiming, MovieTimeRoundTrip) {
  // 600 units per second at 24 frames per second: frame 1 is time 25 and back.
  EXPECT_EQ(movie_time_for_frame(1, 600, 24, 0), 25);
  EXPECT_EQ(frame_for_movie_time(25, 600, 24, 0), 1);
  EXPECT_EQ(frame_for_movie_time(24, 600, 24, 0), 0);
  for (const double r : {24.0, 25.0, 29.97, 23.976, 59.94}) {
    for (const std::int32_t ts : {600, 2997, 24000, 90000}) {
      for (std::int32_t f : {0, 1, 2, 7, 1000, 86399}) {
        const std::int32_t t = movie_time_for_frame(f, ts, r, 0);
        EXPECT_EQ(frame_for_movie_time(t, ts, r, 0), f) << "r " << r << " ts " << ts << " f " << f;
      }
    }
  }
  // Without a movie rate the numbering rate counts: f frame durations rounded up.
  EXPECT_EQ(movie_time_for_frame(1, 600, 0, 2400), 25);
  EXPECT_EQ(movie_time_for_frame(1, 1000, 0, 2997), 34);
  EXPECT_EQ(frame_for_movie_time(34, 1000, 0, 2997), 1);
  for (std::int32_t f : {0, 1, 5, 1001}) {
    EXPECT_EQ(frame_for_movie_time(movie_time_for_frame(f, 600, 0, 2500), 600, 0, 2500), f);
  }
  // No rate to count in, or no time scale: 0, never a division by zero.
  EXPECT_EQ(movie_time_for_frame(5, 600, 0, 0), 0);
  EXPECT_EQ(frame_for_movie_time(5, 0, 24, 2400), 0);
  EXPECT_EQ(frame_for_movie_time(5, 0, 0, 2400), 0);
  // Products beyond 64 bits saturate.
  EXPECT_EQ(movie_time_for_frame(std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::max(), 0, 1),
            std::numeric_limits<std::int32_t>::max());
  // A layer without a movie reader has no movie time.
  const track_info l = timed(10, 1, 0, 0, 1, track_info::st_quicktime);
  EXPECT_EQ(l.movie_time_of_frame(3), 0);
  img::image out;
  EXPECT_FALSE(l.read_movie_frame(3, out));
}

}  // namespace
