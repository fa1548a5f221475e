// The arithmetic by which the loaders turn what a source reports into a layer's frame count
// and rates (frames per second x 100).
#pragma once

#include <cstdint>

namespace loader_arith {

// Frames per second x 100, rounded half away from zero.
std::int32_t rate_x100(double fps);
// A DirectShow movie's frame time in 100-nanosecond units: the source's own, else one frame
// at the composition's rate (25 frames per second when that is not positive either).
std::int64_t directshow_frame_time(std::int64_t frame_duration, std::int32_t rate);
// Whole frame times in the duration; at least 1.
std::int32_t directshow_frame_count(std::int64_t duration, std::int64_t frame_time);
// 10^9 / frame duration; 0 without one.
std::int32_t directshow_native_rate(std::int64_t frame_duration);
// Frames of a movie-reader movie, rounded to the nearest, at its own rate or else the
// composition's; at least 1 (also for a movie without a time scale).
std::int32_t movie_frame_count(std::int64_t duration, std::int32_t time_scale,
                               std::int32_t native_rate, std::int32_t rate);
// Composition frames of a sound of that many seconds, truncated; at least 1.
std::int32_t wave_frame_count(std::int32_t rate, double seconds);
// An RTV file's frames are fields when it stores fields: half its rate.
std::int32_t rtv_native_rate(double fps, bool fields);
// numerator / denominator frames per second; 0 for a denominator of 0.
std::int32_t ratio_rate_x100(std::uint32_t numerator, std::uint32_t denominator);

}  // namespace loader_arith
