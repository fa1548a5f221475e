/*
 * Exercises the reading kit at its edges: each limit is tried at the last accepted value, just
 * past it, or with operands whose plain 64-bit arithmetic would wrap. Two helpers carry the tests.
 * An in-memory source stands in for a file and can split reads into small pieces, and a wrapper
 * turns a thrown exception into "name: message" text, so one comparison covers the type, the name
 * and the message. Tests that change the pixel budget do so through a scoped variable, since the
 * kit reads it at every call.
 */
#include "formats/read_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "formats/test_files.h"
#include "foundation/binary_stream.h"
#include "foundation/io_exception.h"

namespace {

namespace kit = img::read_kit;

// A source over a byte vector that hands out at most `piece` bytes a call.
class vector_source : public io::binary_reader {
 public:
  explicit vector_source(std::vector<std::uint8_t> b, std::int64_t piece = 1 << 30)
      : bytes_(std::move(b)), piece_(piece) {}
  std::int64_t read(void* buffer, std::int64_t count) override {
    // The smallest of the request, the piece limit and the bytes left; at the end of the data this
    // is 0, which callers see as end of stream.
    const std::int64_t n =
        std::min({count, piece_, static_cast<std::int64_t>(bytes_.size()) - pos_});
    if (n <= 0) return 0;
    // A null buffer still advances the position, which is how the kit skips bytes.
    if (buffer) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  const char* name() const override { return "src"; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t piece_;
  std::int64_t pos_ = 0;
};

// E is named by the caller and F deduced. An exception of another type is not caught here, so it
// fails the test instead of passing as a wrong message.
template <class E, class F>
std::string message_of(F f) {
  try {
    f();
  } catch (const E& e) {
    return std::string(e.name()) + ": " + e.message();
  }
  return "no exception";
}

TEST(read_kit, plane_checks_refuse_bad_sizes_with_the_path) {
  struct c {
    std::int64_t w, h, bytes;
    const char* expected;
  };
  constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
  // 1LL << 31 is one past the signed 32-bit range, so it fails as a width. 0x7FFFFFFF is a valid
  // width but exceeds the default budget of 2^28 pixels, so it fails as a size.
  const c cases[] = {{0, 5, 1, "f.x: Invalid width"},
                     {-3, 5, 1, "f.x: Invalid width"},
                     {5, 0, 1, "f.x: Invalid height"},
                     {1LL << 31, 1, 1, "f.x: Invalid width"},
                     {65536, 65536, 1, "f.x: Image too large"},
                     {40000, 40000, 4, "f.x: Image too large"},
                     {0x7FFFFFFF, 1, 1, "f.x: Image too large"},
                     {0x7FFFFFFF, 0x7FFFFFFF, big, "f.x: Image too large"}};
  for (const auto& k : cases)
    EXPECT_EQ(k.expected,
              message_of<io::invalid_format>([&] { kit::check_plane("f.x", k.w, k.h, k.bytes); }));
  EXPECT_EQ(2048LL * 1556 * 4, kit::check_plane("f.x", 2048, 1556, 4));
  // With the pixel budget raised past it, the record's own plane limit still holds.
  img::testing::scoped_environment budget(kit::max_pixels_variable, "4294967296");
  // The budget is now 2^32 pixels, so only the plane limit decides: 0x7FFFFFFF one-byte samples
  // fill it exactly, and two-byte samples exceed it.
  EXPECT_EQ(0x7FFFFFFF, kit::check_plane("f.x", 0x7FFFFFFF, 1, 1));
  EXPECT_EQ("f.x: Image too large",
            message_of<io::invalid_format>([&] { kit::check_plane("f.x", 0x7FFFFFFF, 1, 2); }));
}

TEST(read_kit, pixel_budget_and_its_environment_override) {
  constexpr std::int64_t side = 16384;
  struct c {
    const char* variable;  // nullptr: unset
    std::int64_t budget;
  };
  // Values that are not a positive decimal count leave the default in force.
  const c cases[] = {{nullptr, kit::default_max_pixels},
                     {"", kit::default_max_pixels},
                     {"abc", kit::default_max_pixels},
                     {"-5", kit::default_max_pixels},
                     {"0", kit::default_max_pixels},
                     {"65536x", kit::default_max_pixels},
                     {" 65536", kit::default_max_pixels},
                     {"99999999999999999999", kit::default_max_pixels},
                     {"65536", 65536},
                     {"1", 1}};
  EXPECT_EQ(side * side, kit::default_max_pixels);
  for (const auto& k : cases) {
    // A std::string must not be built from a null pointer, so the unset case gets its own label.
    const std::string label = k.variable ? k.variable : "(unset)";
    img::testing::scoped_environment budget(kit::max_pixels_variable, k.variable);
    EXPECT_EQ(k.budget, kit::max_pixels()) << label;
    // At the budget, a row above it, a column above it; the widest and the tallest.
    for (std::int64_t w : {std::int64_t(1), std::int64_t(256), side, k.budget}) {
      // For a budget of 65536 and w = 256, h is 256: 256 x 256 passes, while 256 x 257 and 257 x
      // 256 are refused. A width above the budget gives h = 0 and is skipped.
      const std::int64_t h = k.budget / w;
      if (h == 0) continue;
      EXPECT_NO_THROW(kit::check_pixels("f.x", w, h)) << label << " " << w;
      // The neighbours are sure to be over the budget only when w divides it: with a budget of 10
      // and w = 4, h is 2 and 5 x 2 would still fit.
      if (w * h == k.budget) {
        EXPECT_EQ("f.x: Image too large",
                  message_of<io::invalid_format>([&] { kit::check_pixels("f.x", w, h + 1); }))
            << label << " " << w;
        EXPECT_EQ("f.x: Image too large",
                  message_of<io::invalid_format>([&] { kit::check_pixels("f.x", w + 1, h); }))
            << label << " " << w;
      }
    }
  }
  // A zero side is no error here, unlike in check_plane.
  EXPECT_NO_THROW(kit::check_pixels("f.x", 0, 1LL << 62));
  EXPECT_THROW(kit::check_pixels("f.x", -1, 1), io::invalid_format);
  // The product is 2^124, which would wrap to 0 in 64 bits and seem to fit.
  EXPECT_THROW(kit::check_pixels("f.x", 1LL << 62, 1LL << 62), io::invalid_format);
  EXPECT_EQ("f.x: Image too large",
            message_of<io::invalid_format>([&] { kit::check_plane("f.x", side + 1, side, 1); }));
}

TEST(read_kit, checked_arithmetic_refuses_overflow_and_negative_sizes) {
  constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(6, kit::checked_mul("p", 2, 3));
  EXPECT_EQ(big, kit::checked_add("p", big - 1, 1));
  // big / 2 + 1 is 2^62, so doubling it gives 2^63, one past the largest value.
  EXPECT_THROW(kit::checked_mul("p", big / 2 + 1, 2), io::invalid_format);
  EXPECT_THROW(kit::checked_mul("p", -1, 2), io::invalid_format);
  EXPECT_THROW(kit::checked_add("p", big, 1), io::invalid_format);
  // The sum, 0, would be in range; the negative operand alone causes the refusal.
  EXPECT_THROW(kit::checked_add("p", 1, -1), io::invalid_format);
}

TEST(read_kit, promised_bytes_must_lie_inside_the_file) {
  kit::check_available("p", 100, 0, 100);
  // An empty range may start exactly at the end of the file, but not one byte later.
  kit::check_available("p", 100, 100, 0);
  EXPECT_THROW(kit::check_available("p", 100, 1, 100), io::eof_error);
  EXPECT_THROW(kit::check_available("p", 100, 101, 0), io::eof_error);
  EXPECT_THROW(kit::check_available("p", 100, -1, 1), io::eof_error);
  // Adding offset and count would overflow, so the range must be refused without relying on that
  // sum.
  EXPECT_THROW(kit::check_available("p", 100, 50, std::numeric_limits<std::int64_t>::max()),
               io::eof_error);
}

TEST(read_kit, exact_and_zero_filled_reads) {
  std::vector<std::uint8_t> data(10);
  for (int i = 0; i < 10; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  // Ten bytes arrive as 3, 3, 3 and 1, so read_exact has to keep reading after short results.
  vector_source pieces(data, 3);
  std::uint8_t out[12] = {};
  kit::read_exact(pieces, out, 10);
  EXPECT_EQ(0, std::memcmp(out, data.data(), 10));
  EXPECT_EQ("src: Unexpected end of file",
            message_of<io::eof_error>([&] { kit::read_exact(pieces, out, 1); }));

  vector_source short_header(data);
  // The filler makes the zeros at 10 and 11 proof that the call wrote them.
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(10, kit::read_or_zero(short_header, out, 12));
  EXPECT_EQ(10, out[9]);
  EXPECT_EQ(0, out[10]);
  EXPECT_EQ(0, out[11]);
}

TEST(read_kit, row_writer_clips_every_kind_of_run_at_the_row_end) {
  std::uint8_t row[8] = {};
  // The writer gets 6 of the 8 bytes; the last two must stay 0.
  kit::row_writer w(row, 6);
  EXPECT_TRUE(w.run(1, 2));
  const std::uint8_t lit[] = {7, 8, 9};
  EXPECT_TRUE(w.literal(lit, 2));
  const std::uint8_t px[] = {5, 6, 7};
  // Two bytes remain for six, so the first pixel is cut after 5, 6 and the call answers false.
  EXPECT_FALSE(w.run_of(px, 3, 2));
  EXPECT_TRUE(w.full());
  EXPECT_FALSE(w.run(3, 1));
  EXPECT_FALSE(w.literal(lit, 1));
  const std::uint8_t expected[8] = {1, 1, 7, 8, 5, 6, 0, 0};
  EXPECT_EQ(0, std::memcmp(row, expected, 8));
}

TEST(read_kit, unpack_bits_decodes_and_refuses_overflow_and_short_data) {
  // literal 3, run of 4 x 0x55, no-op, literal 1
  const std::uint8_t good[] = {2, 1, 2, 3, 253, 0x55, 128, 0, 9};
  std::uint8_t row[8];
  // The packets use 4 + 2 + 1 + 2 = 9 source bytes; header 253 repeats its byte 257 - 253 = 4
  // times.
  EXPECT_EQ(sizeof good, kit::unpack_bits("n", good, sizeof good, row, 8));
  const std::uint8_t expected[8] = {1, 2, 3, 0x55, 0x55, 0x55, 0x55, 9};
  EXPECT_EQ(0, std::memcmp(row, expected, 8));

  std::vector<std::uint8_t> padded(16, 0xEE);
  const std::uint8_t overflow[] = {0x81, 7};  // a run of 128 into an 8-byte row
  EXPECT_EQ("n: Corrupt run-length data", message_of<io::invalid_format>([&] {
              kit::unpack_bits("n", overflow, sizeof overflow, padded.data(), 8);
            }));
  // The first byte past the row must survive the refused run.
  EXPECT_EQ(0xEE, padded[8]);
  // Header 5 promises six literal bytes, but two follow.
  const std::uint8_t cut[] = {5, 1, 2};
  EXPECT_THROW(kit::unpack_bits("n", cut, sizeof cut, row, 8), io::invalid_format);
  // A repeat header with no byte after it to repeat.
  const std::uint8_t empty_run[] = {255};
  EXPECT_THROW(kit::unpack_bits("n", empty_run, 1, row, 8), io::invalid_format);
  EXPECT_THROW(kit::unpack_bits("n", good, 0, row, 8), io::invalid_format);
}

}  // namespace
