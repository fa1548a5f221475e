// Argument execution, field-reference expansion and the dispatchers' exception barrier.
#include "commands/command_text.h"

#include <new>

#include "foundation/diagnostics.h"
#include "foundation/io_exception.h"

namespace vkr {
namespace {

class no_fields final : public field_access {
 public:
  bool get_field_value(const std::string&, std::string&) override { return false; }
  bool assign_field(const std::string&, const std::string&) override { return false; }
};

std::shared_ptr<field_access>& installed() {
  static std::shared_ptr<field_access> fields = std::make_shared<no_fields>();
  return fields;
}

// Inside a catch block: reports the exception in flight. A failed command is told even
// when nothing else is being reported.
void report_command_exception(const std::string& subject) {
  verbosity_scope loud;
  try {
    throw;
  } catch (const io::exception& e) {
    report_io_error(e);
  } catch (const std::bad_alloc&) {
    report_out_of_memory(subject);
  } catch (const std::exception& e) {
    report_exception(subject, e);
  } catch (...) {
    print_diagnostic("\"%s\": %s\n", subject.c_str(), "Unknown error");
  }
}

// References nest no deeper than this; a deeper one is read as it stands. A long run of
// "%{" in a command file would otherwise recurse until the stack ends.
constexpr int max_reference_depth = 64;

std::string expand(std::string_view text, field_access& fields, int depth) {
  std::string result;
  const std::size_t n = text.size();
  std::size_t cursor = 0;
  while (cursor < n) {
    const std::size_t run = text.find('%', cursor);
    if (run == std::string_view::npos) {
      result.append(text.substr(cursor));
      break;
    }
    std::size_t q = run;
    while (q < n && text[q] == '%') ++q;
    const std::size_t k = q - run;
    if (q == n || text[q] != '{') {
      result.append(text.substr(cursor, q - cursor));
      cursor = q;
      continue;
    }
    result.append(text.substr(cursor, run - cursor));
    result.append(k / 2, '%');
    if (k % 2 == 0) {
      cursor = q;  // the "{" and what follows are plain text
      continue;
    }
    const std::size_t start = q + 1;
    std::size_t i = start;
    for (int level = 1; i < n; ++i) {
      if (text[i] == '{') ++level;
      if (text[i] == '}' && --level == 0) break;
    }
    std::string_view reference;
    if (i >= n) {
      reference = text.substr(start);
      report_missing_field_bracket("%{" + std::string(reference));
      cursor = n;
    } else {
      reference = text.substr(start, i - start);
      cursor = i + 1;
    }
    const std::string field =
        depth < max_reference_depth ? expand(reference, fields, depth + 1) : std::string(reference);
    std::string value;
    if (fields.get_field_value(field, value)) {
      result += value;
    } else {
      report_invalid_field("%{" + field + "}");
    }
  }
  return result;
}

}  // namespace

void install_field_access(std::shared_ptr<field_access> fields) {
  installed() = fields ? std::move(fields) : std::make_shared<no_fields>();
}

field_access& installed_field_access() { return *installed(); }

void execute_argument(const std::string& text, const command_registry& commands,
                      field_access& fields) {
  verbosity_scope verbose;
  const std::string command = text.rfind("--", 0) == 0 ? text.substr(2) : text;
  try {
    if (commands.execute_command(command)) return;
    const auto equals = command.find('=');
    if (equals != std::string::npos &&
        fields.assign_field(command.substr(0, equals), command.substr(equals + 1))) {
      return;
    }
    report_invalid_option(text);
  } catch (...) {
    report_command_exception(text);
  }
}

std::string expand_field_references(std::string_view text, field_access& fields) {
  return expand(text, fields, 0);
}

void run_command_text(const std::string& text, const command_registry& commands,
                      field_access& fields) {
  std::string expanded;
  try {
    expanded = expand_field_references(text, fields);
  } catch (...) {
    report_command_exception(text);
    return;
  }
  execute_argument(expanded, commands, fields);
}

bool dispatch_command(const std::string& text, const command_registry& commands) {
  try {
    return commands.execute_command(text);
  } catch (...) {
    report_command_exception(text);
    return false;
  }
}

}  // namespace vkr
