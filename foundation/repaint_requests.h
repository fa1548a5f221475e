// Repaint requests from any thread: loader and cache threads ask for a repaint, and the frame
// cache notes the path of every image it drops; the paint pass takes both in one exchange.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct repaint_requests {
  bool repaint = false;            // every layer forgets its per-frame states
  std::vector<std::string> paths;  // in the order noted; only meaningful without repaint
};

// Any thread.
void request_repaint();
// Any thread: the frame cache evicted, moved to the front or dropped an image read from path.
// A list grown past max_noted_paths turns into a repaint request, which covers every path.
void note_evicted_path(std::string_view path);
inline constexpr std::size_t max_noted_paths = 4096;

// Takes the flag and the list, leaving the flag cleared and the list empty.
repaint_requests take_repaint_requests();
