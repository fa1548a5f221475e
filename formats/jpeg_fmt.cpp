// JPEG (JFIF) files through libjpeg: 8-bit greyscale and colour files are read,
// one- and three-channel 8-bit pictures written at the chosen quality (4:4:4), to a
// named file or an open stream.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/format.h"
#include "formats/format_objects.h"
#include "formats/jpeg_error.h"
#include "formats/read_kit.h"
#include "formats/scope_guard.h"
#include "foundation/file_utils.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/swizzle.h"

// After jpeglib.h (through jpeg_error.h), which it needs.
#include <jerror.h>

namespace img {
namespace {

// Closes a file that was only read; closing cannot lose data then.
void close_read(std::FILE* file) { std::fclose(file); }

// Closes a written file, so that a full disk or a failed flush is an error
// rather than a short file.
void close_written(std::FILE* file, const char* path) {
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (std::fclose(file) != 0 || failed) throw io::write_error(path, failed ? error : errno);
}

// Notes the end-of-data warning, then lets libjpeg report it as usual.
void note_end_of_data(j_common_ptr codec, int level) {
  auto* state = reinterpret_cast<jpeg_error_state*>(codec->err);
  // Without restart markers, a marker met inside the coded data ends it as
  // surely as the end of the file does: libjpeg decodes nothing after it.
  const int code = codec->err->msg_code;
  const bool restarts =
      !codec->is_decompressor || reinterpret_cast<j_decompress_ptr>(codec)->restart_interval;
  if (level < 0 && (code == JWRN_JPEG_EOF || (code == JWRN_HIT_MARKER && !restarts)))
    state->data_ended = true;
  state->default_emit_message(codec, level);
}

class jpeg_fmt final : public format {
 public:
  const char* name() const override { return "jpeg"; }

  void read(image& out, const char* path, const layer&) const override {
    std::FILE* file = fopen_utf8(path, "rbS");
    if (!file) throw io::open_error(path, errno);
    scope_guard close_file([file] { close_read(file); });

    jpeg_decompress_struct codec{};
    jpeg_error_state error;
    codec.err = jpeg_install_error_exit(error);
    error.default_emit_message = error.manager.emit_message;
    error.manager.emit_message = note_end_of_data;
    jpeg_call(error, [&] { jpeg_create_decompress(&codec); });
    scope_guard destroy_codec([&codec] { jpeg_destroy_decompress(&codec); });

    jpeg_call(error, [&] {
      jpeg_stdio_src(&codec, file);
      jpeg_read_header(&codec, TRUE);
    });
    // The planes are sized from the header: check them before libjpeg sets up
    // its buffers for the image.
    read_kit::check_plane(path, codec.image_width, codec.image_height, 1);
    jpeg_call(error, [&] { jpeg_start_decompress(&codec); });

    const int components = codec.output_components;
    if (components != 1 && components != 3)
      throw io::invalid_format(path, "Invalid number of channels");
    const auto width = static_cast<std::int32_t>(codec.output_width);
    const auto height = static_cast<std::int32_t>(codec.output_height);
    read_kit::check_plane(path, width, height, 1);
    out.create(components == 1 ? "L" : "BGR", 8, width, height);
    out.set_path(path);
    out.center[0] = width / 2;
    out.center[1] = height / 2;

    const auto count = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> line(components == 3 ? count * 3 : 0);
    // When the data ends among the rows of a single-scan file, the rows
    // still to come hold nothing of the file: they stay black instead of
    // being decoded one by one, so that a small cut file that promises a
    // large picture costs no more than its size.
    const bool ended_before_rows = error.data_ended;
    bool stopped = false;
    while (codec.output_scanline < codec.output_height) {
      const std::size_t at = std::size_t{codec.output_scanline} * count;
      JSAMPROW row = components == 1 ? out.planes[0].data() + at : line.data();
      JDIMENSION got = 0;
      jpeg_call(error, [&] { got = jpeg_read_scanlines(&codec, &row, 1); });
      if (got != 1) break;  // a suspending source never happens with stdio
      if (components == 3)
        split_rgb(line.data(), out.planes[2].data() + at, out.planes[1].data() + at,
                  out.planes[0].data() + at, count);
      if (!ended_before_rows && error.data_ended) {
        stopped = true;
        break;
      }
    }
    if (stopped)
      jpeg_call(error, [&] { jpeg_abort_decompress(&codec); });
    else
      jpeg_call(error, [&] { jpeg_finish_decompress(&codec); });
    destroy_codec.run();
    close_file.run();
  }

  void write(const image& picture, const char* path, const export_options& options) const override {
    check_writable(picture, path);
    std::FILE* file = fopen_utf8(path, "wb");
    if (!file) throw io::open_error(path, errno);
    scope_guard close_file([file] { std::fclose(file); });
    encode(picture, file, options);
    close_file.dismiss();
    close_written(file, path);
  }

  void write_stream(const image& picture, std::FILE* out, const char* name,
                    const export_options& options) const override {
    check_writable(picture, name);
    encode(picture, out, options);
    if (std::fflush(out) != 0 || std::ferror(out) != 0) throw io::write_error(name, errno);
  }

 private:
  // Refused before a file is touched.
  static void check_writable(const image& picture, const char* path) {
    if (!picture.channels[0]) throw io::invalid_format(path, "Cannot export an empty image");
    if (picture.channels[1] && !picture.channels[2])
      throw io::invalid_format(path, "JPEG does not support two channel images");
    const bool grey = !picture.channels[1];
    const int planes[3] = {0, 1, 2};
    require_byte_planes(picture, path, planes, grey ? 1 : 3);
  }

  static void encode(const image& picture, std::FILE* file, const export_options& options) {
    const bool grey = !picture.channels[1];
    jpeg_compress_struct codec{};
    jpeg_error_state error;
    codec.err = jpeg_install_error_exit(error);
    jpeg_call(error, [&] { jpeg_create_compress(&codec); });
    scope_guard destroy_codec([&codec] { jpeg_destroy_compress(&codec); });

    const int width = std::max(picture.width, 0);
    const int height = std::max(picture.height, 0);
    const int quality = options.quality;
    jpeg_call(error, [&] {
      jpeg_stdio_dest(&codec, file);
      codec.image_width = static_cast<JDIMENSION>(width);
      codec.image_height = static_cast<JDIMENSION>(height);
      codec.input_components = grey ? 1 : 3;
      codec.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
      jpeg_set_defaults(&codec);
      jpeg_set_quality(&codec, quality, TRUE);
      if (!grey) {
        codec.comp_info[0].h_samp_factor = 1;
        codec.comp_info[0].v_samp_factor = 1;
      }
      codec.optimize_coding = TRUE;
      jpeg_start_compress(&codec, TRUE);
    });

    const auto count = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> line(grey ? 0 : count * 3);
    for (int y = 0; y < height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * count;
      JSAMPROW row;
      if (grey) {
        row = const_cast<std::uint8_t*>(picture.planes[0].data() + at);
      } else {
        const std::uint8_t* r = picture.planes[2].data() + at;
        const std::uint8_t* g = picture.planes[1].data() + at;
        const std::uint8_t* b = picture.planes[0].data() + at;
        for (std::size_t x = 0; x < count; ++x) {
          line[3 * x] = r[x];
          line[3 * x + 1] = g[x];
          line[3 * x + 2] = b[x];
        }
        row = line.data();
      }
      jpeg_call(error, [&] { jpeg_write_scanlines(&codec, &row, 1); });
    }
    jpeg_call(error, [&] { jpeg_finish_compress(&codec); });
    destroy_codec.run();
  }
};

}  // namespace

const format& jpeg_format() {
  static const jpeg_fmt object;
  return object;
}

}  // namespace img
