// The io::exception family.
#include "foundation/io_exception.h"

#include <system_error>
#include <utility>

namespace io {

// The strings are taken by value and moved in, so the exception owns its texts and they outlast
// the stream that failed.
exception::exception(std::string name, std::string message)
    : name_(std::move(name)), message_(std::move(message)) {}

// The pointer leads into this object's own string and is valid only while the exception lives.
const char* exception::name() const noexcept { return name_.c_str(); }

const char* exception::message() const noexcept { return message_.c_str(); }

// generic_category gives the runtime library's error text without strerror's
// shared buffer, so threads reading files at once get their own texts.
file_error::file_error(std::string name, int error_number)
    : exception(std::move(name), std::generic_category().message(error_number)) {}

// Passing text instead of a number selects the inherited two-string constructor, so no system
// error text is looked up.
eof_error::eof_error(std::string name) : read_error(std::move(name), "Unexpected end of file") {}

// zlib's message pointer may be null, and a std::string must not be built from null; message()
// then gives an empty text.
compression_error::compression_error(std::string name, const char* zlib_message)
    : exception(std::move(name), zlib_message ? zlib_message : "") {}

decompression_error::decompression_error(std::string name, const char* zlib_message)
    : exception(std::move(name), zlib_message ? zlib_message : "") {}

// These are literals, so nothing is allocated and the pointer outlives the exception. A new class
// needs its own override, or it reports its base's name.
const char* read_error::what() const noexcept { return "io::read_error"; }
const char* eof_error::what() const noexcept { return "io::eof_error"; }
const char* open_error::what() const noexcept { return "io::open_error"; }
const char* write_error::what() const noexcept { return "io::write_error"; }
const char* seek_error::what() const noexcept { return "io::seek_error"; }
const char* invalid_format::what() const noexcept { return "io::invalid_format"; }
const char* invalid_signature::what() const noexcept { return "io::invalid_signature"; }
const char* invalid_version::what() const noexcept { return "io::invalid_version"; }
const char* invalid_count::what() const noexcept { return "io::invalid_count"; }
const char* invalid_array_size::what() const noexcept { return "io::invalid_array_size"; }
// Unrelated to std::logic_error: a handler for that type does not catch this one.
const char* logic_error::what() const noexcept { return "io::logic_error"; }
const char* compression_error::what() const noexcept { return "io::compression_error"; }
const char* decompression_error::what() const noexcept { return "io::decompression_error"; }

}  // namespace io
