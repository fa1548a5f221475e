// RTV files through the optional RTV library "RTVLib2.dll": three entry points resolved once.
// The layer asks them for a file's frame count and properties and for a frame's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/library.h"
#include "sources/camera_file_abi.h"

// The library and its entry points; each wrapper passes its arguments on unchanged (the
// path as a zero-terminated byte string) and answers the entry point's result, or false / 0
// when the library is not present.
class rtv_library {
 public:
  explicit rtv_library(vkr::platform::library lib);

  // The library of the process, "RTVLib2.dll", loaded on first use and never released.
  static std::shared_ptr<rtv_library> process();

  // All three entry points were found.
  bool present() const { return read_file_ && properties_ && frame_count_; }

  std::int32_t ReadRTVNumberOfFrames(const std::string& path) const;
  bool GetRTVProperties(const std::string& path, std::uint8_t* reserved1, std::int32_t* width,
                        std::int32_t* height, double* rate, std::uint8_t* fields,
                        std::uint8_t* alpha, std::uint8_t* reserved2,
                        std::int64_t* reserved3) const;
  bool ReadRTVFile(const std::string& path, std::int32_t frame, std::uint8_t* color1,
                   std::uint8_t* color2, std::uint8_t* alpha1, std::uint8_t* alpha2,
                   std::int64_t zero, bool flag) const;

 private:
  vkr::platform::library lib_;
  // Resolved only when all three are there: a library missing one is not present.
  ReadRTVFile_fn* read_file_ = nullptr;
  GetRTVProperties_fn* properties_ = nullptr;
  ReadRTVNumberOfFrames_fn* frame_count_ = nullptr;
};

// The process library's operations.
bool rtv_library_present();
std::int32_t ReadRTVNumberOfFrames(const std::string& path);
bool GetRTVProperties(const std::string& path, std::uint8_t* reserved1, std::int32_t* width,
                      std::int32_t* height, double* rate, std::uint8_t* fields, std::uint8_t* alpha,
                      std::uint8_t* reserved2, std::int64_t* reserved3);
bool ReadRTVFile(const std::string& path, std::int32_t frame, std::uint8_t* color1,
                 std::uint8_t* color2, std::uint8_t* alpha1, std::uint8_t* alpha2,
                 std::int64_t zero, bool flag);
