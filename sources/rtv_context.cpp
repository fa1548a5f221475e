// RTV files: the three entry points bound at load, all or none.
#include "sources/rtv_context.h"

// Looks the names up into locals and stores them only when all three are found. The members are
// therefore all set or all null, and each wrapper need test only the pointer it calls.
rtv_library::rtv_library(vkr::platform::library lib) : lib_(std::move(lib)) {
  auto* read_file = lib_.entry<ReadRTVFile_fn>("ReadRTVFile");
  auto* properties = lib_.entry<GetRTVProperties_fn>("GetRTVProperties");
  auto* frame_count = lib_.entry<ReadRTVNumberOfFrames_fn>("ReadRTVNumberOfFrames");
  if (read_file && properties && frame_count) {
    read_file_ = read_file;
    properties_ = properties;
    frame_count_ = frame_count;
  }
}

// Loads on the first call only. If that finds no usable library, the object still exists, is never
// null and stays not present until the process ends.
std::shared_ptr<rtv_library> rtv_library::process() {
  // Never destroyed, as the platform keeps a loaded library until the process ends.
  static auto* lib = new std::shared_ptr<rtv_library>(
      std::make_shared<rtv_library>(vkr::platform::library::load("RTVLib2.dll")));
  return *lib;
}

// An absent library gives 0, as would a library that itself answers 0; present() tells the two
// apart.
std::int32_t rtv_library::ReadRTVNumberOfFrames(const std::string& path) const {
  return frame_count_ ? frame_count_(path.c_str()) : 0;
}

bool rtv_library::GetRTVProperties(const std::string& path, std::uint8_t* reserved1,
                                   std::int32_t* width, std::int32_t* height, double* rate,
                                   std::uint8_t* fields, std::uint8_t* alpha,
                                   std::uint8_t* reserved2, std::int64_t* reserved3) const {
  // With no library the call is skipped: the answer is false and the caller's output variables
  // keep their old values.
  return properties_ && properties_(path.c_str(), reserved1, width, height, rate, fields, alpha,
                                    reserved2, reserved3);
}

// No buffer sizes are passed, so the caller must provide enough room for the frame beforehand.
bool rtv_library::ReadRTVFile(const std::string& path, std::int32_t frame, std::uint8_t* color1,
                              std::uint8_t* color2, std::uint8_t* alpha1, std::uint8_t* alpha2,
                              std::int64_t zero, bool flag) const {
  return read_file_ && read_file_(path.c_str(), frame, color1, color2, alpha1, alpha2, zero, flag);
}

// Whichever of these free functions is called first loads the library, this query included.
bool rtv_library_present() { return rtv_library::process()->present(); }

std::int32_t ReadRTVNumberOfFrames(const std::string& path) {
  return rtv_library::process()->ReadRTVNumberOfFrames(path);
}

bool GetRTVProperties(const std::string& path, std::uint8_t* reserved1, std::int32_t* width,
                      std::int32_t* height, double* rate, std::uint8_t* fields, std::uint8_t* alpha,
                      std::uint8_t* reserved2, std::int64_t* reserved3) {
  return rtv_library::process()->GetRTVProperties(path, reserved1, width, height, rate, fields,
                                                  alpha, reserved2, reserved3);
}

bool ReadRTVFile(const std::string& path, std::int32_t frame, std::uint8_t* color1,
                 std::uint8_t* color2, std::uint8_t* alpha1, std::uint8_t* alpha2,
                 std::int64_t zero, bool flag) {
  return rtv_library::process()->ReadRTVFile(path, frame, color1, color2, alpha1, alpha2, zero,
                                             flag);
}
