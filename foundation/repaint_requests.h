// Repaint requests from any thread: loader and cache threads ask for a repaint, and the frame
// cache notes the path of every image it drops; the paint pass takes both in one exchange.
//
// Both calls may come from the allocation retry's eviction hook, on a thread that is already
// inside one of them: the lock is recursive, request_repaint allocates nothing, and a note
// that cannot be stored becomes a repaint request, which covers every path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct repaint_requests {
  bool repaint = false;            // every layer forgets its per-frame states
  std::vector<std::string> paths;  // in the order noted; only meaningful without repaint
};

// Any thread.
void request_repaint() noexcept;
// Any thread: the frame cache evicted, moved to the front or dropped an image read from path.
// A list grown past max_noted_paths turns into a repaint request.
void note_evicted_path(std::string_view path) noexcept;
inline constexpr std::size_t max_noted_paths = 4096;

// Whether a repaint was asked for or a path noted since the last take; both stay.
bool repaint_pending();

// Takes the flag and the list, leaving the flag cleared and the list empty.
repaint_requests take_repaint_requests();
