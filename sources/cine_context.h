// ".cine" camera files through the optional cine library "PhFile.dll": its entry points,
// bound by name at every call, and one image at a time read into an 8-bit image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/image.h"
#include "platform/library.h"
#include "sources/camera_file_abi.h"

// The cine library and the wrappers of its entry points. Each answers the entry point's
// result; without the library the library's load error, and when the entry point is
// missing platform::entry_point_not_found (both negative).
class cine_library {
 public:
  explicit cine_library(vkr::platform::library lib) : lib_(std::move(lib)) {}

  // The library of the process, "PhFile.dll", loaded on first use and never released.
  static std::shared_ptr<cine_library> process();

  bool loaded() const { return lib_.loaded(); }

  std::int32_t PhStartPhFile() const;
  std::int32_t PhStopPhFile() const;
  std::int32_t PhNewCineFromFile(const char* path, cine_handle* cine) const;
  std::int32_t PhDestroyCine(cine_handle cine) const;
  std::int32_t PhReadCineImage(cine_handle cine, std::int32_t image, std::int32_t count,
                               void* buffer) const;
  std::int32_t PhGetCineInfo(cine_handle cine, std::uint32_t selector, void* value) const;
  std::int32_t PhGetCineBMIH(cine_handle cine, cine_picture_header* header) const;
  std::int32_t PhGetCineSaveRange(cine_handle cine, std::int32_t* first,
                                  std::int32_t* second) const;

 private:
  template <class F, class... A>
  std::int32_t call(const char* name, A... args) const;

  vkr::platform::library lib_;
};

// One open cine file; the library destroys the handle when the last copy of its source goes.
class cine_file {
 public:
  cine_file(std::shared_ptr<const cine_library> library, cine_handle handle)
      : library_(std::move(library)), handle_(handle) {}
  ~cine_file() { library_->PhDestroyCine(handle_); }
  cine_file(const cine_file&) = delete;
  cine_file& operator=(const cine_file&) = delete;

  const cine_library& library() const { return *library_; }
  cine_handle handle() const { return handle_; }

 private:
  std::shared_ptr<const cine_library> library_;
  cine_handle handle_;
};
using cine_source = std::shared_ptr<cine_file>;

// Start and stop the process's library; results are not checked.
void cine_sdk_start();
void cine_sdk_stop();

// Opens the file (path bytes unchanged). Empty on failure with the library's negative
// result as the code; else the result (0 or above).
cine_source cine_open(const std::string& path, std::int32_t& code);
cine_source cine_open(std::shared_ptr<const cine_library> library, const std::string& path,
                      std::int32_t& code);

// 0 when the query fails or the source is empty.
int cine_width(cine_source c);
int cine_height(cine_source c);
int cine_frame_count(cine_source c);
int cine_frame_rate(cine_source c);  // frames per second

// Reads saved frame n (counted from the first saved image) into out: "L" for 8- and 16-bit
// samples, "BGR" for 24- and 48-bit pixels, 8 bits each, rows turned top first. False, with
// out untouched, when the library fails, for another bit count, and for a header whose size
// is empty, negative or larger than an image can hold.
bool cine_read_frame(cine_source c, int n, img::image& out);
