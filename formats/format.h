// The image file format interface and the registry that finds a format by the
// lower-cased file extension (file contents are never sniffed).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace img {

struct image;
struct float_image;
class transfer;

// One selectable layer inside a multi-layer file; the default is the whole image.
struct layer {
  std::int32_t kind = 0;    // 0 whole image, 1 vrimg channel, 2 named EXR layer
  std::int32_t index = -1;  // -1: none
  std::string name;         // as the file gives it, UTF-8

  friend bool operator==(const layer&, const layer&) = default;
};

struct export_options {
  std::int32_t compression = 0;  // 0: the format's default
  std::int32_t quality = 90;
  bool exclude_alpha = false;
};

// A stateless file format: one constant object per format serves every thread.
// Paths are UTF-8. Failures are io:: exceptions named by the path, with two
// exceptions: an error inside libjpeg or libpng (the JPEG and PNG formats)
// arrives as std::runtime_error carrying the library's message, and a failed
// allocation as std::bad_alloc after the allocation retry. Callers that read
// pictures for the player therefore treat every std::exception from a read as
// that frame's failure.
class format {
 public:
  virtual ~format() = default;
  // Clears layers and lists the file's selectable layers; the base lists none.
  virtual void list_layers(const char* path, std::vector<layer>& layers) const;
  // Replaces the whole image with the file's picture, its path, centre and attributes.
  virtual void read(image& out, const char* path, const layer& selection) const = 0;
  // The 8-bit display picture; with a scratch image the file's own picture is read
  // there and its storage reused.
  virtual void read_display(image& out, const char* path, const layer& selection,
                            const transfer& transfer, image* scratch) const;
  virtual const char* name() const = 0;
  virtual void write(const image& picture, const char* path,
                     const export_options& options) const = 0;
  // Writes into an open stream that the caller keeps and closes, flushed when it
  // returns; name names the stream in errors. A stream's write error leaves its error
  // indicator set, whatever is thrown. The base refuses, as write_unsupported does.
  virtual void write_stream(const image& picture, std::FILE* out, const char* name,
                            const export_options& options) const;
  // Whether the format keeps more than 8 bits and is best used through the float calls.
  virtual bool prefers_float() const;
  virtual void read_float(float_image& out, const char* path, const layer& selection,
                          const transfer& transfer, bool linear, image* scratch) const;
  // The base writes an 8-bit picture of the float image through write.
  virtual void write_float(const float_image& picture, const char* path,
                           const export_options& options) const;
};

// The write of a read-only format: io::logic_error "Unsupported functionality",
// without touching the file system.
[[noreturn]] void write_unsupported(const char* path);

// The first planes that hold a channel, in plane order, at most four, into used;
// returns their count. A picture without channels is io::logic_error
// "Cannot export an empty image".
int written_planes(const image& picture, const char* path, int (&used)[4]);

// The 8-bit writers' test of the planes they write (count indices into picture.planes):
// each must hold one byte a sample for the whole picture, else io::invalid_format "Only
// 8-bit images can be exported", before any file is touched: half-float or packed
// samples written as bytes would be noise. Callers convert such pictures for display.
void require_byte_planes(const image& picture, const char* path, const int* planes, int count);

// Sets registry[extension] = format; the extension is lower case, without the dot.
void register_format(const char* extension, const format* format);

// The format of the explicit extension, or else of the text after the path's last
// "."; nullptr when there is none or it is not registered.
const format* find_format(const char* path, const char* extension = nullptr);
bool is_supported(const char* path, const char* extension = nullptr);

// These throw io::invalid_format (path, "Unrecognized file type") when no format
// is found, before anything is opened.
void import_image(image& out, const char* path, const char* extension = nullptr,
                  const layer* selection = nullptr);
void list_layers(const char* path, const char* extension, std::vector<layer>& layers);
void export_image(const image& picture, const char* path, const char* extension = nullptr,
                  const export_options& options = export_options());
// Into an open stream, the format named by its extension (a stream has none of its own);
// so far only JPEG writes to streams.
void export_image(const image& picture, std::FILE* out, const char* name, const char* extension,
                  const export_options& options = export_options());

}  // namespace img
