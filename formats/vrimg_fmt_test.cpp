/*
 * Tests the reading of a tagged frame-buffer image format with files built in memory. vrimg_writer
 * appends tags to one buffer, read_vrimg stores that buffer in a temporary directory and imports
 * it, and sample decodes single half-float pixels for comparison. A valid file gives its
 * resolution, then its channel list, then pixel blocks that refer to channels by index, so the
 * writer's methods must be called in that order. Malformed files break one rule at a time and are
 * matched against exact error texts.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "formats/format.h"
#include "formats/test_files.h"
#include "foundation/half_kernels.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using namespace img::testing;
using bytes = std::vector<std::uint8_t>;

// The index is the number a pixel block carries to name its channel. The name must stay under 64
// bytes so that a zero still ends it in its field.
struct channel {
  std::int32_t index, type, role;
  std::string name;
};

// Writes a frame-buffer file tag by tag.
struct vrimg_writer {
  bytes b = bytes(32, 0);
  // Decides only whether data compresses its payload. The constructor writes the header flag once,
  // so code that changes this field later must also patch offset 20.
  bool compressed;

  explicit vrimg_writer(bool packed = false) : compressed(packed) {
    std::memcpy(b.data(), "PMVR", 4);
    put_le32(b, 20, packed ? 1 : 0);
  }
  // Returns an offset rather than a pointer, because later appends may reallocate the buffer. The
  // size counts the 40 header bytes plus the payload, but is only recorded: the caller appends the
  // payload itself.
  std::size_t tag(std::uint32_t id, std::uint32_t size) {
    const std::size_t at = b.size();
    b.resize(at + 40, 0);
    put_le32(b, at, id);
    put_le32(b, at + 4, size);
    return at;
  }
  void resolution(int w, int h) {
    const auto at = tag(256, 40);
    put_le32(b, at + 8, std::uint32_t(w));
    put_le32(b, at + 12, std::uint32_t(h));
  }
  void channels(const std::vector<channel>& list, bool terminate_names = true) {
    // Each record has three integers at offsets 0, 4 and 8 and a 64-byte name field at 16. Five
    // channels give a size of 40 + 5 * 80 = 440.
    const auto at = tag(262, std::uint32_t(40 + 80 * list.size()));
    put_le32(b, at + 8, std::uint32_t(list.size()));
    put_le32(b, at + 12, 80);
    for (const auto& c : list) {
      const std::size_t r = b.size();
      b.resize(r + 80, 0);
      put_le32(b, r, std::uint32_t(c.index));
      put_le32(b, r + 4, std::uint32_t(c.type));
      put_le32(b, r + 8, std::uint32_t(c.role));
      std::memcpy(&b[r + 16], c.name.data(), c.name.size());
      // Fills the whole name field so that no zero ends it.
      if (!terminate_names) std::memset(&b[r + 16], 'x', 64);
    }
  }
  // Values are floats, or 32-bit integers for tag 261.
  void data(std::uint32_t id, int x, int y, int w, int h, int ch, const std::vector<float>& v,
            const std::vector<std::uint32_t>& ints = {}) {
    // Components are interleaved by pixel. The value count is not checked against w and h, which
    // lets a test write a block of the wrong size.
    bytes raw;
    for (float f : v) {
      std::uint32_t u;
      std::memcpy(&u, &f, 4);
      raw.resize(raw.size() + 4);
      put_le32(raw, raw.size() - 4, u);
    }
    for (auto u : ints) {
      raw.resize(raw.size() + 4);
      put_le32(raw, raw.size() - 4, u);
    }
    if (compressed) {
      // compressBound gives the worst-case length. compress then sets n to the length used, and
      // the buffer is cut to it.
      uLongf n = compressBound(raw.size());
      bytes packed(n);
      compress(packed.data(), &n, raw.data(), raw.size());
      packed.resize(n);
      raw = packed;
    }
    // Computed after compression, since the size must cover the bytes as stored; one raw float
    // gives 44.
    const auto at = tag(id, std::uint32_t(40 + raw.size()));
    put_le32(b, at + 12, std::uint32_t(x));
    put_le32(b, at + 16, std::uint32_t(y));
    put_le32(b, at + 20, std::uint32_t(w));
    put_le32(b, at + 24, std::uint32_t(h));
    put_le32(b, at + 36, std::uint32_t(ch));
    b.insert(b.end(), raw.begin(), raw.end());
  }
};

// A default layer asks for the default view. Import exceptions pass through to the caller, which
// the malformed-file test depends on.
img::image read_vrimg(const temp_dir& dir, const bytes& file, const img::layer& l = {}) {
  const std::string path = dir.file("f.vrimg");
  img::testing::write_bytes(path, file);
  img::image out;
  img::import_image(out, path.c_str(), nullptr, &l);
  return out;
}

// The position counts pixels in row order, not bytes: 3 is the second pixel of the second row in a
// 2x2 image. Valid only for 16-bit planes.
float sample(const img::image& i, int plane, int at) {
  std::uint16_t h;
  std::memcpy(&h, i.planes[plane].data() + 2 * at, 2);
  return img::half_to_float(h);
}

const std::vector<channel> render_channels = {{0, 6, 126, "RGB color"},
                                              {1, 1, 125, "Alpha"},
                                              {2, 1, 117, "Z-depth"},
                                              {3, 4, 0, "Object ID"},
                                              {4, 2, 0, "Normals"}};

// A 2x2 frame: colour in two tiles (one 4-component block), depth, identifiers.
bytes frame(bool compressed, bool end_tag) {
  vrimg_writer f(compressed);
  f.resolution(2, 2);
  f.channels(render_channels);
  // The fourth components, 0.5 and 0.25, become alpha for the first row. The tile below has three
  // components and channel 1 gets no block, so alpha in the second row stays 0.
  f.data(270, 0, 0, 2, 1, 0, {1, 2, 3, 0.5f, 4, 5, 6, 0.25f});
  f.data(258, 0, 1, 2, 1, 0, {7, 8, 9, 10, 11, 12});
  f.data(260, 0, 0, 2, 2, 2, {0.5f, 1, 2, 4});
  f.data(261, 0, 0, 2, 2, 3, {}, {1, 7, 0, 2});
  // Covers one pixel of the four, so the other three must read as 0.
  f.data(259, 0, 0, 1, 1, 4, {100, 200});
  if (end_tag) f.tag(263, 40);
  return f.b;
}

TEST(vrimg_read, default_view_and_single_channels_compressed_or_not) {
  temp_dir dir;
  for (bool compressed : {false, true}) {
    // The flag also serves as end_tag, so both endings are read: the compressed file closes with
    // the end tag, the raw one just stops after its last block.
    const bytes file = frame(compressed, compressed);
    img::testing::keep_seed("vrimg", compressed ? "zip.vrimg" : "raw.vrimg", file);
    const img::image a = read_vrimg(dir, file);
    EXPECT_EQ(std::string("BGRAZ"), std::string(a.channels.data(), 5));
    EXPECT_EQ(16, a.bits[0]);
    EXPECT_EQ(1, a.center[0]);
    // Planes follow the channel string, so plane 0 is blue and plane 2 is red.
    EXPECT_EQ(1.0f, sample(a, 2, 0));
    EXPECT_EQ(2.0f, sample(a, 1, 0));
    EXPECT_EQ(3.0f, sample(a, 0, 0));
    EXPECT_EQ(0.25f, sample(a, 3, 1));  // fourth component of the colour block
    EXPECT_EQ(12.0f, sample(a, 0, 3));
    EXPECT_EQ(4.0f, sample(a, 4, 3));
    EXPECT_EQ(0.0f, sample(a, 3, 2));  // the alpha channel had no block

    // The identifier channel as a layer: 8-bit spread colours.
    const img::image ids = read_vrimg(dir, file, {1, 3, "Object ID"});
    EXPECT_EQ(std::string("BGR"),
              std::string(ids.channels.data(), strnlen(ids.channels.data(), 8)));
    EXPECT_EQ(8, ids.bits[0]);
    // The identifiers are 1, 7, 0 and 2. Their three lowest bits show up as 128 in red, green and
    // blue: 1 gives red, 7 gives all three, 0 stays black and 2 gives green.
    EXPECT_EQ((bytes{128, 128, 0, 0}), ids.planes[2]);
    EXPECT_EQ((bytes{0, 128, 0, 128}), ids.planes[1]);
    EXPECT_EQ((bytes{0, 128, 0, 0}), ids.planes[0]);

    // A 2-component channel as colour: R = c0, G = c1, B = c0; the rest stays 0.
    const img::image n = read_vrimg(dir, file, {1, 4, "Normals"});
    EXPECT_EQ(0, n.channels[3]);
    EXPECT_EQ(100.0f, sample(n, 2, 0));
    EXPECT_EQ(200.0f, sample(n, 1, 0));
    EXPECT_EQ(100.0f, sample(n, 0, 0));
    EXPECT_EQ(0.0f, sample(n, 2, 1));
  }

  // Alpha and depth combine their components with binomial weights.
  vrimg_writer f;
  f.resolution(1, 1);
  f.channels({{0, 1, 126, "c"}, {1, 1, 125, "a"}, {2, 1, 117, "z"}});
  f.data(258, 0, 0, 1, 1, 1, {2, 4, 6});
  f.data(270, 0, 0, 1, 1, 2, {8, 16, 8, 0});
  const img::image w = read_vrimg(dir, f.b);
  // Weights 1, 2, 1: (2 + 2 * 4 + 6) / 4 = 4.
  EXPECT_EQ(4.0f, sample(w, 3, 0));
  // Weights 1, 3, 3, 1: (8 + 3 * 16 + 3 * 8 + 0) / 8 = 10.
  EXPECT_EQ(10.0f, sample(w, 4, 0));
}

TEST(vrimg_read, layers_are_listed_in_file_order) {
  temp_dir dir;
  const std::string path = dir.file("f.vri");
  img::testing::write_bytes(path, frame(true, true));
  // The listing must replace this entry, not append to it, or the count below would be 6.
  std::vector<img::layer> layers{{0, -1, "stale"}};
  img::list_layers(path.c_str(), nullptr, layers);
  ASSERT_EQ(5u, layers.size());
  EXPECT_EQ((img::layer{1, 0, "RGB color"}), layers[0]);
  EXPECT_EQ((img::layer{1, 4, "Normals"}), layers[4]);
}

TEST(vrimg_read, crafted_files_raise_clear_errors) {
  temp_dir dir;
  struct c {
    const char* what;
    bytes file;
    img::layer selection;
    std::string expected;
  };
  // Starts from an uncompressed 32-byte header, so a change that does nothing yields a file with a
  // header alone.
  auto with = [](auto change) {
    vrimg_writer f;
    change(f);
    return f.b;
  };
  const channel colour{0, 1, 126, "c"};
  bytes bad_magic = frame(false, true);
  bad_magic[0] = 'X';
  bytes cut = frame(false, false);
  // Without an end tag the last bytes belong to the final pixel block, which is now 3 bytes short.
  cut.resize(cut.size() - 3);
  bytes bad_record = with([&](auto& f) {
    f.resolution(1, 1);
    f.channels({colour});
  });
  // The record size field: 32 bytes of header, 40 of resolution tag, then 12 into the list tag.
  put_le32(bad_record, 32 + 40 + 12, 64);
  bytes bad_list = with([&](auto& f) {
    f.resolution(1, 1);
    f.channels({colour});
  });
  // The list tag now claims 200 bytes, while one record gives 40 + 80 = 120.
  put_le32(bad_list, 32 + 40 + 4, 200);
  bytes empty_zip = with([&](auto& f) {
    f.compressed = true;
    put_le32(f.b, 20, 1);
    f.resolution(1, 1);
    f.channels({colour});
    // Built by hand because data would turn an empty payload into a short zlib stream; size 40
    // leaves no payload at all.
    const auto at = f.tag(260, 40);
    put_le32(f.b, at + 20, 1);
    put_le32(f.b, at + 24, 1);
  });
  bytes bad_zip = with([&](auto& f) {
    f.resolution(1, 1);
    f.channels({colour});
    f.data(260, 0, 0, 1, 1, 0, {1});
  });
  // Switching the flag on afterwards leaves raw float bytes where a zlib stream is expected.
  put_le32(bad_zip, 20, 1);
  const c cases[] = {
      {"magic", bad_magic, {}, "io::invalid_signature: Invalid signature"},
      {"cut in a block", cut, {}, "io::eof_error: Unexpected end of file"},
      {"no resolution", with([](auto&) {}), {}, "io::eof_error: Unexpected end of file"},
      {"resolution 0",
       with([](auto& f) { f.resolution(0, 4); }),
       {},
       "io::invalid_format: Invalid resolution"},
      {"list first",
       with([&](auto& f) { f.channels({colour}); }),
       {},
       "io::invalid_format: Invalid tag order"},
      {"second resolution after the list",
       with([&](auto& f) {
         f.resolution(1, 1);
         f.channels({colour});
         f.resolution(2, 2);
       }),
       {},
       "io::invalid_format: Invalid tag order"},
      {"record size", bad_record, {}, "io::invalid_version: Unrecognized channel information"},
      {"list size", bad_list, {}, "io::invalid_format: Unrecognized channel information"},
      {"name without terminator",
       with([&](auto& f) {
         f.resolution(1, 1);
         f.channels({colour}, false);
       }),
       {},
       "io::invalid_format: Unrecognized channel information"},
      {"block outside",
       with([&](auto& f) {
         f.resolution(1, 1);
         f.channels({colour});
         // The image is one pixel wide, so a block starting at x = 1 lies outside it.
         f.data(260, 1, 0, 1, 1, 0, {1});
       }),
       {},
       "io::invalid_format: Invalid image data position"},
      {"block size",
       with([&](auto& f) {
         f.resolution(1, 1);
         f.channels({colour});
         // Tag 258 has three floats per pixel, 12 bytes, but only 4 are written.
         f.data(258, 0, 0, 1, 1, 0, {1});
       }),
       {},
       "io::invalid_format: Invalid image data size"},
      {"empty compressed block", empty_zip, {}, "io::invalid_format: Invalid image data size"},
      {"not zlib", bad_zip, {}, "io::invalid_format: Invalid compressed data"},
      {"integers for a float channel",
       with([&](auto& f) {
         f.resolution(1, 1);
         f.channels({colour});
         f.data(261, 0, 0, 1, 1, 0, {}, {5});
       }),
       {},
       "io::invalid_format: Invalid image data"},
      {"floats for an integer channel",
       with([&](auto& f) {
         f.resolution(1, 1);
         // The role is 0, so the case selects this channel as a layer to have its block read.
         f.channels({{3, 4, 0, "id"}});
         f.data(260, 0, 0, 1, 1, 3, {1});
       }),
       {1, 3, "id"},
       "io::invalid_format: Invalid image data"},
      {"block smaller than its record",
       with([&](auto& f) {
         f.resolution(1, 1);
         // A tag's size includes its own 40 bytes, so 8 cannot be valid.
         f.tag(300, 8);
       }),
       {},
       "io::invalid_format: Invalid block size"},
      {"huge resolution",
       with([](auto& f) { f.resolution(16000, 16000); }),
       {},
       "io::eof_error: Unexpected end of file"},
  };
  for (const auto& k : cases) {
    std::string got = "no exception";
    try {
      read_vrimg(dir, k.file, k.selection);
    } catch (const io::exception& e) {
      // Joins the exception's type and its detail, so a case fails if either changes. Exceptions
      // of other types are not caught here and fail the test.
      got = std::string(e.what()) + ": " + e.message();
    }
    EXPECT_EQ(k.expected, got) << k.what;
  }
}

}  // namespace
