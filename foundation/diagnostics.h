// Diagnostic printer: short problem reports on standard error, written only while
// command processing has raised the verbosity counter.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace io {
class exception;
}

void raise_verbosity();
void lower_verbosity();
// The counter; above 0 means reports are written.
std::int32_t verbosity();

// Raises the counter for the lifetime of the scope, exceptions included.
class verbosity_scope {
 public:
  verbosity_scope() { raise_verbosity(); }
  ~verbosity_scope() { lower_verbosity(); }
  verbosity_scope(const verbosity_scope&) = delete;
  verbosity_scope& operator=(const verbosity_scope&) = delete;
};

// printf-like; the format is always the caller's own text, outside text goes in the values.
void print_diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Each writes "\"subject\": ..." and a line feed. Subjects are UTF-8 paths, arguments
// or expressions, written as they are.
void report_io_error(const io::exception& error);
void report_out_of_memory(const std::string& subject);
void report_exception(const std::string& subject, const std::exception& error);
void report_open_error_code(const std::string& subject, std::int32_t code);
void report_open_error(const std::string& subject);
void report_open_error_codes(const std::string& subject, std::int32_t code1, std::int32_t code2,
                             std::int32_t number);
void report_open_error_text(const std::string& subject, const std::string& text);
void report_no_images(const std::string& subject);
void report_self_include(const std::string& subject);
void report_invalid_option(const std::string& subject);
void report_option_needs_layer(const std::string& subject);
void report_invalid_field(const std::string& subject);
void report_missing_field_bracket(const std::string& subject);
void report_field_needs_layer(const std::string& subject);
void report_count_mismatch(const std::string& subject, std::int32_t layers, std::int32_t values);
void report_invalid_suboption(const std::string& subject, std::int32_t index,
                              const std::string& name, const std::string& value);
void report_invalid_layer_index(const std::string& subject, std::int32_t index);
void report_invalid_subfield(const std::string& subject, std::int32_t index,
                             const std::string& name);
void report_empty_layer_set(const std::string& subject, const std::string& set);
// A write of an environment variable that chooses the code programs load ("LD_...").
void report_loader_variable_refused(const std::string& subject);
