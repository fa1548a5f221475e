// Diagnostic printer. The counter is changed on the UI thread and read on any
// thread (frame loading reports too), hence atomic.
#include "foundation/diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "foundation/io_exception.h"

namespace {

// A count rather than a flag, so nested scopes work: the inner one ending leaves it above 0.
// Relaxed order is enough everywhere because no other data is published through it.
std::atomic<std::int32_t> counter{0};

// One formatted write, so that reports from two threads do not interleave.
void vreport(const char* format, va_list args) {
  // Tested before formatting, so a silent report costs little more than its arguments. A negative
  // count is silent too, and then one raise may not be enough to turn reports on.
  if (counter.load(std::memory_order_relaxed) <= 0) return;
  std::vfprintf(stderr, format, args);
}

// The attribute has the compiler check the values against the format. It stands on a separate
// declaration because GCC does not accept it after the parameter list of a definition.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // vreport may consume args, so after this call the list may only be ended, not read again.
  vreport(format, args);
  va_end(args);
}

// %X takes an unsigned value; the conversion wraps, so -1 prints as 0xFFFFFFFF.
unsigned hex(std::int32_t v) { return static_cast<unsigned>(v); }

}  // namespace

void raise_verbosity() { counter.fetch_add(1, std::memory_order_relaxed); }
void lower_verbosity() { counter.fetch_sub(1, std::memory_order_relaxed); }
std::int32_t verbosity() { return counter.load(std::memory_order_relaxed); }

// The same steps as report, repeated because a variadic function cannot hand its "..." on to
// another one; the shared part is vreport.
void print_diagnostic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport(format, args);
  va_end(args);
}

// The subject is the name held by the exception, followed by what() and then message(), as in "a
// b.exr": io::eof_error: Unexpected end of file.
void report_io_error(const io::exception& e) {
  report("\"%s\": %s: %s\n", e.name(), e.what(), e.message());
}
// Here and below the subject is passed as a value through c_str(): percent signs in it print
// literally, and an embedded null character would end it early.
void report_out_of_memory(const std::string& s) {
  report("\"%s\": %s\n", s.c_str(), "Not enough memory");
}
void report_exception(const std::string& s, const std::exception& e) {
  report("\"%s\": %s\n", s.c_str(), e.what());
}
// The code appears twice, signed and as eight hex digits: 2 gives "2 (0x00000002)".
void report_open_error_code(const std::string& s, std::int32_t code) {
  report("\"%s\": Open error %d (0x%08X)\n", s.c_str(), code, hex(code));
}
void report_open_error(const std::string& s) { report("\"%s\": Open error\n", s.c_str()); }
// The first two codes print only in hex, the last number only as signed decimal.
void report_open_error_codes(const std::string& s, std::int32_t code1, std::int32_t code2,
                             std::int32_t number) {
  report("\"%s\": Open error 0x%08X, 0x%08X, %d\n", s.c_str(), hex(code1), hex(code2), number);
}
void report_open_error_text(const std::string& s, const std::string& text) {
  report("\"%s\": Open error: %s\n", s.c_str(), text.c_str());
}
void report_no_images(const std::string& s) {
  report("\"%s\": Path contains no images\n", s.c_str());
}
void report_self_include(const std::string& s) {
  report("\"%s\": File includes itself\n", s.c_str());
}
void report_invalid_option(const std::string& s) { report("\"%s\": Invalid option\n", s.c_str()); }
void report_option_needs_layer(const std::string& s) {
  report("\"%s\": Option requires a selected layer\n", s.c_str());
}
void report_invalid_field(const std::string& s) { report("\"%s\": Invalid field\n", s.c_str()); }
void report_missing_field_bracket(const std::string& s) {
  report("\"%s\": Missing field closing bracket\n", s.c_str());
}
void report_field_needs_layer(const std::string& s) {
  report("\"%s\": Field access requires a selected layer\n", s.c_str());
}
// Both counts are plain integers, so swapped arguments would compile; layers come first.
void report_count_mismatch(const std::string& s, std::int32_t layers, std::int32_t values) {
  report("\"%s\": Numbers of layers (%d) and values (%d) do not match\n", s.c_str(), layers,
         values);
}
void report_invalid_suboption(const std::string& s, std::int32_t index, const std::string& name,
                              const std::string& value) {
  report("\"%s\": invalid suboption \"%d:%s=%s\"\n", s.c_str(), index, name.c_str(), value.c_str());
}
void report_invalid_layer_index(const std::string& s, std::int32_t index) {
  report("\"%s\": Invalid layer index %d\n", s.c_str(), index);
}
void report_invalid_subfield(const std::string& s, std::int32_t index, const std::string& name) {
  report("\"%s\": invalid subfield \"%d:%s\"\n", s.c_str(), index, name.c_str());
}
void report_empty_layer_set(const std::string& s, const std::string& set) {
  report("\"%s\": Empty layer set \"%s\"\n", s.c_str(), set.c_str());
}
void report_loader_variable_refused(const std::string& s) {
  report("\"%s\": Variables beginning with LD_ cannot be set\n", s.c_str());
}
