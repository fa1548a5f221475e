// Library loading over dlopen and dlsym.
#include "platform/library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <utility>

namespace vkr::platform {
namespace {

std::string_view without_dll(std::string_view name) {
  if (name.size() >= 4) {
    const std::string_view tail = name.substr(name.size() - 4);
    bool dll = tail[0] == '.';
    for (int i = 1; i < 4 && dll; ++i) dll = (tail[i] | 0x20) == "dll"[i - 1];
    if (dll) name.remove_suffix(4);
  }
  return name;
}

}  // namespace

library::~library() {
  if (handle_) dlclose(handle_);
}

library::library(library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_text_(std::move(other.error_text_)) {}

library& library::operator=(library&& other) noexcept {
  if (this != &other) {
    if (handle_) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    error_text_ = std::move(other.error_text_);
  }
  return *this;
}

std::string library::file_name(std::string_view name) {
  return "lib" + std::string(without_dll(name)) + ".so";
}

std::string library::environment_variable(std::string_view name) {
  std::string v = "VKR_";
  for (char c : without_dll(name)) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    v += keep ? c : '_';
  }
  return v + "_LIBRARY";
}

library library::load(std::string_view name) {
  const char* chosen = std::getenv(environment_variable(name).c_str());
  return open_file(chosen && *chosen ? std::string(chosen) : file_name(name));
}

library library::open_file(const std::string& file) {
  library lib;
  // Bound now, so that a library missing a symbol it needs fails here and not
  // in the middle of a call; kept local so that two vendors' symbols never mix.
  lib.handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle_) {
    const char* why = dlerror();
    lib.error_text_ = why ? why : file + ": cannot be loaded";
  }
  return lib;
}

void* library::symbol(const char* name) const {
  if (!handle_) return nullptr;
  return dlsym(handle_, name);
}

}  // namespace vkr::platform
