/*
 * Runs the report functions with standard error captured and compares the text byte for byte,
 * first with the verbosity counter at 0, where nothing may appear, then inside open scopes. The
 * counter is shared by the whole process, so each test ends by checking that it is back at 0. A
 * second test leaves a scope through an exception to show that unwinding restores the counter as
 * well.
 */
#include "foundation/diagnostics.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "foundation/io_exception.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Returns what f wrote to standard error. Captures cannot nest, and if f threw, the capture would
// stay active, so f must neither capture nor throw.
std::string captured(const std::function<void()>& f) {
  CaptureStderr();
  f();
  return GetCapturedStderr();
}

TEST(diagnostics, every_report_form) {
  // The lambdas below hold this string by reference, so it has to outlive the table.
  const std::string s = "my file.dpx";
  // The calls are stored rather than made, so that one table serves both the silent and the
  // printing pass. 0x80004005 read as a signed 32-bit number is -2147467259, hence that expected
  // text; the last entry passes "%s%n" as a value and expects it back unchanged.
  const struct {
    std::function<void()> call;
    std::string expected;
  } cases[] = {
      {[&] { report_io_error(io::eof_error("a b.exr")); },
       "\"a b.exr\": io::eof_error: Unexpected end of file\n"},
      {[&] { report_out_of_memory(s); }, "\"my file.dpx\": Not enough memory\n"},
      {[&] { report_exception(s, std::runtime_error("bad")); }, "\"my file.dpx\": bad\n"},
      {[&] { report_open_error_code(s, static_cast<std::int32_t>(0x80004005u)); },
       "\"my file.dpx\": Open error -2147467259 (0x80004005)\n"},
      {[&] { report_open_error_code(s, 2); }, "\"my file.dpx\": Open error 2 (0x00000002)\n"},
      {[&] { report_open_error(s); }, "\"my file.dpx\": Open error\n"},
      {[&] { report_open_error_codes(s, -1, 255, -3); },
       "\"my file.dpx\": Open error 0xFFFFFFFF, 0x000000FF, -3\n"},
      {[&] { report_open_error_text(s, "no codec"); }, "\"my file.dpx\": Open error: no codec\n"},
      {[&] { report_no_images(s); }, "\"my file.dpx\": Path contains no images\n"},
      {[&] { report_self_include(s); }, "\"my file.dpx\": File includes itself\n"},
      {[&] { report_invalid_option(s); }, "\"my file.dpx\": Invalid option\n"},
      {[&] { report_option_needs_layer(s); },
       "\"my file.dpx\": Option requires a selected layer\n"},
      {[&] { report_invalid_field(s); }, "\"my file.dpx\": Invalid field\n"},
      {[&] { report_missing_field_bracket(s); },
       "\"my file.dpx\": Missing field closing bracket\n"},
      {[&] { report_field_needs_layer(s); },
       "\"my file.dpx\": Field access requires a selected layer\n"},
      {[&] { report_count_mismatch(s, 2, 3); },
       "\"my file.dpx\": Numbers of layers (2) and values (3) do not match\n"},
      {[&] { report_invalid_suboption(s, 1, "fps", "x"); },
       "\"my file.dpx\": invalid suboption \"1:fps=x\"\n"},
      {[&] { report_invalid_layer_index(s, -4); }, "\"my file.dpx\": Invalid layer index -4\n"},
      {[&] { report_invalid_subfield(s, 0, "name"); },
       "\"my file.dpx\": invalid subfield \"0:name\"\n"},
      {[&] { report_empty_layer_set(s, "1-0"); }, "\"my file.dpx\": Empty layer set \"1-0\"\n"},
      {[&] { print_diagnostic("'%s': invalid index %d\n", "%s%n", 3); },
       "'%s%n': invalid index 3\n"},
  };
  // No scope is open yet, so the output must be empty; the expected text is appended only to tell
  // which entry failed.
  for (const auto& c : cases) EXPECT_EQ(captured(c.call), "") << c.expected;
  {
    verbosity_scope outer;
    verbosity_scope inner;  // nested scopes print the same as one
    for (const auto& c : cases) EXPECT_EQ(captured(c.call), c.expected);
  }
  // Both scopes have ended, each taking back its own raise: 2, 1, 0.
  EXPECT_EQ(verbosity(), 0);
}

TEST(diagnostics, a_scope_left_by_an_exception_lowers_the_counter) {
  try {
    verbosity_scope scope;
    EXPECT_EQ(verbosity(), 1);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  // Unwinding destroyed the scope before the handler was entered.
  EXPECT_EQ(verbosity(), 0);
  EXPECT_EQ(captured([] { report_invalid_option("--x"); }), "");
}

}  // namespace
