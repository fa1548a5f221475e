/*
 * Tests the clipboard from its decoders up to the real desktop. Bitmaps are built field by field
 * and decoded, address lists are turned into paths, and the same kinds of data then travel through
 * a made-up backend, the in-memory clipboard, and xclip on a private display. The installed
 * backend and PNG decoder are shared by the whole process, so the tests on the made-up and
 * in-memory backends install theirs first. The made-up backend and its decoder are removed again
 * at the end of their test.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <thread>

#include "platform/shell.h"
#include "platform/test_kits/private_display.h"
#include "platform/window.h"

namespace {

using namespace vkr::platform;
using bytes = std::vector<std::uint8_t>;

// Low byte first, as the decoder reads it; put32 builds on this with the low half first, so
// 0x00ABCDEF is stored as EF CD AB 00.
void put16(bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A bitmap header with the given layout, then the masks, the colour table and the rows.
struct dib {
  // The defaults describe an accepted 24-bit header, so a test sets only the size, the pixels and
  // whatever it wants to differ.
  std::uint32_t header_size = 40;
  std::int32_t width = 0, height = 0;
  unsigned planes = 1, bits = 24;
  std::uint32_t compression = 0, colours_used = 0;
  // Written whenever present, whatever compression says, so a test has to set the two together.
  std::vector<std::uint32_t> masks;
  bytes pixels;

  // Nothing is checked or corrected here, so headers that contradict their data can be built. The
  // 40 bytes of fields are written even for a smaller header_size, and a larger one is filled up
  // with zeros.
  bytes build() const {
    bytes b;
    put32(b, header_size);
    put32(b, static_cast<std::uint32_t>(width));
    put32(b, static_cast<std::uint32_t>(height));
    put16(b, planes);
    put16(b, bits);
    put32(b, compression);
    put32(b, static_cast<std::uint32_t>(pixels.size()));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, colours_used);
    put32(b, 0);
    while (b.size() < header_size) b.push_back(0);
    for (auto m : masks) put32(b, m);
    // The count in the header may claim a table of 4 GiB (0x40000000 entries of 4 bytes); the cap
    // keeps the test from really building it.
    for (std::uint32_t i = 0; i < colours_used && i < 1024; ++i) put32(b, 0x00ABCDEF);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  }
};

bool decode(const dib& d, clipboard_picture& p) {
  const bytes b = d.build();
  return decode_dib(b.data(), b.size(), p);
}

// The channels come in plane order, blue, green, red and then alpha, so expected values read like
// the stored bytes. Row 0 is the top row.
std::vector<int> pixel(const clipboard_picture& p, int x, int y) {
  std::vector<int> v;
  for (int c = 0; c < p.channels; ++c)
    v.push_back(p.planes[c][static_cast<std::size_t>(y * p.width + x)]);
  return v;
}

TEST(clipboard_picture, decodes_the_accepted_layouts) {
  clipboard_picture p;
  // 24 bits, bottom-up, 2 x 2: rows padded to 8 bytes. The first stored row is the bottom one.
  dib d;
  d.width = 2;
  d.height = 2;
  d.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  ASSERT_TRUE(decode(d, p));
  EXPECT_EQ(p.width, 2);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.channels, 3);
  // The top left pixel comes from the second stored row.
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(pixel(p, 1, 1), (std::vector<int>{4, 5, 6}));

  // The same picture top-down arrives upright too.
  dib t = d;
  t.height = -2;
  t.pixels = {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
  ASSERT_TRUE(decode(t, p));
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(pixel(p, 1, 1), (std::vector<int>{4, 5, 6}));

  // 24 bits with masks, and a colour table before the pixels.
  dib m = d;
  m.compression = 3;
  m.masks = {0xff0000, 0xff00, 0xff};
  // The pixels now begin at 40 + 12 + 2 * 4 = 60. A decoder that forgot the masks or the table
  // would return their bytes as colours.
  m.colours_used = 2;
  ASSERT_TRUE(decode(m, p));
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{7, 8, 9}));

  // 32 bits: an all-zero alpha is dropped; one non-zero alpha byte keeps it.
  dib a;
  a.width = 2;
  a.height = 1;
  a.bits = 32;
  a.pixels = {10, 20, 30, 0, 40, 50, 60, 0};
  ASSERT_TRUE(decode(a, p));
  EXPECT_EQ(p.channels, 3);
  EXPECT_TRUE(p.planes[3].empty());
  EXPECT_EQ(pixel(p, 1, 0), (std::vector<int>{40, 50, 60}));
  // Byte 7 is the alpha of the second pixel. The first pixel's alpha stays 0, which shows that the
  // choice is made for the whole picture and not pixel by pixel.
  a.pixels[7] = 1;
  ASSERT_TRUE(decode(a, p));
  EXPECT_EQ(p.channels, 4);
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{10, 20, 30, 0}));
  EXPECT_EQ(pixel(p, 1, 0), (std::vector<int>{40, 50, 60, 1}));

  // 16 bits: 5-5-5 without masks, 5-6-5 with them; (v & mask) * 255 / mask per channel.
  dib s;
  s.width = 3;
  s.height = 1;
  s.bits = 16;
  // As little-endian values these are 0x7fff, 0x7c00 and 0x001f. Red is the last plane, so the red
  // pixel is expected as 0, 0, 255.
  s.pixels = {0xff, 0x7f, 0x00, 0x7c, 0x1f, 0x00, 0, 0};  // white, red, blue; padded to 8
  ASSERT_TRUE(decode(s, p));
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(pixel(p, 1, 0), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(pixel(p, 2, 0), (std::vector<int>{255, 0, 0}));
  s.compression = 3;
  // Green has six bits here, so its full value is 0x7e0 and not 0x3e0 as in the layout without
  // masks.
  s.masks = {0xf800, 0x7e0, 0x1f};
  // 0x07e0 is full green; 0x0400 half of it: 0x400 * 255 / 0x7e0 = 129.
  s.pixels = {0xe0, 0x07, 0x00, 0x04, 0x00, 0xf8, 0, 0};
  ASSERT_TRUE(decode(s, p));
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(pixel(p, 1, 0), (std::vector<int>{0, 129, 0}));
  EXPECT_EQ(pixel(p, 2, 0), (std::vector<int>{0, 0, 255}));
  // A zero mask gives 0.
  s.masks = {0, 0x7e0, 0x1f};
  ASSERT_TRUE(decode(s, p));
  // This pixel is 0xf800, pure red, so with the red mask gone nothing of it is left.
  EXPECT_EQ(pixel(p, 2, 0), (std::vector<int>{0, 0, 0}));
}

TEST(clipboard_picture, refuses_other_layouts_and_short_blocks) {
  dib good;
  good.width = 3;
  good.height = 2;
  good.pixels.assign(24, 7);  // rows of 9 bytes padded to 12
  clipboard_picture p;
  // The unchanged bitmap must decode; otherwise the refusals below could have another cause than
  // the one change each makes.
  ASSERT_TRUE(decode(good, p));

  struct change {
    const char* what;
    void (*apply)(dib&);
  };
  // Each entry makes one layout unacceptable, and its text names the failing case. The huge sizes
  // also guard the size arithmetic: a product that wrapped round could look small enough to fit.
  const change refused[] = {
      {"a version 5 header", [](dib& d) { d.header_size = 124; }},
      {"a core header", [](dib& d) { d.header_size = 12; }},
      {"two planes", [](dib& d) { d.planes = 2; }},
      {"8 bits per pixel", [](dib& d) { d.bits = 8; }},
      {"1 bit per pixel", [](dib& d) { d.bits = 1; }},
      {"run-length compression", [](dib& d) { d.compression = 1; }},
      {"JPEG inside", [](dib& d) { d.compression = 4; }},
      {"24-bit masks that are not the plain ones",
       [](dib& d) {
         d.compression = 3;
         // Red and blue are exchanged here. Such a picture is refused rather than decoded with its
         // colours swapped.
         d.masks = {0xff, 0xff00, 0xff0000};
       }},
      {"masks cut off",
       [](dib& d) {
         d.compression = 3;
         // Without pixels the block ends after 40 bytes, short of the 52 that the masks need; left
         // in place, the pixel bytes would be read as masks.
         d.pixels.clear();
       }},
      {"zero width", [](dib& d) { d.width = 0; }},
      {"negative width", [](dib& d) { d.width = -3; }},
      {"zero height", [](dib& d) { d.height = 0; }},
      {"the most negative height", [](dib& d) { d.height = INT32_MIN; }},
      {"one row short", [](dib& d) { d.pixels.resize(12); }},
      {"the last row one byte short", [](dib& d) { d.pixels.resize(23); }},
      {"a colour table past the end", [](dib& d) { d.colours_used = 0x40000000; }},
      {"a huge width", [](dib& d) { d.width = 0x7fffffff; }},
      {"a huge height", [](dib& d) { d.height = -0x7fffffff; }},
  };
  for (const auto& c : refused) {
    // Works on a fresh copy, so changes do not add up.
    dib d = good;
    c.apply(d);
    EXPECT_FALSE(decode(d, p)) << c.what;
  }
  const bytes b = good.build();
  // The block has 64 bytes, 40 of header and 24 of pixels, so the cuts from 0 to 60 fall in both
  // parts.
  for (std::size_t cut = 0; cut < b.size(); cut += 5)
    EXPECT_FALSE(decode_dib(b.data(), cut, p)) << cut;
  EXPECT_FALSE(decode_dib(nullptr, 0, p));
}

TEST(clipboard_picture, bmp_files_put_their_pixels_where_the_file_header_says) {
  dib d;
  d.width = 1;
  d.height = 1;
  d.pixels = {1, 2, 3, 0};
  const bytes info = d.build();
  // Builds a BMP file from the bitmap, with gap filler bytes between its header and its pixels.
  // The offset is given separately, so it can agree with the gap or not.
  auto file = [&](std::uint32_t offset, std::size_t gap) {
    bytes f = {'B', 'M'};
    put32(f, static_cast<std::uint32_t>(14 + info.size() + gap));
    put32(f, 0);
    put32(f, offset);
    f.insert(f.end(), info.begin(), info.begin() + 40);
    // The filler differs from the pixel bytes, so reading from the wrong place shows in the
    // colours.
    f.insert(f.end(), gap, 0xEE);
    f.insert(f.end(), info.begin() + 40, info.end());
    return f;
  };
  clipboard_picture p;
  // 54 is the 14-byte file header plus the 40-byte bitmap header, with the pixels right behind.
  bytes f = file(54, 0);
  ASSERT_TRUE(decode_bmp_file(f.data(), f.size(), p));
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{1, 2, 3}));
  f = file(54 + 6, 6);
  ASSERT_TRUE(decode_bmp_file(f.data(), f.size(), p));
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{1, 2, 3}));
  // Pixels said to start inside the header, or past the end, and a file of another kind.
  f = file(20, 0);
  EXPECT_FALSE(decode_bmp_file(f.data(), f.size(), p));
  f = file(0xFFFFFFF0u, 0);
  EXPECT_FALSE(decode_bmp_file(f.data(), f.size(), p));
  f = file(54, 0);
  f[0] = 'P';
  EXPECT_FALSE(decode_bmp_file(f.data(), f.size(), p));
  EXPECT_FALSE(decode_bmp_file(f.data(), 10, p));
}

TEST(clipboard_files, uri_lists_become_local_paths) {
  // The machine's own name is needed for one case below, since a file address may name this host
  // outright.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  // Good and bad addresses are mixed within a list, to show that a bad one is skipped without
  // ending the list. The escape cases cover a digit that is not hexadecimal, an escape cut short
  // and a zero byte.
  const struct {
    std::string list;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///home/ann/a.exr\r\nfile:///home/ann/b%20c.dpx\r\n",
       {"/home/ann/a.exr", "/home/ann/b c.dpx"}},
      {"# comment\nfile://localhost/tmp/x.png\n\nFILE:/tmp/y.png", {"/tmp/x.png", "/tmp/y.png"}},
      {"file://" + std::string(host) + "/tmp/z%C3%A9.tif", {"/tmp/z\xC3\xA9.tif"}},
      {"https://example.com/a.png\nfile://otherhost.invalid/tmp/a.png\nfile:///ok", {"/ok"}},
      {"file:///bad%zz\nfile:///cut%2\nfile:///nul%00x\nfile:relative\nfile:///q?x=1\nfile:///a",
       {"/a"}},
      {"", {}},
      {"https://example.com/", {}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards, also where the list gives no path.
    std::vector<std::string> paths = {"stale"};
    EXPECT_EQ(decode_uri_list(c.list, paths), !c.paths.empty()) << c.list;
    EXPECT_EQ(paths, c.paths) << c.list;
  }
}

// A clipboard that offers made-up data.
struct data_clipboard final : clipboard_backend {
  // The map lists its types in name order, so image/bmp comes before image/png; the preference for
  // PNG tested below cannot come from the order of the list.
  std::map<std::string, bytes> data;
  // The cap of each request in turn, so a test can see which limit the caller passed.
  std::vector<std::size_t> caps;
  bool get_text(std::u16string&) override { return false; }
  void set_text(const std::u16string&) override {}
  std::vector<std::string> data_types() override {
    std::vector<std::string> t;
    for (const auto& [k, v] : data) t.push_back(k);
    return t;
  }
  bool get_data(const std::string& type, std::size_t cap, bytes& out) override {
    caps.push_back(cap);
    auto it = data.find(type);
    // Keeps the contract of a real backend: a missing type and data over the cap both give false.
    if (it == data.end() || it->second.size() > cap) return false;
    out = it->second;
    return true;
  }
};

TEST(clipboard, pictures_and_files_through_the_backend) {
  auto board = std::make_shared<data_clipboard>();
  install_clipboard(board);
  clipboard_picture p;
  std::vector<std::string> files;
  EXPECT_FALSE(clipboard_has_image());
  EXPECT_FALSE(get_clipboard_image(p));
  EXPECT_FALSE(clipboard_has_files());

  dib d;
  d.width = 1;
  d.height = 1;
  d.pixels = {1, 2, 3, 0};
  const bytes info = d.build();
  // The decoder reads only the two letters and the offset at byte 10, here 54, so the file size
  // can stay 0.
  bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  bmp.insert(bmp.end(), info.begin(), info.end());
  board->data["image/bmp"] = bmp;
  // Only the first bytes of a PNG. No decoder is installed yet, so the BMP must be used although a
  // PNG is on offer.
  board->data["image/png"] = {0x89, 'P', 'N', 'G'};
  EXPECT_TRUE(clipboard_has_image());
  ASSERT_TRUE(get_clipboard_image(p));
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(board->caps.back(), clipboard_picture_cap);

  // With a PNG decoder installed the PNG is asked first; a PNG it refuses falls back.
  int png_calls = 0;
  install_clipboard_png_decoder([&](const bytes& b, clipboard_picture& out) {
    ++png_calls;
    // Accepts only the four-byte block, so the test can switch to a refusal by changing the data.
    if (b.size() != 4) return false;
    out = {};
    out.width = out.height = 1;
    out.channels = 3;
    for (int c = 0; c < 3; ++c) out.planes[c] = {9};
    return true;
  });
  ASSERT_TRUE(get_clipboard_image(p));
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{9, 9, 9}));
  board->data["image/png"] = {1};
  ASSERT_TRUE(get_clipboard_image(p));
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{1, 2, 3}));
  // One accepted call and one refused: the PNG was asked for both times, before the BMP.
  EXPECT_EQ(png_calls, 2);
  board->data.erase("image/bmp");
  EXPECT_TRUE(clipboard_has_image());  // PNG alone now counts
  // The decoder refers to a local counter and so must not stay installed after this test. The PNG
  // is still on offer below but no longer counts as a picture.
  install_clipboard_png_decoder(nullptr);
  EXPECT_FALSE(clipboard_has_image());

  const std::string list = "file:///tmp/a.exr\r\nhttps://x.invalid/\r\n";
  board->data["text/uri-list"] = bytes(list.begin(), list.end());
  EXPECT_TRUE(clipboard_has_files());
  ASSERT_TRUE(get_clipboard_files(files));
  EXPECT_EQ(files, std::vector<std::string>{"/tmp/a.exr"});
  EXPECT_EQ(board->caps.back(), clipboard_list_cap);
  // The type is on offer but names no local file, which must count as having no files at all.
  const std::string web = "https://x.invalid/\r\n";
  board->data["text/uri-list"] = bytes(web.begin(), web.end());
  EXPECT_FALSE(clipboard_has_files());
  EXPECT_FALSE(get_clipboard_files(files));
  EXPECT_TRUE(files.empty());
  install_clipboard(nullptr);
}

TEST(clipboard, utf8_text_round_trips_through_utf16) {
  install_clipboard(nullptr);
  EXPECT_FALSE(clipboard_has_text());
  // Covers a character of two UTF-8 bytes, which is one UTF-16 unit, and one of four bytes, which
  // needs a surrogate pair.
  set_clipboard_text("caf\xC3\xA9 \xF0\x9F\x8E\xAC");
  std::u16string wide;
  ASSERT_TRUE(get_clipboard_text(wide));
  EXPECT_EQ(wide, u"caf\u00e9 \U0001F3AC");
  std::string text;
  ASSERT_TRUE(get_clipboard_text(text));
  EXPECT_EQ(text, "caf\xC3\xA9 \xF0\x9F\x8E\xAC");
  // Broken UTF-8 and unpaired surrogates become U+FFFD.
  set_clipboard_text(
      "a\xFF"
      "b\xC3");
  ASSERT_TRUE(get_clipboard_text(wide));
  // FF cannot start a character and the last C3 lacks its second byte; the letter between them
  // survives.
  EXPECT_EQ(wide, u"a\uFFFDb\uFFFD");
  // The lone surrogate is joined in as a number because a string literal may not name one with an
  // escape.
  set_clipboard_wide_text(std::u16string(u"x") + char16_t(0xD800) + u"y");
  ASSERT_TRUE(get_clipboard_text(text));
  EXPECT_EQ(text, "x\xEF\xBF\xBDy");
  EXPECT_TRUE(clipboard_has_text());
  // The in-memory clipboard must now hold no text, which differs from holding an empty one.
  clear_clipboard();
  EXPECT_FALSE(clipboard_has_text());
}

// Runs xclip to offer data on the display's clipboard; it serves in the background
// until the display ends.
void offer_with_xclip(const std::string& type, const bytes& data) {
  // An array and not a pointer to a literal, because mkstemp writes the final name into it.
  char name[] = "/tmp/vkr_clip_XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fd);
  // xclip stays to serve the selection with its output closed, so only its start is waited for.
  const int child =
      detail::spawn_program({"xclip", "-selection", "clipboard", "-t", type, "-i", name});
  ASSERT_GT(child, 0);
  detail::reap_in_background(child);
  // xclip owns the selection once it offers the type; on a busy machine that can take a while.
  for (int tries = 0; tries < 100; ++tries) {
    std::vector<std::uint8_t> targets;
    if (detail::run_for_output({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, 10000,
                               1 << 16, targets) &&
        std::string(targets.begin(), targets.end()).find(type) != std::string::npos)
      break;
    ::usleep(50000);
  }
  ::unlink(name);
}

TEST(clipboard, desktop_clipboard_on_a_display) {
  VKR_ON_PRIVATE_DISPLAY("640x480x24");
  // The desktop clipboard needs the window's video system, so the window has to live until the end
  // of the test.
  window w({"clipboard"});
  // Text through SDL, also read by another program.
  set_clipboard_text("hello \xC3\xA9");
  std::string text;
  ASSERT_TRUE(get_clipboard_text(text));
  EXPECT_EQ(text, "hello \xC3\xA9");
  EXPECT_TRUE(clipboard_has_text());
  // This program owns the clipboard now: asking xclip for its types must not wait for
  // the UI thread in vain.
  clipboard_picture p;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(clipboard_has_image());
  // The result alone proves little, as a request that timed out also gives no picture. The elapsed
  // time shows that an answer came.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(clipboard_timeout_ms));

  dib d;
  d.width = 2;
  d.height = 1;
  d.pixels = {1, 2, 3, 4, 5, 6, 0, 0};
  const bytes info = d.build();
  bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  bmp.insert(bmp.end(), info.begin(), info.end());
  offer_with_xclip("image/bmp", bmp);
  EXPECT_TRUE(clipboard_has_image());
  ASSERT_TRUE(get_clipboard_image(p));
  EXPECT_EQ(p.width, 2);
  EXPECT_EQ(pixel(p, 1, 0), (std::vector<int>{4, 5, 6}));

  const std::string list = "file:///tmp/one%20two.exr\r\n";
  offer_with_xclip("text/uri-list", bytes(list.begin(), list.end()));
  // The new offer took over the selection, so the bitmap offered before is gone. This also means
  // that a picture seen further down can only be the one this program offers itself.
  EXPECT_FALSE(clipboard_has_image());
  std::vector<std::string> files;
  ASSERT_TRUE(get_clipboard_files(files));
  EXPECT_EQ(files, std::vector<std::string>{"/tmp/one two.exr"});

  // Data this program offers is served by xclip and reads back like another program's.
  ASSERT_TRUE(set_clipboard_data("image/bmp", bmp));
  // set_clipboard_data returns once xclip has started, perhaps before it owns the selection, so
  // the test asks again for up to five seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!clipboard_has_image() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(get_clipboard_image(p));
  EXPECT_EQ(pixel(p, 1, 0), (std::vector<int>{4, 5, 6}));
}

TEST(clipboard, the_memory_clipboard_holds_text_or_data) {
  install_clipboard(nullptr);
  dib d;
  d.width = 1;
  d.height = 1;
  d.pixels = {7, 8, 9, 0};
  const bytes info = d.build();
  bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
  bmp.insert(bmp.end(), info.begin(), info.end());
  set_clipboard_text("words");
  ASSERT_TRUE(set_clipboard_data("image/bmp", bmp));
  // One offer replaces the other.
  EXPECT_FALSE(clipboard_has_text());
  clipboard_picture p;
  ASSERT_TRUE(get_clipboard_image(p));
  EXPECT_EQ(pixel(p, 0, 0), (std::vector<int>{7, 8, 9}));
  // The same rule the other way round: new text removes the picture.
  set_clipboard_text("again");
  EXPECT_TRUE(clipboard_has_text());
  EXPECT_FALSE(clipboard_has_image());
  install_clipboard(nullptr);
}

}  // namespace
