// Test support for the settings and composition records: fixture pieces both spell, and
// a player that is in full-screen mode.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/record_fixture.h"
#include "state/state_services.h"

namespace vkr::testing {

inline void color(io::testing::record_fixture& f, bool first, std::uint8_t a, std::uint8_t r,
                  std::uint8_t g, std::uint8_t b) {
  f.begin(0, first).u8(a).u8(r).u8(g).u8(b).end();
}

inline void double_point(io::testing::record_fixture& f, double x, double y) {
  f.begin_plain().f64(x).f64(y).end();
}

inline void begin_map(io::testing::record_fixture& f, std::size_t n) {
  f.packed.seq(static_cast<std::int64_t>(n));
  f.text += "<m size=\"" + std::to_string(n) + "\">\n";
}

inline void end_map(io::testing::record_fixture& f) { f.text += "</m>\n"; }

// The full-screen-aware accessors then answer the full-screen members.
struct full_screen : state_services {
  bool is_fullscreen() const override { return true; }
};

}  // namespace vkr::testing
