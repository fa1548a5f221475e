// The io::exception family: every failure of a byte stream, an archive, a
// compressed stream or an image format. Each carries the stream's name (usually
// the path) and a short message; what() gives the class name.
#pragma once

#include <exception>
#include <string>

namespace io {

class exception : public std::exception {
 public:
  exception(std::string name, std::string message);

  // The class name, such as "io::eof_error"; only leaf classes are thrown.
  const char* what() const noexcept override = 0;
  virtual const char* name() const noexcept;
  virtual const char* message() const noexcept;

 private:
  std::string name_;
  std::string message_;
};

// Failure of a file operation.
class file_error : public exception {
 public:
  using exception::exception;
  // The message is the runtime library's text for the error number.
  file_error(std::string name, int error_number);
  const char* what() const noexcept override = 0;
};

class read_error : public file_error {
 public:
  using file_error::file_error;
  const char* what() const noexcept override;
};

// The data ended before an item was complete.
class eof_error : public read_error {
 public:
  using read_error::read_error;
  // Message "Unexpected end of file".
  explicit eof_error(std::string name);
  const char* what() const noexcept override;
};

class open_error : public file_error {
 public:
  using file_error::file_error;
  const char* what() const noexcept override;
};

class write_error : public file_error {
 public:
  using file_error::file_error;
  const char* what() const noexcept override;
};

class seek_error : public file_error {
 public:
  using file_error::file_error;
  const char* what() const noexcept override;
};

// The data is not in the expected format.
class invalid_format : public exception {
 public:
  using exception::exception;
  const char* what() const noexcept override;
};

class invalid_signature : public invalid_format {
 public:
  using invalid_format::invalid_format;
  const char* what() const noexcept override;
};

class invalid_version : public invalid_format {
 public:
  using invalid_format::invalid_format;
  const char* what() const noexcept override;
};

// A stored element count is negative (or more than the data can hold).
class invalid_count : public invalid_format {
 public:
  using invalid_format::invalid_format;
  const char* what() const noexcept override;
};

// A fixed-size array was stored with another count.
class invalid_array_size : public invalid_format {
 public:
  using invalid_format::invalid_format;
  const char* what() const noexcept override;
};

// An operation that the format or the data does not allow.
class logic_error : public exception {
 public:
  using exception::exception;
  const char* what() const noexcept override;
};

class compression_error : public exception {
 public:
  using exception::exception;
  // zlib's message, or none for an empty message.
  compression_error(std::string name, const char* zlib_message);
  const char* what() const noexcept override;
};

class decompression_error : public exception {
 public:
  using exception::exception;
  decompression_error(std::string name, const char* zlib_message);
  const char* what() const noexcept override;
};

}  // namespace io
