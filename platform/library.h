// Optional vendor libraries loaded by name at run time, standing in for the
// platform's library loading: a missing library only turns its feature off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vkr::platform {

// Failure codes in the form the platform's library calls report them (the
// module-not-found and entry-point-not-found errors as HRESULTs), so that
// callers show the same open-error numbers everywhere.
inline constexpr std::int32_t library_not_found = static_cast<std::int32_t>(0x8007007Eu);
inline constexpr std::int32_t entry_point_not_found = static_cast<std::int32_t>(0x8007007Fu);

// A loaded shared library, or none. Moving transfers the handle; destroying
// the last owner unloads it, so process-wide bindings keep theirs until exit.
class library {
 public:
  library() = default;
  ~library();
  library(library&& other) noexcept;
  library& operator=(library&& other) noexcept;
  library(const library&) = delete;
  library& operator=(const library&) = delete;

  // Loads a vendor library by its platform name ("PhFile.dll"): the file that
  // the environment variable environment_variable(name) names when it is set
  // and not empty (a path, or a file name searched as below), else
  // file_name(name) through the system's library search (LD_LIBRARY_PATH, the
  // linker cache, the standard folders).
  static library load(std::string_view name);
  // Loads exactly the given file or path.
  static library open_file(const std::string& file);

  // "Name.dll" (any case of ".dll") becomes "libName.so"; a name without it
  // gets the prefix and suffix as it stands.
  static std::string file_name(std::string_view name);
  // "VKR_" + the name without ".dll", upper case, other characters than
  // letters and digits as "_", + "_LIBRARY": "PhFile.dll" gives VKR_PHFILE_LIBRARY.
  static std::string environment_variable(std::string_view name);

  bool loaded() const { return handle_ != nullptr; }
  // 0 when loaded, else library_not_found.
  std::int32_t load_error() const { return handle_ ? 0 : library_not_found; }
  // Why the load failed, for diagnostics; empty when loaded.
  const std::string& error_text() const { return error_text_; }

  // The address of an exported function, or null when the library is not
  // loaded or does not export it.
  void* symbol(const char* name) const;
  template <class F>
  F* entry(const char* name) const {
    return reinterpret_cast<F*>(symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string error_text_;
};

}  // namespace vkr::platform
