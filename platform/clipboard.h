// Clipboard services: text, pictures and file lists. The window layer installs the
// desktop clipboard; until it does (and in tests) an in-memory clipboard serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vkr::platform {

class clipboard_backend {
 public:
  virtual ~clipboard_backend() = default;
  // False when the clipboard cannot be opened or holds no text.
  virtual bool get_text(std::u16string& text) = 0;
  virtual void set_text(const std::u16string& text) = 0;
  // The data types on offer, as MIME names ("image/png", "text/uri-list"); empty when
  // there are none or the clipboard does not answer.
  virtual std::vector<std::string> data_types() { return {}; }
  // The bytes of one data type. False when the type is not on offer, holds more than
  // cap bytes, or is not answered in time.
  virtual bool get_data(const std::string& type, std::size_t cap,
                        std::vector<std::uint8_t>& bytes) {
    (void)type, (void)cap, (void)bytes;
    return false;
  }
  // Offers the bytes as the clipboard's one data type in place of what it held; false
  // when the clipboard cannot take them.
  virtual bool set_data(const std::string& type, std::vector<std::uint8_t> bytes) {
    (void)type, (void)bytes;
    return false;
  }
};

// Installs the clipboard; null restores an empty in-memory clipboard.
void install_clipboard(std::shared_ptr<clipboard_backend> backend);

// The desktop's clipboard: text through the window system's clipboard (the main window's
// video system must be running), other data through the xclip program, each request
// with a time-out and a size cap. Call it on the UI thread only.
std::shared_ptr<clipboard_backend> make_desktop_clipboard();

// Limits of one clipboard request.
constexpr std::uint32_t clipboard_timeout_ms = 3000;
constexpr std::size_t clipboard_picture_cap = std::size_t{512} << 20;
constexpr std::size_t clipboard_list_cap = std::size_t{16} << 20;

// Text.
// Copies the clipboard's UTF-16 text up to its first zero; false when there is none.
bool get_clipboard_text(std::u16string& text);
// The same as UTF-8 (unpaired surrogates become U+FFFD).
bool get_clipboard_text(std::string& text);
// Puts the text on the clipboard; reports nothing.
void set_clipboard_wide_text(const std::u16string& text);
void set_clipboard_text(const std::string& text);
// Empties the clipboard, so that it holds no text.
void clear_clipboard();
bool clipboard_has_text();

// A picture from the clipboard: 8-bit planes B, G, R and, for four channels, A, each
// width x height bytes with the rows top first.
struct clipboard_picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int channels = 0;  // 3 or 4
  std::vector<std::uint8_t> planes[4];
};

// Decodes PNG bytes; the image layer installs the one of the PNG reader.
using clipboard_picture_decoder =
    std::function<bool(const std::vector<std::uint8_t>& bytes, clipboard_picture& picture)>;
void install_clipboard_png_decoder(clipboard_picture_decoder decoder);

// Puts data of one MIME type ("image/png") on the clipboard; false when it cannot.
bool set_clipboard_data(const std::string& type, std::vector<std::uint8_t> bytes);

// Pictures: PNG (once a decoder is installed) or BMP.
bool clipboard_has_image();
bool get_clipboard_image(clipboard_picture& picture);

// File lists (text/uri-list): the local files it names, as UTF-8 paths in the order
// given. A list that names no local file counts as none.
bool clipboard_has_files();
bool get_clipboard_files(std::vector<std::string>& paths);

// The decoders, on bytes of the clipboard.
// A device-independent bitmap: a 40-byte BITMAPINFOHEADER, one plane, 16, 24 or 32 bits
// per pixel, uncompressed or with the three colour masks; rows of 4-byte multiples,
// bottom-up for a positive height. Every other layout, and a block too short for its
// rows, gives false. A 32-bit picture whose alpha bytes are all 0 comes back as BGR.
bool decode_dib(const std::uint8_t* data, std::size_t size, clipboard_picture& picture);
// A BMP file: the 14-byte file header, then such a bitmap, its pixels where the file
// header says.
bool decode_bmp_file(const std::uint8_t* data, std::size_t size, clipboard_picture& picture);
// text/uri-list: one address a line, "#" lines are comments; file addresses of this
// host become paths, escapes decoded; any other address, or one that decodes to a zero
// byte, is skipped. True when at least one path results.
bool decode_uri_list(std::string_view text, std::vector<std::string>& paths);

}  // namespace vkr::platform
