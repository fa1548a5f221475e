// Tests of the shared-memory frame block layout and of the player's source over it.
#include "sources/shm_context.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "color/display_transfer.h"
#include "color/lookup_table.h"
#include "color/transfer.h"
#include "formats/read_kit.h"
#include "formats/test_files.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

using vkr::platform::shared_memory;

// The process id keeps test programs running side by side apart, and the serial keeps the blocks
// of one program apart. The result has only letters, digits and "_", so it passes the block name
// check.
std::string unique_name() {
  static int serial = 0;
  return "vkr_shm_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
}

std::uint32_t le32(const std::uint8_t* p) { return img::shm_detail::load32(p); }

// A block made by the test: the writer's mapping under a fresh name, removed at the end.
struct test_block {
  shared_memory memory;
  // Made before the constructor body runs, which needs it to create the block.
  std::string name = unique_name();

  // Makes a block without writing a header, for tests that supply their own bytes. A new block
  // reads as zeros, so it does not validate until a header is written.
  explicit test_block(std::uint64_t size) { EXPECT_EQ(memory.create(name, size), 0); }
  // Makes room for the header, four bytes of colour and one byte of alpha per pixel, then writes a
  // matching header. The planes stay zero until the test fills them.
  test_block(std::uint32_t width, std::uint32_t height)
      : test_block(img::shm_block_bytes(width, height)) {
    write(img::make_shm_header(width, height, img::shm_color_linear));
  }
  // Removes only the name; a reader that still has the block mapped keeps its memory. A test may
  // have removed the name already, so the result is not looked at.
  ~test_block() { shared_memory::remove_name(name); }

  // Goes straight into the shared mapping, so a context that is already open sees the new header
  // at its next call.
  void write(const img::shm_frame_header& h) { img::write_shm_header(memory.data(), h); }
  img::shm_frame_header read() const { return img::read_shm_header(memory.data(), memory.size()); }
  // The offset is not checked. After a test has shrunk the block, it must be grown back before its
  // lost pages are touched through this pointer, or the access faults.
  std::uint8_t* at(std::uint64_t offset) { return memory.data() + offset; }
  // Takes a byte offset, not a pixel index: pixel i of a plane that starts at 108 is at 108 + 4 *
  // i.
  void put32(std::uint64_t offset, std::uint32_t v) { img::shm_detail::store32(at(offset), v); }
};

TEST(shm_frame_block, header_bytes_of_a_1920x1080_block) {
  EXPECT_EQ(img::shm_block_bytes(1920, 1080), 108u + 1920u * 1080u * 5u);
  img::shm_frame_header h = img::make_shm_header(1920, 1080, img::shm_color_srgb);
  h.frame_number = 17;
  h.render_time = 1234;
  std::strcpy(h.scene_name, "shot_010.lws");
  // Filled with a byte that is neither zero nor expected anywhere, so any field or padding the
  // header writer skips shows up below.
  std::vector<std::uint8_t> bytes(108, 0xEE);
  img::write_shm_header(bytes.data(), h);
  // The first ten words in order: magic, reserved, header size, width, height, pixel offset, alpha
  // offset, second plane offset, frame number and render time. The alpha plane follows the pixels
  // directly, at 108 + 8294400 = 8294508.
  const std::uint32_t words[] = {0xfc7d001a, 0,  108, 1920, 1080, 108, 108 + 1920 * 1080 * 4,
                                 0,          17, 1234};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(le32(&bytes[4 * i]), words[i]) << "field at " << 4 * i;
  // Thirteen bytes are compared for a name of twelve letters, so the terminating zero is checked
  // too. The loop after it requires zeros through the rest of the 64-byte field.
  EXPECT_EQ(std::memcmp(&bytes[40], "shot_010.lws", 13), 0);
  for (int i = 40 + 13; i < 104; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(le32(&bytes[104]), 2u);
  EXPECT_EQ(img::make_shm_header(4, 4, img::shm_color_linear).color_space, 1);

  // A 63-byte name keeps its terminating zero; a longer one is cut to 63.
  std::memset(h.scene_name, 'n', sizeof h.scene_name);
  // The name field now has no zero at all. It occupies bytes 40 to 103, so the 63rd letter lands
  // at 102 and the zero at 103.
  img::write_shm_header(bytes.data(), h);
  EXPECT_EQ(bytes[102], 'n');
  EXPECT_EQ(bytes[103], 0);
  EXPECT_STREQ(img::read_shm_header(bytes.data(), bytes.size()).scene_name,
               std::string(63, 'n').c_str());
}

TEST(shm_frame_block, log_codes_and_alpha_bytes) {
  // The sample pixel: red 1.0, green 0.18, blue 0.0, alpha 0.5.
  EXPECT_EQ(img::shm_pack_pixel(1.0, 0.18, 0.0), (685u << 22) | (468u << 12) | (95u << 2));
  // The alpha byte is not the value times 255 rounded: 0.5 gives 127 rather than 128, and 0.99
  // gives 253 although 0.99 * 255 is only 252.45.
  EXPECT_EQ(img::shm_alpha_byte(0.5), 127);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Zero, negative values and not-a-number all give the black code 95, and large values stop at
  // 1023, the most that ten bits hold. Alpha is already full at 1.0, where the log code is only
  // 685, so the two scales are checked side by side.
  struct {
    double v;
    std::uint32_t code;
    std::uint8_t alpha;
  } const cases[] = {
      {0.0, 95, 0},     {-1.0, 95, 0},    {nan, 95, 0},     {-inf, 95, 0},
      {1e-30, 95, 0},   {0.18, 468, 46},  {1.0, 685, 255},  {13.6, 1023, 255},
      {1e9, 1023, 255}, {inf, 1023, 255}, {0.99, 684, 253}, {1e300, 1023, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(img::shm_log_code(c.v), c.code) << c.v;
    EXPECT_EQ(img::shm_alpha_byte(c.v), c.alpha) << c.v;
  }
  // The limits hold for each channel by itself: an infinite blue must not spill into the bits of
  // green above it.
  EXPECT_EQ(img::shm_pack_pixel(nan, -1, inf), (95u << 22) | (95u << 12) | (1023u << 2));
  // Every code from black to the top is reached in order.
  std::uint32_t last = 95;
  // Starting from 95 makes the first value, 0, reach at least the black code. The range runs past
  // 13.6, where the code is at its top, so the last code must be 1023.
  for (double v = 0; v < 14; v += 0.001) {
    const std::uint32_t code = img::shm_log_code(v);
    EXPECT_GE(code, last);
    last = code;
  }
  EXPECT_EQ(last, 1023u);
}

TEST(shm_frame_block, writer_sizes) {
  EXPECT_TRUE(img::shm_block_size_allowed(1920, 1080));
  EXPECT_TRUE(img::shm_block_size_allowed(1, 1));
  // Besides zero and negative sides, these are sizes that 32-bit arithmetic would let through:
  // 65536 x 65536 pixels and a width of 0x100000000 both wrap to 0, and 30000 x 30000 needs
  // 4500000000 bytes of planes, above 4294967295.
  for (auto [w, h] : {std::pair<std::int64_t, std::int64_t>{0, 10},
                      {10, 0},
                      {-1, 10},
                      {10, -5},
                      {65536, 65536},
                      {0x100000000, 1},
                      {30000, 30000}})
    EXPECT_FALSE(img::shm_block_size_allowed(w, h)) << w << "x" << h;
  // The largest block whose alpha offset and end still fit 32 bits.
  const std::int64_t most = (0xFFFFFFFFll - 108) / 5;
  // Here most is 858993437, so the block ends at 108 + 5 * 858993437 = 4294967293, just inside 32
  // bits. One more pixel ends it at 4294967298, which no longer fits.
  EXPECT_TRUE(img::shm_block_size_allowed(most, 1));
  EXPECT_FALSE(img::shm_block_size_allowed(most + 1, 1));
}

TEST(shmem_context, hostile_headers) {
  // A 4x3 block with alpha has 108 + 48 + 12 = 168 bytes.
  constexpr std::uint32_t w = 4, h = 3, full = 108 + w * h * 5;
  struct hostile {
    const char* what;
    // The size in bytes of the block that the header is checked against.
    std::uint64_t region;
    // Edits a header that is valid for 4x3, so each case departs from a good one only in the
    // fields it names.
    std::function<void(img::shm_frame_header&)> change;
    bool valid;
  };
  // The limits come in pairs one byte apart. The 48 pixel bytes may start at 120 and end at 168,
  // but from 121 they end at 169 and are refused; the 12 alpha bytes from 157 also end at 169.
  // Planes may overlap each other, but none may start inside the header.
  const hostile cases[] = {
      {"the plug-in's own header", full, [](auto&) {}, true},
      {"region shorter than 32 bytes", 31, [](auto&) {}, false},
      {"bad magic", full, [](auto& x) { x.magic = 0xfc7d001b; }, false},
      {"reserved word set", full, [](auto& x) { x.reserved = 1; }, false},
      {"header size 31", full, [](auto& x) { x.header_size = 31; }, false},
      {"header size 32", full, [](auto& x) { x.header_size = 32; }, true},
      {"header size past the region", full, [](auto& x) { x.header_size = full + 1; }, false},
      {"width 0", full, [](auto& x) { x.width = 0; }, false},
      {"height 0", full, [](auto& x) { x.height = 0; }, false},
      {"height past the region", full, [](auto& x) { x.height = h + 1; }, false},
      {"pixel offset 0", full, [](auto& x) { x.pixel_offset = 0; }, false},
      {"pixels inside the header", full, [](auto& x) { x.pixel_offset = 107; }, false},
      {"pixels one byte past the region", full, [](auto& x) { x.pixel_offset = full - 47; }, false},
      {"pixels ending exactly at the region", full, [](auto& x) { x.pixel_offset = full - 48; },
       true},
      {"no alpha plane", full, [](auto& x) { x.alpha_offset = 0; }, true},
      {"alpha inside the header", full, [](auto& x) { x.alpha_offset = 100; }, false},
      {"alpha one byte past the region", full, [](auto& x) { x.alpha_offset = full - 11; }, false},
      {"alpha overlapping the pixels", full, [](auto& x) { x.alpha_offset = 108; }, true},
      {"second plane that fits", full, [](auto& x) { x.second_offset = 108; }, true},
      {"second plane past the region", full, [](auto& x) { x.second_offset = full - 47; }, false},
      {"second plane inside the header", full, [](auto& x) { x.second_offset = 8; }, false},
      // 4 x width x height wraps to 0 in 32 bits; in 64 it is far past the region.
      {"pixel bytes that overflow 32 bits", full,
       [](auto& x) {
         x.width = 0x40000000;
         x.height = 4;
       },
       false},
      {"offset and size that overflow together", full,
       [](auto& x) {
         // The 32 pixel bytes from 0xFFFFFFF0 end at 16 when added in 32 bits, which would seem to
         // lie well within the 168 bytes. The sum has to be made in 64.
         x.pixel_offset = 0xFFFFFFF0;
         x.width = 1;
         x.height = 8;
       },
       false},
      {"width beyond the signed range", 0x100000000ull,
       [](auto& x) {
         // One more than a signed 32-bit width can hold, and its pixel words come to twice the
         // region. The alpha offset is cleared so that no alpha plane plays a part in the refusal.
         x.width = 0x80000000u;
         x.height = 1;
         x.alpha_offset = 0;
       },
       false},
  };
  for (const auto& c : cases) {
    img::shm_frame_header hd = img::make_shm_header(w, h, img::shm_color_linear);
    c.change(hd);
    // Always a full header in memory; only the size passed with it changes, so the 31-byte case
    // reads as a block that was cut off.
    std::vector<std::uint8_t> raw(108);
    img::write_shm_header(raw.data(), hd);
    // The rules are tried first on plain bytes, then again through open on a real block, which
    // must agree.
    EXPECT_EQ(img::shm_header_valid(img::read_shm_header(raw.data(), c.region), c.region), c.valid)
        << c.what;
    if (c.region > full) continue;  // checked above without making a block that large
    test_block block(c.region);
    // Copies no more than the block holds: the 31-byte block gets only the start of the header.
    std::memcpy(block.at(0), raw.data(), std::min<std::uint64_t>(c.region, 108));
    EXPECT_EQ(shmem_context::open(block.name) != nullptr, c.valid) << c.what;
  }
}

TEST(shmem_context, optional_fields_follow_the_header_size) {
  test_block block(2, 2);
  img::shm_frame_header hd = block.read();
  hd.frame_number = 41;
  hd.render_time = 900;
  std::strcpy(hd.scene_name, "scene");
  hd.color_space = img::shm_color_srgb;
  // A field counts only when the header size covers its last byte. The frame number ends at 36, so
  // 35 still gives -1 and 36 gives 41; the render time ends at 40, the name at 104 and the colour
  // space at 108.
  struct {
    std::uint32_t header_size;
    int frame;
    std::uint32_t time;
    const char* name;
    int code;
  } const cases[] = {
      {32, -1, 0, "", 0},         {35, -1, 0, "", 0},         {36, 41, 0, "", 0},
      {39, 41, 0, "", 0},         {40, 41, 900, "", 0},       {103, 41, 900, "", 0},
      {104, 41, 900, "scene", 0}, {107, 41, 900, "scene", 0}, {108, 41, 900, "scene", 2},
  };
  for (const auto& c : cases) {
    hd.header_size = c.header_size;
    // The pixels stay at 108 however short the header claims to be, so the block remains valid and
    // only the optional fields change.
    hd.pixel_offset = 108;
    block.write(hd);
    const shmem_context_ptr ctx = shmem_context::open(block.name);
    ASSERT_TRUE(ctx) << c.header_size;
    EXPECT_EQ(ctx->width(), 2);
    EXPECT_EQ(ctx->height(), 2);
    EXPECT_EQ(ctx->frame_number(), c.frame) << c.header_size;
    EXPECT_EQ(ctx->render_time(), c.time) << c.header_size;
    EXPECT_EQ(ctx->project_name(), c.name) << c.header_size;
    EXPECT_EQ(ctx->color_space_code(), c.code) << c.header_size;
  }
  // A name that fills the field without a zero is cut at 63 bytes.
  hd.header_size = 108;
  block.write(hd);
  // Written past the header writer, which would have ended the name with a zero itself. The reader
  // has to cut the name without help from the bytes.
  std::memset(block.at(40), 'x', 64);
  EXPECT_EQ(shmem_context::open(block.name)->project_name(), std::string(63, 'x'));
}

TEST(shmem_context, names_are_checked_before_anything_opens) {
  test_block block(2, 2);
  EXPECT_TRUE(shmem_context::open(block.name));
  // An empty name, and names with a slash, a colon or a space, or made of dots alone. None may
  // reach the system, where a slash could mean another path.
  for (const char* bad : {"", "..", "../", "a/b", "/velkarofb_1", "shm:/x", "a b"}) {
    EXPECT_FALSE(shmem_context::open(bad)) << bad;
    // The name is checked before the bytes are read, so this single byte is never taken for a
    // header.
    EXPECT_FALSE(shmem_context::create(bad, "x", 1)) << bad;
  }
  // A well-formed name without a block gives an empty pointer, not an exception.
  EXPECT_FALSE(shmem_context::open(unique_name()));
}

// The expected display bytes of one packed word through the transfer's log table.
void expect_pixel(const img::image& out, int x, int y, std::uint32_t word, const img::transfer& t) {
  // The table is three runs of 1024 bytes, for blue, green and red, each indexed by a ten-bit
  // code. Red fills the top ten bits of the word, so its shift needs no mask.
  const std::uint8_t* table = t.log_table();
  const std::size_t i = static_cast<std::size_t>(y) * out.width + x;
  EXPECT_EQ(out.planes[0][i], table[(word >> 2) & 1023]) << x << "," << y;
  EXPECT_EQ(out.planes[1][i], table[1024 + ((word >> 12) & 1023)]) << x << "," << y;
  EXPECT_EQ(out.planes[2][i], table[2048 + (word >> 22)]) << x << "," << y;
}

TEST(shmem_context, copy_frame_converts_and_copies_alpha) {
  constexpr std::uint32_t w = 5, h = 3;
  test_block block(w, h);
  const img::shm_frame_header hd = block.read();
  for (std::uint32_t i = 0; i < w * h; ++i) {
    // Red rises and green falls from pixel to pixel while blue stays fixed, so swapped channels or
    // shifted rows cannot pass unseen. The alpha values reach 14 * 17 = 238 and still fit a byte.
    block.put32(hd.pixel_offset + 4 * i, img::shm_pack_pixel(i * 0.07, 1.0 - i * 0.05, 0.18));
    *block.at(hd.alpha_offset + i) = static_cast<std::uint8_t>(i * 17);
  }
  const shmem_context_ptr ctx = shmem_context::open(block.name);
  ASSERT_TRUE(ctx);
  img::transfer t;
  img::image out;
  out.path = "kept?";
  out.frame_number = 9;
  ASSERT_TRUE(ctx->copy_frame(out, t));
  EXPECT_EQ(std::string(out.channels.data(), 4), "BGRA");
  EXPECT_EQ(out.bits[0], 8);
  EXPECT_EQ(out.width, 5);
  EXPECT_EQ(out.height, 3);
  // The centre is half the size in whole numbers: 5 / 2 = 2 and 3 / 2 = 1.
  EXPECT_EQ(out.center[0], 2);
  EXPECT_EQ(out.center[1], 1);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    expect_pixel(out, i % w, i / w, img::shm_pack_pixel(i * 0.07, 1.0 - i * 0.05, 0.18), t);
    EXPECT_EQ(out.planes[3][i], i * 17);
  }

  // Without an alpha plane the picture is "BGR"; the same image is reused.
  img::shm_frame_header no_alpha = hd;
  no_alpha.alpha_offset = 0;
  // The context is not opened again: copy_frame reads the header afresh and finds the alpha plane
  // gone.
  block.write(no_alpha);
  ASSERT_TRUE(ctx->copy_frame(out, t));
  EXPECT_EQ(out.channels[3], 0);
  EXPECT_EQ(std::string(out.channels.data(), 3), "BGR");
  // The path and frame number set before the first copy do not survive. A caller who wants them on
  // the image has to set them after copy_frame.
  EXPECT_EQ(out.path, "");
  EXPECT_EQ(out.frame_number, -1);
}

TEST(shmem_context, copy_frame_applies_hue_and_saturation) {
  test_block block(2, 1);
  const img::shm_frame_header hd = block.read();
  // One strongly coloured pixel and one that is grey already, so that the loss of saturation has
  // something to change.
  block.put32(hd.pixel_offset, img::shm_pack_pixel(1.0, 0.18, 0.0));
  block.put32(hd.pixel_offset + 4, img::shm_pack_pixel(0.5, 0.5, 0.5));
  img::transfer grey;
  for (int c = 0; c < 3; ++c) grey.set_saturation(c, 0);
  img::image out, expected;
  ASSERT_TRUE(shmem_context::open(block.name)->copy_frame(out, grey));
  ASSERT_TRUE(shmem_context::open(block.name)->copy_frame(expected, img::transfer{}));
  // Builds the expected picture in two steps: a copy through a plain transfer, then hue and
  // saturation on the finished bytes. Equality shows that copy_frame applies them last, after the
  // table.
  grey.apply_hue_saturation(expected);
  EXPECT_EQ(out.planes, expected.planes);
  EXPECT_EQ(out.planes[0][0], out.planes[2][0]);  // grey: blue equals red
}

TEST(shmem_context, copy_frame_through_a_3d_table) {
  test_block block(3, 2);
  const img::shm_frame_header hd = block.read();
  for (int i = 0; i < 6; ++i) block.put32(hd.pixel_offset + 4 * i, img::shm_pack_pixel(i, 0, 1));
  // Every lattice point maps to the same output, so every pixel becomes it.
  std::vector<std::uint16_t> lattice(img::table3d_size);
  // A lattice point takes four values, of which the first three are the colours; the fourth stays
  // zero. With all points equal, interpolation gives the same colour wherever a pixel falls
  // between them.
  for (std::size_t i = 0; i < lattice.size(); i += 4) {
    lattice[i] = 9000;       // red
    lattice[i + 1] = 5000;   // green
    lattice[i + 2] = 12000;  // blue
  }
  img::transfer t;
  t.set_lookup_table("flat", img::lookup_table::from_table3d(lattice.data(), false));
  ASSERT_TRUE(t.has_table3d());
  img::image out;
  ASSERT_TRUE(shmem_context::open(block.name)->copy_frame(out, t));
  // Turns 16-bit lattice results into display bytes, in runs of 16384 for blue, green and red. The
  // lattice stores red first but the image stores blue first, so plane 0 is looked up with 12000
  // and plane 2 with 9000.
  const std::uint8_t* table = t.float_table();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out.planes[0][i], table[12000]) << i;
    EXPECT_EQ(out.planes[1][i], table[16384 + 5000]) << i;
    EXPECT_EQ(out.planes[2][i], table[32768 + 9000]) << i;
  }
}

TEST(shmem_context, a_header_rewritten_after_open_is_checked_at_every_copy) {
  test_block block(4, 4);
  const shmem_context_ptr ctx = shmem_context::open(block.name);
  ASSERT_TRUE(ctx);
  img::image out;
  img::transfer t;
  ASSERT_TRUE(ctx->copy_frame(out, t));
  const img::shm_frame_header good = block.read();
  // Each rewrite leaves a block of 188 bytes that the header no longer describes. A height of
  // 1000, for example, would need 16000 bytes of pixels.
  struct {
    const char* what;
    std::function<void(img::shm_frame_header&)> change;
  } const rewrites[] = {
      {"taller than the block", [](auto& x) { x.height = 1000; }},
      {"pixels moved past the end", [](auto& x) { x.pixel_offset = 0x7FFFFFF0; }},
      {"magic cleared", [](auto& x) { x.magic = 0; }},
      {"width 0", [](auto& x) { x.width = 0; }},
  };
  for (const auto& r : rewrites) {
    // Starts from the good header each time, so that one case does not carry over into the next.
    img::shm_frame_header bad = good;
    r.change(bad);
    block.write(bad);
    // A picture of one pixel as a marker: had the refused copy touched the image, its width would
    // no longer be 1.
    out.create("L", 8, 1, 1);
    EXPECT_FALSE(ctx->validate()) << r.what;
    EXPECT_FALSE(ctx->copy_frame(out, t)) << r.what;
    EXPECT_EQ(out.width, 1) << "image left alone: " << r.what;
  }
  // A refusal leaves no mark on the context. Once the header is good again, the same mapping can
  // be copied without a new open.
  block.write(good);
  EXPECT_TRUE(ctx->copy_frame(out, t));
  EXPECT_EQ(out.width, 4);
}

TEST(shmem_context, a_shrunken_block_is_refused_not_read) {
  test_block block(64, 64);
  const shmem_context_ptr ctx = shmem_context::open(block.name);
  ASSERT_TRUE(ctx);
  // The system call wants a leading slash, which block names leave out.
  const std::string path = "/" + block.name;
  const int fd = ::shm_open(path.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // The block had 108 + 64 * 64 * 5 = 20588 bytes. The 4096 that stay hold the whole header but
  // only part of the pixels.
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  img::image out;
  EXPECT_FALSE(ctx->copy_frame(out, img::transfer{}));
  EXPECT_FALSE(ctx->validate());
  // The getters do not validate, so a width alone does not prove that there is a picture to copy.
  EXPECT_EQ(ctx->width(), 64);  // the header itself is still there
  // Shrunk below the header: the fields read as absent, nothing faults.
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  ::close(fd);
  // No byte of the header can be read now, so the fields take their empty values instead of those
  // seen before.
  EXPECT_EQ(ctx->width(), 0);
  EXPECT_EQ(ctx->project_name(), "");
  EXPECT_FALSE(ctx->copy_frame(out, img::transfer{}));
  // This is the size of the mapping as it was opened, not what can be read now; block_bytes is the
  // call that follows a shrink.
  EXPECT_EQ(ctx->view_region().size, img::shm_block_bytes(64, 64));
}

// The writer's side of a block: sets its size as a writer that shrinks or grows it does.
void resize_block(const std::string& name, off_t size) {
  const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
  // A failed assertion leaves only this helper, not the test that called it.
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(shmem_context, a_block_shrunk_between_the_check_and_the_copy_is_refused) {
  constexpr std::uint32_t w = 64, h = 64;
  // End of the colour words and start of the alpha plane: 108 + 16384 = 16492.
  const std::uint64_t pixel_end = 108 + 4 * w * h;
  // The sizes stop the copy at different stages. At 2671 bytes the cut falls inside a pixel word
  // of row 10; at 18540 every colour row is whole and only the alpha read comes short. Bytes added
  // by growth lie beyond the planes and change nothing.
  struct {
    const char* what;
    off_t size;  // the block's size when the copy starts; -1: its name removed
    bool copied;
  } const cases[] = {
      {"empty", 0, false},
      {"header only", 108, false},
      {"inside the pixel plane", 108 + 4 * w * 10 + 3, false},
      {"inside the alpha plane", static_cast<off_t>(pixel_end + w * h / 2), false},
      {"one byte short", static_cast<off_t>(img::shm_block_bytes(w, h) - 1), false},
      {"grown", static_cast<off_t>(img::shm_block_bytes(w, h) + 65536), true},
      {"name removed", -1, true},  // the memory lives while it is mapped
  };
  for (const auto& c : cases) {
    test_block block(w, h);
    const std::uint32_t white = img::shm_pack_pixel(1, 1, 1);
    for (std::uint32_t i = 0; i < w * h; ++i) block.put32(108 + 4 * i, white);
    const shmem_context_ptr ctx = shmem_context::open(block.name);
    ASSERT_TRUE(ctx);
    // The hook runs once the size has been taken, so the change lands in the gap that a real
    // writer could hit. It stays set, and block_bytes further down triggers it again.
    ctx->set_before_copy([&] {
      if (c.size < 0)
        shared_memory::remove_name(block.name);
      else
        resize_block(block.name, c.size);
    });
    img::image out;
    out.create("L", 8, 1, 1);
    // The marker pixel catches a copy that keeps the size of the image but overwrites its
    // contents.
    out.planes[0][0] = 77;
    img::transfer t;
    EXPECT_EQ(ctx->copy_frame(out, t), c.copied) << c.what;
    if (c.copied) {
      ASSERT_EQ(out.width, 64) << c.what;
      // The last pixel belongs to the last band of rows, so it is right only if the copy ran to
      // the end.
      expect_pixel(out, 63, 63, white, t);
    } else {
      EXPECT_EQ(out.width, 1) << "image left alone: " << c.what;
      EXPECT_EQ(out.planes[0][0], 77) << c.what;
    }
    // The stored and hashed bytes: what the block holds when they are read.
    const std::uint64_t left = c.size < 0
                                   ? img::shm_block_bytes(w, h)
                                   : std::min<std::uint64_t>(c.size, img::shm_block_bytes(w, h));
    // The hook has already resized the block during copy_frame. It is put back to full size so
    // that block_bytes measures the whole and then meets the same change again.
    if (c.size >= 0) resize_block(block.name, static_cast<off_t>(img::shm_block_bytes(w, h)));
    // Bytes cut off and grown back read as zeros, so the pixels are written anew. The header can
    // stay as it is, because block_bytes does not look at it.
    for (std::uint32_t i = 0; c.size >= 0 && i < w * h; ++i) block.put32(108 + 4 * i, white);
    const std::vector<std::uint8_t> bytes = ctx->block_bytes();
    ASSERT_EQ(bytes.size(), left) << c.what;
    // Compares only the bytes returned, which lie within the block's present size, so reading the
    // writer's mapping here does not fault.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), block.at(0))) << c.what;
  }
}

TEST(shmem_context, a_writer_that_shrinks_and_regrows_its_block_never_brings_the_reader_down) {
  // Stress: the sizes come at random moments, the deterministic cases are above.
  constexpr std::uint32_t w = 256, h = 128;
  test_block block(w, h);
  const shmem_context_ptr ctx = shmem_context::open(block.name);
  ASSERT_TRUE(ctx);
  const int fd = ::shm_open(("/" + block.name).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const off_t whole = static_cast<off_t>(img::shm_block_bytes(w, h));
    // Taken before the first shrink, as the good copy to restore from.
    const img::shm_frame_header header = block.read();
    // The step is 3 more than 4096, so the cut moves to a different place within a page each
    // round; the remainder starts it over near the front after 163948 bytes.
    for (off_t step = 0; !stop.load(); step = (step + 4099) % whole) {
      ::ftruncate(fd, step);
      ::ftruncate(fd, whole);
      block.write(header);  // a shrink below the header cleared it
    }
  });
  img::image out;
  img::transfer t;
  int copied = 0;
  for (int i = 0; i < 300; ++i) {
    // Either answer is right while the writer runs. What matters is that the call returns and does
    // not fault.
    if (ctx->copy_frame(out, t)) ++copied;
    // Fewer bytes are allowed at any moment, but never more than the mapping holds.
    EXPECT_LE(ctx->block_bytes().size(), img::shm_block_bytes(w, h));
    ctx->validate();
    ctx->project_name();
  }
  stop = true;
  // The writer finishes its round before it ends, and a round closes with the full size and a
  // written header, so the block is valid afterwards. The descriptor and the captured locals have
  // to last until this join.
  writer.join();
  ::close(fd);
  // Once the writer rests the block is whole again.
  EXPECT_TRUE(ctx->copy_frame(out, t));
  EXPECT_EQ(ctx->block_bytes().size(), img::shm_block_bytes(w, h));
  // Recorded but not checked, since the number of copies that succeed depends on timing.
  RecordProperty("copied", copied);
}

TEST(shmem_context, rows_not_yet_written_show_the_old_bytes) {
  constexpr std::uint32_t w = 3, h = 4;
  test_block block(w, h);
  const img::shm_frame_header hd = block.read();
  const shmem_context_ptr ctx = shmem_context::open(block.name);
  const std::uint32_t white = img::shm_pack_pixel(1, 1, 1);
  // Two rows written and half of the third: the rest is still zero.
  for (std::uint32_t i = 0; i < 2 * w + 1; ++i) block.put32(hd.pixel_offset + 4 * i, white);
  img::image out;
  img::transfer t;
  ASSERT_TRUE(ctx->copy_frame(out, t));
  // Words not written yet are converted like the others: zero means code 0 in each channel, which
  // lies below the black code 95 that a renderer would pack.
  for (std::uint32_t i = 0; i < w * h; ++i)
    expect_pixel(out, i % w, i / w, i < 2 * w + 1 ? white : 0, t);
  // The next copy shows more of the frame.
  for (std::uint32_t i = 0; i < w * h; ++i) block.put32(hd.pixel_offset + 4 * i, white);
  // The same context shows the new pixels without being opened again, because nothing of the
  // earlier frame is kept as an answer.
  ASSERT_TRUE(ctx->copy_frame(out, t));
  for (std::uint32_t i = 0; i < w * h; ++i) expect_pixel(out, i % w, i / w, white, t);
}

TEST(shmem_context, create_makes_a_private_block_or_keeps_an_existing_one) {
  std::vector<std::uint8_t> stored(img::shm_block_bytes(3, 2));
  img::write_shm_header(stored.data(), img::make_shm_header(3, 2, img::shm_color_srgb));
  // Puts one real pixel right after the header, so that the comparison below covers more than
  // header bytes and zeros.
  img::shm_detail::store32(&stored[108], img::shm_pack_pixel(1, 0.18, 0));
  const auto size = static_cast<std::uint32_t>(stored.size());

  const std::string name = unique_name();
  const shmem_context_ptr made = shmem_context::create(name, stored.data(), size);
  // The name is new, so this takes the path that makes a block, copies the 138 stored bytes and
  // removes the name.
  ASSERT_TRUE(made);
  EXPECT_EQ(made->width(), 3);
  EXPECT_EQ(made->color_space_code(), 2);
  const shmem_context::region view = made->view_region();
  ASSERT_EQ(view.size, stored.size());
  EXPECT_EQ(std::memcmp(view.address, stored.data(), stored.size()), 0);
  // The player's own block is not left behind by name.
  EXPECT_FALSE(shmem_context::open(name));

  // A live block of that name keeps its bytes and size; nothing is written into it.
  test_block live(5, 5);
  // A copy of the live bytes to compare with after the call. The live block is 5 wide and the
  // stored one 3, so the width tells which of the two was mapped.
  const std::vector<std::uint8_t> before(live.at(0), live.at(0) + live.memory.size());
  const shmem_context_ptr existing = shmem_context::create(live.name, stored.data(), size);
  ASSERT_TRUE(existing);
  EXPECT_EQ(existing->width(), 5);
  EXPECT_EQ(existing->view_region().size, img::shm_block_bytes(5, 5));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), live.at(0)));
  EXPECT_TRUE(shmem_context::open(live.name)) << "someone else's block keeps its name";

  // An existing block that does not validate gives nothing.
  test_block broken(200);
  // The 200 bytes are all zero and hold no header. The name is taken, so the valid stored bytes
  // are not used in its place.
  EXPECT_FALSE(shmem_context::create(broken.name, stored.data(), size));
  // Stored bytes that do not validate, or none at all.
  std::vector<std::uint8_t> cut(stored.begin(), stored.end() - 1);
  // One byte less and the alpha plane ends past the block, so the header no longer validates.
  EXPECT_FALSE(shmem_context::create(unique_name(), cut.data(), size - 1));
  EXPECT_FALSE(shmem_context::create(unique_name(), stored.data(), 0));
}

// The readers' picture budget holds for a block's header too, whatever the block holds
// (a sparse block holds any size): at the open, at every copy and for a stored block.
std::string refusal(const std::function<void()>& f) {
  // Turns the outcome into text, so a test can compare the whole message. Only this exception type
  // is caught; another one would fail the test.
  try {
    f();
  } catch (const io::invalid_format& e) {
    return std::string(e.name()) + ": " + e.message();
  }
  return "accepted";
}

TEST(shmem_context, a_header_above_the_picture_budget_is_refused_at_the_open) {
  // The limit itself is allowed: at 100, a 10x10 picture passes and 11x10, with 110 pixels, does
  // not. The long thin shapes show that the area counts and not a side. By default 16384 x 16384
  // passes and 16500 x 16500 is refused.
  struct {
    const char* budget;  // VKR_MAX_PIXELS, or the default
    std::uint32_t width, height;
    bool refused;
  } const cases[] = {
      {"100", 10, 10, false},        {"100", 11, 10, true},         {"100", 100, 1, false},
      {"100", 1, 101, true},         {"1000000", 4096, 4096, true}, {nullptr, 16384, 16384, false},
      {nullptr, 16500, 16500, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Has to be in place before the open, which reads the budget, and lasts until the end of this
    // round.
    img::testing::scoped_environment budget(img::read_kit::max_pixels_variable, c.budget);
    // Only the header is written, so even the largest of these blocks leaves its planes untouched.
    test_block block(c.width, c.height);
    shmem_context_ptr opened;
    // The helper returns only text, so the context is handed out through the captured variable. It
    // stays empty when open throws.
    const std::string said = refusal([&] { opened = shmem_context::open(block.name); });
    if (c.refused) {
      EXPECT_EQ(said, "shm:/" + block.name + ": Image too large");
      EXPECT_FALSE(opened);
    } else {
      EXPECT_EQ(said, "accepted");
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->width(), static_cast<int>(c.width));
    }
  }
  // Stored bytes above the budget make no block.
  img::testing::scoped_environment budget(img::read_kit::max_pixels_variable, "100");
  // Ten rows of 10 meet the budget of 100 exactly, and ten rows of 11 exceed it.
  for (const std::uint32_t width : {10u, 11u}) {
    std::vector<std::uint8_t> stored(img::shm_block_bytes(width, 10));
    img::write_shm_header(stored.data(), img::make_shm_header(width, 10, img::shm_color_srgb));
    const std::string name = unique_name();
    shmem_context_ptr made;
    const std::string said = refusal([&] {
      made = shmem_context::create(name, stored.data(), static_cast<std::uint32_t>(stored.size()));
    });
    EXPECT_EQ(said, width == 10 ? "accepted" : "shm:/" + name + ": Image too large");
    EXPECT_EQ(static_cast<bool>(made), width == 10);
  }
}

TEST(shmem_context, a_header_rewritten_above_the_picture_budget_is_refused_at_the_copy) {
  img::testing::scoped_environment budget(img::read_kit::max_pixels_variable, "100");
  // Room for 20 x 10 pixels, the header claiming 10 x 10 at the open.
  test_block block(img::shm_block_bytes(20, 10));
  block.write(img::make_shm_header(10, 10, img::shm_color_linear));
  const shmem_context_ptr ctx = shmem_context::open(block.name);
  ASSERT_TRUE(ctx);
  img::image out;
  img::transfer t;
  ASSERT_TRUE(ctx->copy_frame(out, t));
  EXPECT_EQ(out.width, 10);
  // The block was made with room for this size, so the header is valid and only the budget can
  // refuse it.
  block.write(img::make_shm_header(20, 10, img::shm_color_linear));
  out.create("L", 8, 1, 1);
  EXPECT_FALSE(ctx->copy_frame(out, t));
  EXPECT_EQ(out.width, 1) << "the image is left alone";
  // The budget in force at each copy.
  img::testing::scoped_environment larger(img::read_kit::max_pixels_variable, "200");
  // The header has not changed since the refusal; its 200 pixels now just meet the larger budget.
  EXPECT_TRUE(ctx->copy_frame(out, t));
  EXPECT_EQ(out.width, 20);
}

}  // namespace
