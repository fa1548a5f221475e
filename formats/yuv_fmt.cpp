// Headerless packed 4:2:2 video frames (U Y V Y), recognised by file size alone.
#include <cstring>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/swizzle.h"
#include "platform/direct_read.h"
#include "platform/files.h"

namespace img {
namespace {

struct resolution {
  std::int64_t bytes;
  std::int32_t width, height;
};
// Every row keeps bytes equal to width * height * 2, for example 720 * 576 * 2 = 829440. The read
// sizes its buffer from bytes but walks it by width and height, so a row breaking this could run
// past the buffer. The sizes are all distinct, so at most one row matches.
constexpr resolution resolutions[] = {
    {168960, 352, 240},    {202752, 352, 288},   {614400, 640, 480},   {675840, 704, 480},
    {684288, 704, 486},    {691200, 720, 480},   {699840, 720, 486},   {721920, 752, 480},
    {730944, 752, 486},    {811008, 704, 576},   {829440, 720, 576},   {866304, 752, 576},
    {884736, 768, 576},    {960000, 800, 600},   {1572864, 1024, 768}, {1843200, 1280, 720},
    {2621440, 1280, 1024}, {4147200, 1920, 1080}};

class yuv_fmt final : public format {
 public:
  const char* name() const override { return "yuv"; }
  void write(const image&, const char* path, const export_options&) const override {
    write_unsupported(path);
  }

  void read(image& out, const char* path, const layer&) const override {
    vkr::platform::file_status status;
    // A path that exists but is not a regular file, such as a directory, also counts as an open
    // failure.
    if (vkr::platform::stat_path(path, status) != 0 || !status.is_regular)
      throw io::open_error(path, "CreateFile");
    const resolution* found = nullptr;
    for (const auto& r : resolutions)
      if (r.bytes == status.size) found = &r;
    if (!found) throw io::invalid_format(path, "Unrecognized YUV resolution or format");
    const std::int32_t w = found->width, h = found->height;
    // From here on out is already reshaped, so a later read_error leaves it changed; the two
    // throws above leave it untouched.
    out.create("BGR", 8, w, h);
    out.set_path(path);
    out.center[0] = w / 2;
    out.center[1] = h / 2;

    // The frame comes in with one read into aligned storage, so the
    // unbuffered mode needs no bounce buffer.
    const auto size = static_cast<std::size_t>(found->bytes);
    auto buffer = vkr::platform::allocate_aligned(size);
    const auto mode = vkr::platform::default_block_read_mode();
    bool ok = vkr::platform::read_block(path, 0, buffer.get(), size, mode);
    // Only a failed direct read is tried again, sequentially and into the same buffer; a failure
    // in another mode goes straight to read_error.
    if (!ok && mode == vkr::platform::block_read_mode::direct)
      ok = vkr::platform::read_block(path, 0, buffer.get(), size,
                                     vkr::platform::block_read_mode::sequential);
    if (!ok) throw io::read_error(path, "ReadFile");

    const std::uint8_t* src = buffer.get();
    std::uint8_t* b = out.planes[0].data();
    std::uint8_t* g = out.planes[1].data();
    std::uint8_t* r = out.planes[2].data();
#pragma omp parallel for schedule(static)
    for (std::int32_t y = 0; y < h; ++y) {
      // Counts pixels, not bytes: for y = 1 and w = 720 the planes start at 720 and the source at
      // byte 1440. Rows write disjoint ranges, so the threads need no locking.
      const std::size_t at = static_cast<std::size_t>(y) * w;
      yuv422_to_planes(src + at * 2, b + at, g + at, r + at, static_cast<std::size_t>(w));
    }
  }
};

}  // namespace

const format& yuv_format() {
  static const yuv_fmt object;
  return object;
}

}  // namespace img
