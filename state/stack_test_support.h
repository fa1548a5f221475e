// A stack of named layers for the tests of the layer stack, deletion and undo.
#pragma once

#include <string>

#include "state/state.h"
#include "state/state_test_support.h"

namespace state_testing {

// n layers named "0" (top) .. "n-1" (bottom), each 100 frames from 0.
inline void fill(vkr::state& s, int n) {
  for (int i = n - 1; i >= 0; --i) {
    track_info l = timed_layer(0, 100);
    l.name = std::to_string(i);
    s.add_layer(l, false);
  }
}

// The layer names from the top, each followed by a space.
inline std::string names(const vkr::state& s) {
  std::string t;
  for (std::size_t i = 0; i < s.layer_count(); ++i) t += s.layer_at(i).name + " ";
  return t;
}

}  // namespace state_testing
