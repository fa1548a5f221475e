// libFuzzer target: every input goes, through a temporary file, to the reader
// of the format named by VKR_FUZZ_FORMAT (an extension: "dpx", "bmp", ...).
// A reader may refuse an input only with an io:: exception (or the
// std::runtime_error through which the codec libraries report); anything else
// (another exception, a crash, a sanitizer report, a hang) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "formats/format.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

const img::format* chosen = nullptr;
std::string input_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* ext = std::getenv("VKR_FUZZ_FORMAT");
  chosen = ext ? img::find_format(nullptr, ext) : nullptr;
  if (!chosen) {
    std::fprintf(stderr, "VKR_FUZZ_FORMAT must name a registered extension\n");
    std::exit(2);
  }
  // One file per fuzzing process, in memory where the system has /dev/shm.
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  input_path = std::string(dir) + "/vkr_fuzz_" + std::to_string(getpid()) + "." + ext;
  std::atexit([] { std::remove(input_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(input_path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  img::image picture;
  try {
    chosen->read(picture, input_path.c_str(), img::layer{});
  } catch (const io::exception&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
