// The registry of image formats by lower-case extension: the one place that
// knows every format.
#include <algorithm>
#include <map>
#include <string>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/text.h"

namespace img {
namespace {

// Every registered extension. A format whose class is not built yet has no
// object and its extensions answer as unsupported; adding a format means
// naming its object (formats/format_objects.h) on its line. A table, instead
// of a registration object in each unit, also keeps the linker from dropping
// format units out of the static library.
struct entry {
  const char* extension;
  const format& (*object)();
};
// clang-format off
// One line a format, a comment between, so that formats join without merge conflicts.
constexpr entry table[] = {
    // BMP
    {"bmp", bmp_format}, {"dib", bmp_format},
    // DDS
    {"dds", dds_format},
    // DNG
    {"dng", dng_format},
    // DPX and Cineon
    {"dpx", dpx_format}, {"cin", dpx_format},
    // EXR
    {"exr", exr_format}, {"sxr", exr_format},
    // Radiance HDR
    {"hdr", hdr_format},
    // IFF
    {"iff", iff_format},
    // JPEG
    {"jpg", jpeg_format}, {"jpeg", jpeg_format},
    // Softimage PIC
    {"pic", xsi_pic_format},
    // PNG
    {"png", png_format},
    // PSD
    {"psd", psd_format},
    // RLA and RPF
    {"rla", rla_format}, {"rpf", rla_format},
    // SGI
    {"sgi", sgi_format}, {"sgi16", sgi_format}, {"rgb", sgi_format}, {"rgb16", sgi_format},
    // TGA
    {"tga", tga_format},
    // TIFF
    {"tiff", tiff_format}, {"tif", tiff_format}, {"ftif", tiff_format},
    // vrimg
    {"vrimg", vrimg_format}, {"vri", vrimg_format},
    // raw YUV
    {"yuv", yuv_format},
};
// clang-format on
static_assert(std::size(table) == 28);

using format_registry = std::map<std::string, const format*>;

// Built on first use (static initialisation of any unit may come first) and
// read-only once the entry function runs.
format_registry& the_registry() {
  static format_registry r = [] {
    format_registry built;
    for (const auto& e : table)
      if (e.object) built[e.extension] = &e.object();
    return built;
  }();
  return r;
}

const format& require_format(const char* path, const char* extension) {
  const format* f = find_format(path, extension);
  if (!f) throw io::invalid_format(path ? path : "", "Unrecognized file type");
  return *f;
}

}  // namespace

void write_unsupported(const char* path) {
  throw io::logic_error(path ? path : "", "Unsupported functionality");
}

int written_planes(const image& picture, const char* path, int (&used)[4]) {
  int n = 0;
  for (int i = 0; i < 8 && n < 4; ++i)
    if (picture.channels[i]) used[n++] = i;
  if (n == 0) throw io::logic_error(path ? path : "", "Cannot export an empty image");
  return n;
}

void require_byte_planes(const image& picture, const char* path, const int* planes, int count) {
  const std::size_t pixels =
      std::size_t(std::max(picture.width, 0)) * std::size_t(std::max(picture.height, 0));
  for (int i = 0; i < count; ++i) {
    const int p = planes[i];
    if (picture.bits[p] != 8 || picture.planes[p].size() < pixels)
      throw io::invalid_format(path ? path : "", "Only 8-bit images can be exported");
  }
}

void register_format(const char* extension, const format* format) {
  the_registry()[extension] = format;
}

const format* find_format(const char* path, const char* extension) {
  std::string ext;
  if (extension) {
    ext = extension;
  } else {
    if (!path) return nullptr;
    const std::string p = path;
    const auto dot = p.rfind('.');
    if (dot == std::string::npos) return nullptr;
    ext = p.substr(dot + 1);
  }
  const auto& r = the_registry();
  const auto it = r.find(to_lower(ext));
  return it == r.end() ? nullptr : it->second;
}

bool is_supported(const char* path, const char* extension) {
  return find_format(path, extension) != nullptr;
}

void import_image(image& out, const char* path, const char* extension, const layer* selection) {
  const format& f = require_format(path, extension);
  static const layer whole;
  f.read(out, path, selection ? *selection : whole);
}

void list_layers(const char* path, const char* extension, std::vector<layer>& layers) {
  require_format(path, extension).list_layers(path, layers);
}

void export_image(const image& picture, const char* path, const char* extension,
                  const export_options& options) {
  require_format(path, extension).write(picture, path, options);
}

void export_image(const image& picture, std::FILE* out, const char* name, const char* extension,
                  const export_options& options) {
  if (!extension) throw io::invalid_format(name ? name : "", "Unrecognized file type");
  require_format(name, extension).write_stream(picture, out, name ? name : "", options);
}

}  // namespace img
