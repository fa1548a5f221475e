// libFuzzer target: every input goes, through a temporary file, to the reader
// of the format named by VKR_FUZZ_FORMAT: an image extension ("dpx", "bmp", ...)
// or "lut-" and a look-up-table extension ("lut-cube", "lut-3dl", ...), or "wav".
// A reader may refuse an input only with an io:: exception (or the
// std::runtime_error through which the codec libraries report); anything else
// (another exception, a crash, a sanitizer report, a hang) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "audio/wave_file.h"
#include "color/lookup_table.h"
#include "color/lut_import.h"
#include "formats/format.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

const img::format* chosen = nullptr;
bool lut = false;  // the look-up-table reader instead of an image format
bool wav = false;  // the WAV reader
std::string input_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* ext = std::getenv("VKR_FUZZ_FORMAT");
  const std::string lut_prefix = "lut-";
  if (ext && std::string(ext) == "wav") {
    wav = true;
  } else if (ext && std::string(ext).rfind(lut_prefix, 0) == 0) {
    ext += lut_prefix.size();
    lut = true;
  } else {
    chosen = ext ? img::find_format(nullptr, ext) : nullptr;
  }
  if (!chosen && !lut && !wav) {
    std::fprintf(stderr, "VKR_FUZZ_FORMAT must name a registered extension, lut-EXT or wav\n");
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
  img::lookup_table table;
  try {
    if (wav)
      read_wave_file(input_path);
    else if (lut)
      img::load_lookup_table(input_path, table);
    else
      chosen->read(picture, input_path.c_str(), img::layer{});
  } catch (const io::exception&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
