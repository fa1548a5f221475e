// Cine files: bindings looked up on every call, and the bottom-up picture turned into planes.
#include "sources/cine_context.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "formats/read_kit.h"
#include "foundation/swizzle.h"

// Looks the entry point up by name and calls it with args. A library that did not load answers its
// load error, and a missing export answers entry_point_not_found, both through the same return
// value as the entry point's own result. F must be the type that belongs to name, because the
// lookup cannot check it.
template <class F, class... A>
std::int32_t cine_library::call(const char* name, A... args) const {
  if (!lib_.loaded()) return lib_.load_error();
  F* f = lib_.entry<F>(name);
  if (!f) return vkr::platform::entry_point_not_found;
  return f(args...);
}

// The library is loaded on the first call and shared from then on. A failed load is kept too, so
// later calls report its error instead of trying again.
std::shared_ptr<cine_library> cine_library::process() {
  // Never destroyed: cine sources may still be released during static destruction.
  static auto* lib = new std::shared_ptr<cine_library>(
      std::make_shared<cine_library>(vkr::platform::library::load("PhFile.dll")));
  return *lib;
}

std::int32_t cine_library::PhStartPhFile() const { return call<PhStartPhFile_fn>("PhStartPhFile"); }
std::int32_t cine_library::PhStopPhFile() const { return call<PhStopPhFile_fn>("PhStopPhFile"); }
std::int32_t cine_library::PhNewCineFromFile(const char* path, cine_handle* cine) const {
  return call<PhNewCineFromFile_fn>("PhNewCineFromFile", path, cine);
}
std::int32_t cine_library::PhDestroyCine(cine_handle cine) const {
  return call<PhDestroyCine_fn>("PhDestroyCine", cine);
}
std::int32_t cine_library::PhReadCineImage(cine_handle cine, std::int32_t image, std::int32_t count,
                                           void* buffer) const {
  return call<PhReadCineImage_fn>("PhReadCineImage", cine, image, count, buffer);
}
std::int32_t cine_library::PhGetCineInfo(cine_handle cine, std::uint32_t selector,
                                         void* value) const {
  return call<PhGetCineInfo_fn>("PhGetCineInfo", cine, selector, value);
}
std::int32_t cine_library::PhGetCineBMIH(cine_handle cine, cine_picture_header* header) const {
  return call<PhGetCineBMIH_fn>("PhGetCineBMIH", cine, header);
}
std::int32_t cine_library::PhGetCineSaveRange(cine_handle cine, std::int32_t* first,
                                              std::int32_t* second) const {
  return call<PhGetCineSaveRange_fn>("PhGetCineSaveRange", cine, first, second);
}

// The result is dropped, so a missing library goes unnoticed here and shows up as the code of the
// next cine_open.
void cine_sdk_start() { cine_library::process()->PhStartPhFile(); }
void cine_sdk_stop() { cine_library::process()->PhStopPhFile(); }

cine_source cine_open(const std::string& path, std::int32_t& code) {
  return cine_open(cine_library::process(), path, code);
}

cine_source cine_open(std::shared_ptr<const cine_library> library, const std::string& path,
                      std::int32_t& code) {
  cine_handle handle = nullptr;
  code = library->PhNewCineFromFile(path.c_str(), &handle);
  if (code < 0) return nullptr;
  // The cine_file takes the library along with the handle, since later reads reach the entry
  // points through c->library().
  return std::make_shared<cine_file>(std::move(library), handle);
}

namespace {

// Clears the header first, so fields the library leaves alone read as 0. A null source gives
// false, which the callers turn into 0 or a failed read.
bool header_of(const cine_source& c, cine_picture_header& h) {
  h = {};
  return c && c->library().PhGetCineBMIH(c->handle(), &h) >= 0;
}

bool save_range(const cine_source& c, std::int32_t& first, std::int32_t& second) {
  first = second = 0;
  return c && c->library().PhGetCineSaveRange(c->handle(), &first, &second) >= 0;
}

// Samples of b bits carry 2^b in colors_important; shifting by b - 8 keeps their top 8 bits.
int sample_shift(std::uint32_t colors_important) {
  if (colors_important <= 256) return 0;
  int s = 1;
  // Each halving stands for one more bit: 1024 (10 bits) is halved once to 512 and gives 2, 4096
  // (12 bits) is halved three times and gives 4, 65536 gives 8.
  while (colors_important > 513) {
    colors_important /= 2;
    ++s;
  }
  return s;
}

// Joins two bytes, low one first, so p needs no alignment. A 10-bit white of 0x3FF with a shift of
// 2 gives 255.
inline std::uint8_t sample16(const std::uint8_t* p, int shift) {
  return static_cast<std::uint8_t>((p[0] | p[1] << 8) >> shift);
}

}  // namespace

int cine_width(cine_source c) {
  cine_picture_header h;
  return header_of(c, h) ? h.width : 0;
}

int cine_height(cine_source c) {
  cine_picture_header h;
  return header_of(c, h) ? h.height : 0;
}

// The second number of the range is not counted: a range of -10 to 90 gives 100 frames, and frames
// 0 to 99 are images -10 to 89.
int cine_frame_count(cine_source c) {
  std::int32_t first, second;
  if (!save_range(c, first, second)) return 0;
  // Subtracted in 64 bits because the two ends can lie further apart than an int can hold; such a
  // count is answered with 0.
  const std::int64_t n = std::int64_t{second} - first;
  return n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min()
             ? 0
             : static_cast<int>(n);
}

int cine_frame_rate(cine_source c) {
  std::int32_t rate = 0;
  if (!c || c->library().PhGetCineInfo(c->handle(), cine_info_frame_rate, &rate) < 0) return 0;
  return rate;
}

// Checks the header and all sizes before allocating, lets the library fill a buffer with the whole
// picture, then unpacks it row by row. n counts from 0 whatever number the saved range starts at.
// Every false return comes before out is touched.
bool cine_read_frame(cine_source c, int n, img::image& out) {
  std::int32_t first, second;
  cine_picture_header h;
  if (!save_range(c, first, second) || !header_of(c, h)) return false;
  const int bits = h.bit_count;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 48) return false;
  // The header comes from the file: a height of 0 would divide the stride by zero, and
  // negative or huge sizes would overflow the buffer size.
  if (h.width <= 0 || h.height <= 0) return false;
  const std::int64_t width = h.width, height = h.height;
  // Tested before the multiplication by bits: two 31-bit sizes multiply safely in 64 bits, but a
  // further factor of 48 could overflow.
  if (width * height > img::read_kit::max_plane_bytes) return false;
  // The larger of the two sizes is needed: size_image may include row padding that the library
  // writes, while the unpacking below reads at least the unpadded pixels.
  const std::int64_t bytes = std::max<std::int64_t>(width * height * bits / 8, h.size_image);
  if (bytes > img::read_kit::max_plane_bytes) return false;
  const std::int64_t image = std::int64_t{first} + n;
  if (image < std::numeric_limits<std::int32_t>::min() ||
      image > std::numeric_limits<std::int32_t>::max())
    return false;

  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytes));
  if (c->library().PhReadCineImage(c->handle(), static_cast<std::int32_t>(image), -1,
                                   buffer.data()) < 0)
    return false;

  // Row r starts at r x stride; the buffer holds at least width x height pixels, so every
  // row read stays inside it whatever the stride.
  const std::size_t stride = h.size_image / static_cast<std::uint32_t>(h.height);
  const int shift = sample_shift(h.colors_important);
  const int w = h.width, rows = h.height;
  out.create(bits <= 16 ? "L" : "BGR", 8, w, rows);
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* src = buffer.data() + static_cast<std::size_t>(r) * stride;
    // The buffer's first row is the bottom of the picture, so with 480 rows, row 0 lands in plane
    // row 479.
    const std::size_t at = static_cast<std::size_t>(rows - 1 - r) * w;
    std::uint8_t* p0 = out.planes[0].data() + at;
    switch (bits) {
      case 8:
        std::copy(src, src + w, p0);
        break;
      case 16:
        for (int x = 0; x < w; ++x) p0[x] = sample16(src + 2 * x, shift);
        break;
      case 24:
        img::split_rgb(src, p0, out.planes[1].data() + at, out.planes[2].data() + at, w);
        break;
      // A 48-bit pixel is three 16-bit samples at bytes 0, 2 and 4, and the next pixel starts 6
      // bytes on. Each sample is reduced to 8 bits by the same shift.
      default: {
        std::uint8_t* p1 = out.planes[1].data() + at;
        std::uint8_t* p2 = out.planes[2].data() + at;
        for (int x = 0; x < w; ++x) {
          p0[x] = sample16(src + 6 * x, shift);
          p1[x] = sample16(src + 6 * x + 2, shift);
          p2[x] = sample16(src + 6 * x + 4, shift);
        }
        break;
      }
    }
  }
  return true;
}
