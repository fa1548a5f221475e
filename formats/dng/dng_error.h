// Failures of the DNG decoder, as numbered error codes; the format class turns
// them into the io:: exceptions that callers see.
#pragma once

#include <exception>

namespace img::dng {

enum class error_code : int {
  unknown = 100000,
  not_yet_implemented = 100001,
  host_insufficient = 100004,
  memory = 100005,
  bad_format = 100006,
  matrix_math = 100007,
  open_file = 100008,
  read_file = 100009,
  write_file = 100010,
  end_of_file = 100011,
  file_is_damaged = 100012,
};

class error : public std::exception {
 public:
  error(error_code code, const char* detail) : code_(code), detail_(detail) {}
  error_code code() const noexcept { return code_; }
  // A short English note on what was wrong, for diagnostics only.
  const char* what() const noexcept override { return detail_; }

 private:
  error_code code_;
  const char* detail_;
};

[[noreturn]] inline void fail(error_code code, const char* detail) { throw error(code, detail); }
[[noreturn]] inline void bad_format(const char* detail) { fail(error_code::bad_format, detail); }

}  // namespace img::dng
