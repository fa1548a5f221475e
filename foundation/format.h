// Message formatter: expands numbered placeholders "{1}".."{5}" with typed arguments.
// Faults in a format text never throw; they show up inside the result as bracketed
// error texts, so a faulty string-table entry is seen on screen.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace lib {

// Turns one argument value into text, under a printf-like option.
template <class Char>
class abstract_formatter {
 public:
  virtual ~abstract_formatter() = default;
  virtual std::basic_string<Char> format(const void* value,
                                         std::basic_string_view<Char> option) const = 0;
};

// Applies an option ("-+#0", width, ".precision", conversion letter) to a fresh stream.
void apply_format_option(std::ostream& stream, std::string_view option);
void apply_format_option(std::ostream& stream, std::u16string_view option);

// Formatter of one value type; one shared, stateless instance per (type, width).
template <class T, class Char>
class formatter final : public abstract_formatter<Char> {
 public:
  static const formatter& instance() {
    static const formatter shared;  // thread-safe first use
    return shared;
  }
  std::basic_string<Char> format(const void* value,
                                 std::basic_string_view<Char> option) const override;
};

// Answers a placeholder by its name and option.
template <class Char>
class abstract_argument_map {
 public:
  virtual ~abstract_argument_map() = default;
  virtual std::basic_string<Char> get(std::basic_string_view<Char> name,
                                      std::basic_string_view<Char> option) const = 0;
};

// Arguments by 1-based index; the entries point into the caller's values for one call.
template <class Char>
class indexed_argument_map final : public abstract_argument_map<Char> {
 public:
  struct entry {
    const void* value;
    const abstract_formatter<Char>* formatter;
  };
  indexed_argument_map(const entry* entries, std::int32_t count)
      : entries_(entries), count_(count) {}
  std::basic_string<Char> get(std::basic_string_view<Char> name,
                              std::basic_string_view<Char> option) const override;

 private:
  const entry* entries_;
  std::int32_t count_;
};

std::string parse_error_text(std::string_view rest);
std::u16string parse_error_text(std::u16string_view rest);
std::string missing_argument_text(std::string_view name);
std::u16string missing_argument_text(std::u16string_view name);

std::string expand_placeholders(std::string_view text, const abstract_argument_map<char>& map);
std::u16string expand_placeholders(std::u16string_view text,
                                   const abstract_argument_map<char16_t>& map);

extern template class formatter<std::u16string, char16_t>;
extern template class formatter<std::int32_t, char16_t>;
extern template class formatter<double, char16_t>;
extern template class formatter<std::uint8_t, char16_t>;
extern template class formatter<std::uint32_t, char16_t>;
extern template class formatter<std::string, char>;
extern template class formatter<std::int32_t, char>;
extern template class formatter<double, char>;
extern template class formatter<std::uint8_t, char>;
extern template class formatter<std::uint32_t, char>;

namespace detail {

// The value type an argument is formatted as: strings, signed and unsigned 32-bit
// integers, unsigned bytes and doubles.
template <class Char, class T>
auto normalize(const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>)
    return static_cast<std::int32_t>(value);
  else if constexpr (std::is_same_v<U, std::uint8_t>)
    return value;
  else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>)
    return static_cast<std::int32_t>(value);
  else if constexpr (std::is_integral_v<U>)
    return static_cast<std::uint32_t>(value);
  else if constexpr (std::is_floating_point_v<U>)
    return static_cast<double>(value);
  else
    return std::basic_string<Char>(value);
}

template <class Char, class... Args>
std::basic_string<Char> format(std::basic_string_view<Char> text, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    indexed_argument_map<Char> map(nullptr, 0);
    return expand_placeholders(text, map);
  } else {
    // The normalised values live in this frame for the whole expansion.
    auto values = std::make_tuple(normalize<Char>(args)...);
    return std::apply(
        [&](const auto&... v) {
          const typename indexed_argument_map<Char>::entry entries[] = {
              {&v, &formatter<std::remove_cvref_t<decltype(v)>, Char>::instance()}...};
          indexed_argument_map<Char> map(entries, static_cast<std::int32_t>(sizeof...(Args)));
          return expand_placeholders(text, map);
        },
        values);
  }
}

}  // namespace detail

// Argument k answers placeholder k and is formatted by the formatter of its own type.
template <class... Args>
std::u16string format(std::u16string_view text, const Args&... args) {
  return detail::format<char16_t>(text, args...);
}
template <class... Args>
std::u16string format(const char16_t* text, const Args&... args) {
  return detail::format<char16_t>(std::u16string_view(text), args...);
}
template <class... Args>
std::string format(const char* text, const Args&... args) {
  return detail::format<char>(std::string_view(text), args...);
}
template <class... Args>
std::string format(const std::string& text, const Args&... args) {
  return detail::format<char>(std::string_view(text), args...);
}

}  // namespace lib
