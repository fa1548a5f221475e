// Test support: a byte source over memory that can hide how much it holds (as a
// decompressor does) and that records the most heap the reader above it held at
// any read, so that tests show that a forged count never allocates beyond the input.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/memory_stream.h"

namespace io::testing {

struct watching_reader : binary_reader {
  watching_reader(const std::vector<std::uint8_t>& d, bool tells)
      : in(d.data(), d.data() + d.size()), tells(tells) {}
  static std::int64_t heap() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<std::int64_t>(m.uordblks + m.hblkhd);
  }
  std::int64_t read(void* b, std::int64_t n) override {
    peak = std::max(peak, heap() - baseline);
    return in.read(b, n);
  }
  const char* name() const override { return "src"; }
  std::int64_t remaining() const override { return tells ? in.remaining() : -1; }
  memory_reader in;
  bool tells;
  std::int64_t baseline = heap();
  std::int64_t peak = 0;
};

}  // namespace io::testing
