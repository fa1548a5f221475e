// Clipboard text, pictures and file lists, with an in-memory stand-in for the desktop
// clipboard and the desktop's own over SDL and xclip.
#include "platform/clipboard.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>

#include "platform/shell.h"

namespace vkr::platform {
namespace {

// Writes until the whole block is out, since one write may take only part of it. An interrupted
// call is tried again, and a result of 0 counts as failure so that the loop cannot spin without
// progress. A size of 0 succeeds without a write.
bool write_whole(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Holds either text or the bytes of one type: each setter drops what the other had stored. The
// setters and getters copy or move whole values under the lock, so callers on several threads see
// one offer or the next, not a mix.
class memory_clipboard final : public clipboard_backend {
 public:
  bool get_text(std::u16string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty text that was set still counts as text; only a missing one gives false, and the
    // caller's string is then left as it was.
    if (!text_) return false;
    text = *text_;
    return true;
  }
  void set_text(const std::u16string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
    type_.clear();
    data_.clear();
  }
  std::vector<std::string> data_types() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type_.empty()) return {};
    return {type_};
  }
  bool get_data(const std::string& type, std::size_t cap,
                std::vector<std::uint8_t>& bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Data over the cap is refused whole rather than cut, so a caller never gets a truncated
    // picture or list.
    if (type_.empty() || type != type_ || data_.size() > cap) return false;
    bytes = data_;
    return true;
  }
  bool set_data(const std::string& type, std::vector<std::uint8_t> bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.reset();
    type_ = type;
    data_ = std::move(bytes);
    return true;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.reset();
    type_.clear();
    data_.clear();
  }

 private:
  std::mutex mutex_;  // guards text_, type_ and data_
  std::optional<std::u16string> text_;
  std::string type_;  // empty: no data
  std::vector<std::uint8_t> data_;
};

// The process-wide state behind the free functions. It starts with an in-memory clipboard and an
// empty PNG decoder, so calls work before anything is installed.
struct slot {
  std::mutex mutex;  // guards backend and png
  std::shared_ptr<clipboard_backend> backend = std::make_shared<memory_clipboard>();
  clipboard_picture_decoder png;
};

slot& the_slot() {
  // Built on first use, which C++ makes thread-safe, so it is also ready for a call made while
  // other static objects are being built.
  static slot s;
  return s;
}

// Hands out a shared reference and releases the lock before the backend is used. A slow request
// then does not hold up other callers, and a backend replaced in the meantime lives until its last
// call ends.
std::shared_ptr<clipboard_backend> current() {
  auto& s = the_slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.backend;
}

// Returns a copy so that decoding runs outside the lock; the copy is empty when no decoder is
// installed, which callers test for.
clipboard_picture_decoder png_decoder() {
  auto& s = the_slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.png;
}

// UTF-8 and UTF-16 for the text that crosses to the window system.
std::string to_utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Only a high surrogate directly followed by a low one makes a pair, and the length test keeps
    // the look-ahead inside the text.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The increment of i consumes the low half. For D83C DFAC this gives 0x10000 + 0xF000 +
      // 0x3AC = U+1F3AC, which is written below as F0 9F 8E AC.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Malformed sequences become U+FFFD, one for each byte that cannot start a character.
std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // The leading bits of the first byte tell how many bytes follow: C3 asks for one, F0 for
    // three. A stray continuation byte or one from F8 up gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the text is malformed, and this test also keeps the loop
    // below from reading past it.
    bool ok = extra >= 0 && i + extra < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (t & 0x3F);
    }
    static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Refuses characters written longer than needed (C0 80 gives 0, below the 0x80 that two bytes
    // must reach), values above the Unicode range, and encoded surrogates. The test of ok comes
    // first because extra may be -1 and would index outside the table.
    if (ok && (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out += u'\uFFFD';
      // Moves on by one byte only, so a good character after a broken start is kept: C3 41 becomes
      // U+FFFD and then "A".
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // The inverse of the pairing in to_utf8: U+1F3AC less 0x10000 is 0xF3AC, whose upper bits
      // give D83C and lower ten bits DFAC.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Text through SDL; the rest through xclip, which asks the owner of the selection. When
// the owner is this program (SDL holds the text it was given), only the UI thread can
// answer, so the wait pumps SDL's events.
class desktop_clipboard final : public clipboard_backend {
 public:
  // SDL gives an empty text when there is none (it waits a bounded time for the owner).
  bool get_text(std::u16string& text) override {
    char* raw = SDL_GetClipboardText();
    if (!raw) return false;
    // The text is converted before SDL's buffer is freed, and the buffer is freed on both
    // outcomes. With no text the caller's string stays unchanged.
    const bool any = raw[0] != 0;
    if (any) text = to_utf16(raw);
    SDL_free(raw);
    return any;
  }
  void set_text(const std::u16string& text) override {
    SDL_SetClipboardText(to_utf8(text).c_str());
  }

  std::vector<std::string> data_types() override {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> types;
    // The special target TARGETS lists the types on offer, one a line, here at most 64 KiB of
    // them. A failed request gives an empty list, the same as an empty clipboard.
    if (!xclip("TARGETS", 1 << 16, bytes)) return types;
    std::string line;
    for (const std::uint8_t b : bytes) {
      if (b == '\n') {
        if (!line.empty()) types.push_back(line);
        line.clear();
      } else if (b != '\r') {
        line += static_cast<char>(b);
      }
    }
    // The last type may come without a line end.
    if (!line.empty()) types.push_back(line);
    return types;
  }

  bool get_data(const std::string& type, std::size_t cap,
                std::vector<std::uint8_t>& bytes) override {
    return xclip(type, cap, bytes);
  }

  // xclip reads the bytes from a private file, then serves them from a process of its own
  // until another program takes the clipboard; the file goes once it has been read.
  bool set_data(const std::string& type, std::vector<std::uint8_t> bytes) override {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over, as it would depend on the current folder.
    std::string file = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/velkaro-clip-XXXXXX";
    // mkstemp writes the chosen name into the string itself, so from here on file names the real
    // file.
    const int fd = ::mkstemp(file.data());
    if (fd < 0) return false;
    const bool written = write_whole(fd, bytes.data(), bytes.size());
    ::close(fd);
    const int child =
        written
            ? detail::spawn_program({"xclip", "-selection", "clipboard", "-t", type, "-i", file})
            : -1;
    // Covers both a failed write and a failed start; nobody else would remove the file then.
    if (child < 0) {
      ::unlink(file.c_str());
      return false;
    }
    // The file must outlive this call because xclip reads it later, so it goes when the started
    // process ends, whatever its status. The lambda copies the name for the same reason. True
    // therefore means that xclip was started, and the new offer may appear a little later.
    detail::reap_in_background(child, [file](int) { ::unlink(file.c_str()); });
    return true;
  }

 private:
  // Type lists and data share this request, so both have the same time-out and both keep pumping
  // events while they wait.
  static bool xclip(const std::string& target, std::size_t cap, std::vector<std::uint8_t>& bytes) {
    return detail::run_for_output({"xclip", "-selection", "clipboard", "-o", "-t", target},
                                  clipboard_timeout_ms, cap, bytes, [] { SDL_PumpEvents(); });
  }
};

bool offers(const std::vector<std::string>& types, const char* type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Reads bytes one by one, so the address needs no alignment. The top byte is widened to unsigned
// first, because shifting it by 24 as an int could reach the sign bit.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The bitmap's pixels start at pixel_offset from its header when given (a BMP file says
// where), else right after the masks and the colour table.
bool decode_bitmap(const std::uint8_t* data, std::size_t size,
                   std::optional<std::uint64_t> pixel_offset, clipboard_picture& picture) {
  // The size is tested before the first field is read; all fields used below lie within these 40
  // bytes.
  if (!data || size < 40 || le32(data) != 40) return false;
  const std::int32_t width = static_cast<std::int32_t>(le32(data + 4));
  const std::int32_t height = static_cast<std::int32_t>(le32(data + 8));
  const unsigned planes = le16(data + 12);
  const unsigned bits = le16(data + 14);
  const std::uint32_t compression = le32(data + 16);
  const std::uint32_t colours_used = le32(data + 32);
  if (planes != 1 || (bits != 16 && bits != 24 && bits != 32)) return false;
  if (compression != 0 && compression != 3) return false;

  std::uint64_t start = 40;
  std::uint32_t masks[3] = {0x7c00, 0x3e0, 0x1f};  // red, green, blue
  if (compression == 3) {
    if (size < 52) return false;
    for (int i = 0; i < 3; ++i) masks[i] = le32(data + 40 + 4 * i);
    // The 24- and 32-bit loops take blue, green and red from fixed bytes, so only the masks that
    // match that order are accepted. For 16 bits the masks are applied as given.
    if (bits != 16 && (masks[0] != 0xff0000 || masks[1] != 0xff00 || masks[2] != 0xff))
      return false;
    start += 12;
  }
  // A colour table is skipped, not used. The sum is made in 64 bits because the count comes from
  // the data and four times it can exceed 32 bits.
  start += std::uint64_t{colours_used} * 4;
  if (pixel_offset) {
    // Pixels may begin later than the headers end, but not inside the header, masks or table.
    if (*pixel_offset < start) return false;
    start = *pixel_offset;
  }

  // INT32_MIN has no positive height.
  if (width < 1 || height == 0 || height == INT_MIN) return false;
  const bool top_down = height < 0;
  const std::int32_t rows = top_down ? -height : height;
  // Rounds a row up to a multiple of 4 bytes: three 24-bit pixels take 9 bytes and are stored in
  // 12.
  const std::uint64_t row_bytes =
      (std::uint64_t{bits} * static_cast<std::uint64_t>(width) / 8 + 3) & ~std::uint64_t{3};
  // Testing start first keeps size - start from wrapping. The product fits in 64 bits even for the
  // largest width and height, and the last row must have its padding too. Up to this point the
  // picture is untouched, so a refused layout leaves the caller's value as it was.
  if (start > size || row_bytes * static_cast<std::uint64_t>(rows) > size - start) return false;

  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t count = w * static_cast<std::size_t>(rows);
  const int channels = bits == 32 ? 4 : 3;
  // All four planes are emptied first, so a picture used again keeps no alpha plane from an
  // earlier decode.
  for (int c = 0; c < 4; ++c) picture.planes[c].clear();
  for (int c = 0; c < channels; ++c) picture.planes[c].assign(count, 0);
  picture.width = width;
  picture.height = rows;
  picture.channels = channels;

  std::uint8_t* b = picture.planes[0].data();
  std::uint8_t* g = picture.planes[1].data();
  std::uint8_t* r = picture.planes[2].data();
  std::uint8_t* a = channels == 4 ? picture.planes[3].data() : nullptr;
  bool any_alpha = false;
  for (std::int32_t y = 0; y < rows; ++y) {
    // Output rows run top first: with two rows stored bottom-up, output row 0 is read from stored
    // row 1.
    const std::int32_t source_row = top_down ? y : rows - 1 - y;
    const std::uint8_t* s = data + start + row_bytes * static_cast<std::uint64_t>(source_row);
    const std::size_t o = static_cast<std::size_t>(y) * w;
    if (bits == 24) {
      for (std::size_t x = 0; x < w; ++x, s += 3) {
        b[o + x] = s[0];
        g[o + x] = s[1];
        r[o + x] = s[2];
      }
    } else if (bits == 32) {
      for (std::size_t x = 0; x < w; ++x, s += 4) {
        b[o + x] = s[0];
        g[o + x] = s[1];
        r[o + x] = s[2];
        a[o + x] = s[3];
        any_alpha |= s[3] != 0;
      }
    } else {
      // Each channel scales by its mask directly: (v & mask) * 255 / mask.
      auto channel = [](std::uint32_t v, std::uint32_t mask) -> std::uint8_t {
        // No shift is needed, as the mask's position cancels out: 0x4000 under 0x7c00 gives 0x4000
        // * 255 / 0x7c00 = 131. A zero mask would divide by zero, so it gives 0.
        return mask ? static_cast<std::uint8_t>(std::uint64_t{v & mask} * 255 / mask) : 0;
      };
      for (std::size_t x = 0; x < w; ++x, s += 2) {
        const std::uint32_t v = le16(s);
        r[o + x] = channel(v, masks[0]);
        g[o + x] = channel(v, masks[1]);
        b[o + x] = channel(v, masks[2]);
      }
    }
  }
  // Many programs leave the fourth byte of 32-bit pixels unset: such a picture is opaque.
  if (channels == 4 && !any_alpha) {
    picture.channels = 3;
    picture.planes[3] = {};
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool this_host(std::string_view host) {
  if (host.empty() || host == "localhost") return true;
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

std::optional<std::string> file_path(std::string_view uri) {
  constexpr std::string_view scheme = "file:";
  if (uri.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !this_host(rest.substr(0, slash))) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '?' || rest[i] == '#') return std::nullopt;  // not a plain file address
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must lie within the text, so an address ending in "%2" is refused whole.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex_digit(rest[i + 1]), lo = hex_digit(rest[i + 2]);
    // %00 is refused because a zero byte would end the path early in any C call that takes it.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return path;
}

}  // namespace

void install_clipboard(std::shared_ptr<clipboard_backend> backend) {
  auto& s = the_slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Null gives a fresh in-memory clipboard, so the slot always holds a backend and current() needs
  // no null test by its callers.
  s.backend = backend ? std::move(backend) : std::make_shared<memory_clipboard>();
}

std::shared_ptr<clipboard_backend> make_desktop_clipboard() {
  return std::make_shared<desktop_clipboard>();
}

void install_clipboard_png_decoder(clipboard_picture_decoder decoder) {
  auto& s = the_slot();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.png = std::move(decoder);
}

bool get_clipboard_text(std::u16string& text) {
  std::u16string raw;
  if (!current()->get_text(raw)) return false;
  // Without a zero, find gives npos and substr keeps the whole text.
  text = raw.substr(0, raw.find(u'\0'));
  return true;
}

bool get_clipboard_text(std::string& text) {
  std::u16string wide;
  if (!get_clipboard_text(wide)) return false;
  text = to_utf8(wide);
  return true;
}

void set_clipboard_wide_text(const std::u16string& text) { current()->set_text(text); }

void set_clipboard_text(const std::string& text) { set_clipboard_wide_text(to_utf16(text)); }

bool set_clipboard_data(const std::string& type, std::vector<std::uint8_t> bytes) {
  return current()->set_data(type, std::move(bytes));
}

// The in-memory clipboard needs its own clear, since an empty text set there would still count as
// text. For another backend an empty text is the only means, and the desktop one reads that back
// as none.
void clear_clipboard() {
  auto b = current();
  if (auto* m = dynamic_cast<memory_clipboard*>(b.get()))
    m->clear();
  else
    b->set_text(u"");
}

bool clipboard_has_text() {
  std::u16string text;
  return current()->get_text(text);
}

bool clipboard_has_image() {
  const auto types = current()->data_types();
  // Looks only at the types on offer, without fetching bytes, so get_clipboard_image can still
  // fail after this gives true. PNG counts only when a decoder is there to read it.
  return offers(types, "image/bmp") || (png_decoder() && offers(types, "image/png"));
}

bool get_clipboard_image(clipboard_picture& picture) {
  // One backend serves the list and the reads, even if another is installed meanwhile.
  auto backend = current();
  const auto types = backend->data_types();
  const auto png = png_decoder();
  std::vector<std::uint8_t> bytes;
  // A crafted or broken picture, or one too large to hold, gives false.
  try {
    if (png && offers(types, "image/png") &&
        backend->get_data("image/png", clipboard_picture_cap, bytes) && png(bytes, picture))
      return true;
    // Reached also when the PNG was too large, did not arrive or was refused by its decoder, so a
    // BMP offered beside it still gets its chance.
    if (offers(types, "image/bmp") && backend->get_data("image/bmp", clipboard_picture_cap, bytes))
      return decode_bmp_file(bytes.data(), bytes.size(), picture);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}

bool get_clipboard_files(std::vector<std::string>& paths) {
  paths.clear();
  auto backend = current();
  std::vector<std::uint8_t> bytes;
  if (!offers(backend->data_types(), "text/uri-list") ||
      !backend->get_data("text/uri-list", clipboard_list_cap, bytes))
    return false;
  return decode_uri_list(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), paths);
}

// Fetches and decodes the list, since the type alone does not tell whether it names a local file.
bool clipboard_has_files() {
  std::vector<std::string> paths;
  return get_clipboard_files(paths);
}

bool decode_dib(const std::uint8_t* data, std::size_t size, clipboard_picture& picture) {
  return decode_bitmap(data, size, std::nullopt, picture);
}

bool decode_bmp_file(const std::uint8_t* data, std::size_t size, clipboard_picture& picture) {
  if (!data || size < 14 || data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t offset = le32(data + 10);
  // Keeps the subtraction below from wrapping. The file counts from its own start and the bitmap
  // from its header, so the usual 54 becomes 40.
  if (offset < 14) return false;
  return decode_bitmap(data + 14, size - 14, std::uint64_t{offset} - 14, picture);
}

bool decode_uri_list(std::string_view text, std::vector<std::string>& paths) {
  paths.clear();
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The rest is advanced before the line is judged, so skipped lines cannot stall the loop; a
    // last line without a line end leaves an empty rest.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (auto path = file_path(line)) paths.push_back(std::move(*path));
  }
  return !paths.empty();
}

}  // namespace vkr::platform
