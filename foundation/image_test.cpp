// Image record: creation and storage reuse, attribute copies, size checks,
// and the block-parallel plane fills and copies.
#include "foundation/image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "foundation/allocation.h"

namespace img {
namespace {

// An image with every attribute set to something other than its default.
image decorated() {
  image im("BGRA", 8, 3, 2);
  im.center = {1, 2, 3, 4, 5, 6, 7, 8};
  im.spans[3].assign(2, {0, 3});
  im.path = "/tmp/x.dpx";
  im.modified_time = 12345;
  im.frame_number = 86;
  im.timecode = timecode::from_frame(100, 2400);
  im.timecode2 = timecode::from_frame(200, 2997);
  im.keycode = keycode(1, 2, 3, 4, 5, 4, 64);
  im.rate_numerator = 2997;
  im.rate_denominator = 100;
  im.metadata["a"] = "b";
  for (int p = 0; p < 4; ++p) std::iota(im.planes[p].begin(), im.planes[p].end(), p * 10);
  return im;
}

TEST(Image, DefaultAndClear) {
  const image def;
  EXPECT_EQ(def.frame_number, -1);
  EXPECT_TRUE(def.timecode.is_empty());
  EXPECT_TRUE(def.timecode2.is_empty());
  EXPECT_EQ(def.keycode, keycode());
  EXPECT_EQ(def.channels, (std::array<char, 8>{}));
  image im = decorated();
  im.clear();
  EXPECT_EQ(im, def);
  EXPECT_EQ(im.planes[0].capacity(), 0u);
}

TEST(Image, SizedConstruction) {
  const image im("BGRAZ", 16, 5, 3);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(im.channels[i], i < 5 ? "BGRAZ"[i] : 0);
    EXPECT_EQ(im.bits[i], i < 5 ? 16 : 0);
    EXPECT_EQ(im.planes[i].size(), i < 5 ? 30u : 0u);
  }
  for (std::uint8_t b : im.planes[4]) EXPECT_EQ(b, 0);
  EXPECT_EQ(image("u", 32, 4, 4).planes[0].size(), 64u);
  EXPECT_EQ(image("L", 10, 4, 1).planes[0].size(), 8u);  // 10 bits take two bytes
  EXPECT_EQ(image("ABCDEFGHIJ", 8, 1, 1).channels,
            (std::array<char, 8>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
  // A string that ends early or holds a 0 names fewer planes.
  EXPECT_EQ(image(std::string_view("BG\0R", 4), 8, 1, 1).channels[2], 0);
}

TEST(Image, CreateResetsAttributesAndKeepsStorage) {
  image im = decorated();
  const std::uint8_t* storage = im.planes[0].data();
  im.create("BGR", 8, 3, 2);
  EXPECT_EQ(im.planes[0].data(), storage);
  // Bytes already there stay; only the attributes are reset.
  EXPECT_EQ(im.planes[0][5], 5);
  EXPECT_EQ(im.planes[2][0], 20);
  EXPECT_TRUE(im.planes[3].empty());
  EXPECT_GT(im.planes[3].capacity(), 0u);
  EXPECT_EQ(im.channels[3], 0);
  EXPECT_EQ(im.bits[3], 0);
  image expected;
  expected.channels = im.channels;
  expected.bits = im.bits;
  expected.width = 3;
  expected.height = 2;
  expected.planes = im.planes;
  EXPECT_EQ(im, expected);

  // Growth adds zeros after the kept bytes; shrinking keeps the storage.
  im.create("B", 8, 4, 2);
  EXPECT_EQ(im.planes[0][5], 5);
  EXPECT_EQ(im.planes[0][6], 0);
  EXPECT_EQ(im.planes[0][7], 0);
  const std::size_t capacity = im.planes[0].capacity();
  im.create("B", 8, 1, 1);
  EXPECT_EQ(im.planes[0].capacity(), capacity);

  im.create("", 8, 7, 9);
  EXPECT_EQ(im.width, 7);
  EXPECT_EQ(im.height, 9);
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(im.planes[i].empty());
    EXPECT_EQ(im.channels[i], 0);
  }
}

TEST(Image, CreateLikeKeepsGaps) {
  image im = decorated();
  im.create_like({'B', 0, 'R', 0, 0, 0, 0, 'Z'}, 16, 2, 2);
  EXPECT_EQ(im.planes[0].size(), 8u);
  EXPECT_TRUE(im.planes[1].empty());
  EXPECT_EQ(im.planes[2].size(), 8u);
  EXPECT_TRUE(im.planes[3].empty());
  EXPECT_EQ(im.planes[7].size(), 8u);
  EXPECT_EQ(im.bits, (std::array<std::uint8_t, 8>{16, 0, 16, 0, 0, 0, 0, 16}));
  EXPECT_TRUE(im.spans[3].empty());
  EXPECT_EQ(im.frame_number, -1);
}

TEST(Image, RefusesSizesItCannotHold) {
  struct bad {
    int bits;
    std::int32_t width, height;
  };
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const bad cases[] = {{8, -1, 4}, {8, 4, -1}, {0, 4, 4}, {256, 4, 4}, {-8, 4, 4}, {32, big, big}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.width << "x" << c.height);
    image im = decorated();
    const image before = im;
    EXPECT_THROW(im.create("BGR", c.bits, c.width, c.height), std::length_error);
    EXPECT_EQ(im, before);  // refused before anything changed
    EXPECT_THROW(image("BGR", c.bits, c.width, c.height), std::length_error);
  }
  // Sizes beyond 32 bits are computed exactly.
  EXPECT_EQ(plane_size(32, 65536, 65536), std::uint64_t{1} << 34);
  // 32-bit arithmetic would wrap these to small sizes.
  EXPECT_EQ(plane_size(8, big, big), std::uint64_t(big) * std::uint64_t(big));
  EXPECT_EQ(plane_size(16, 65536, 32768 + 1), std::uint64_t{65536} * 32769 * 2);
  EXPECT_THROW(plane_size(255, big, big), std::length_error);
  // No letter, no plane: the depth is not looked at.
  EXPECT_NO_THROW(image("", 0, 5, 5));
}

TEST(Image, CopyAttributes) {
  const image from = decorated();
  image to("L", 8, 9, 9);
  to.spans[0].assign(9, {1, 2});
  to.planes[0][3] = 7;
  image expected = to;
  to.copy_attributes(from);
  EXPECT_EQ(to.center, from.center);
  expected.center = from.center;
  expected.path = from.path;
  expected.modified_time = from.modified_time;
  expected.frame_number = from.frame_number;
  expected.timecode = from.timecode;
  expected.timecode2 = from.timecode2;
  expected.keycode = from.keycode;
  expected.rate_numerator = from.rate_numerator;
  expected.rate_denominator = from.rate_denominator;
  expected.metadata = from.metadata;
  EXPECT_EQ(to, expected);
}

TEST(Image, CopyAssignAndSwap) {
  const image from = decorated();
  image copy(from);
  EXPECT_EQ(copy, from);
  image big("BGRAZ", 8, 40, 40);
  const std::uint8_t* storage = big.planes[0].data();
  big = from;
  EXPECT_EQ(big, from);
  EXPECT_EQ(big.planes[0].data(), storage);  // larger storage reused
  EXPECT_TRUE(big.planes[4].empty());
  big = big;
  EXPECT_EQ(big, from);

  image a = decorated(), b("L", 8, 1, 1);
  const std::uint8_t* pa = a.planes[0].data();
  swap(a, b);
  EXPECT_EQ(b, from);
  EXPECT_EQ(b.planes[0].data(), pa);
  EXPECT_EQ(a.width, 1);
  EXPECT_EQ(a.channels[0], 'L');
}

TEST(Image, SetPath) {
  image im;
  im.set_path("/nonexistent/velkaro/\xc3\xa9.exr");
  EXPECT_EQ(im.path, "/nonexistent/velkaro/\xc3\xa9.exr");
  EXPECT_EQ(im.modified_time, 0);

  const auto dir =
      std::filesystem::temp_directory_path() /
      ("vkr_image_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "fr\xc3\xa4me.0001.dpx").string();
  std::ofstream(file) << "x";
  const auto stamp =
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000)));
  std::filesystem::last_write_time(file, stamp);
  im.set_path(file);
  EXPECT_EQ(im.modified_time, 1700000000);
  // Separators as stored files give them.
  std::string windows_style = file;
  windows_style[windows_style.rfind('/')] = '\\';
  im.set_path(windows_style);
  EXPECT_EQ(im.path, windows_style);
  EXPECT_EQ(im.modified_time, 1700000000);
  // A time past 2038 keeps its low 32 bits.
  std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                             std::chrono::seconds(std::int64_t{1} << 32 | 5))));
  im.set_path(file);
  EXPECT_EQ(im.modified_time, 5);
  std::filesystem::remove_all(dir);
}

// A frame's planes lie on blocks of their own, each starting on a huge page, through every
// way a plane is made: construction, create, copies, growth; and they hold the samples.
TEST(Image, FrameSizedPlanesHaveBlocksOfTheirOwn) {
  lib::set_plane_storage(lib::plane_storage::blocks);
  constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
  const auto on_blocks = [](const image& im) {
    for (int p = 0; p < 8; ++p)
      if (im.channels[p] && reinterpret_cast<std::uintptr_t>(im.planes[p].data()) % huge != 0)
        return false;
    return true;
  };
  image frame("BGRA", 16, 1920, 1080);
  EXPECT_TRUE(on_blocks(frame));
  EXPECT_EQ(frame.planes[3].size(), 1920u * 1080u * 2u);
  fill_plane(frame.planes[2], 0x5a);
  const image copy = frame;
  EXPECT_TRUE(on_blocks(copy));
  EXPECT_EQ(copy, frame);
  image grown;
  grown.create("BGR", 8, 1920, 1080);  // 1.98 MiB planes
  EXPECT_TRUE(on_blocks(grown));
  grown.planes[3].resize(std::size_t(1920) * 1080);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(grown.planes[3].data()) % huge, 0u);
  EXPECT_EQ(grown.planes[3][1920 * 1080 - 1], 0);
  // Shrinking keeps the block; the bytes kept stay.
  image reused = frame;
  const std::uint8_t* storage = reused.planes[2].data();
  reused.create("BGRA", 16, 640, 480);
  EXPECT_EQ(reused.planes[2].data(), storage);
  EXPECT_EQ(reused.planes[2][640 * 480 * 2 - 1], 0x5a);
  lib::set_plane_storage(lib::plane_storage::automatic);
}

// Sizing for a writer that overwrites every byte: the same letters, depths, size and reset
// attributes as create and create_like, the storage kept, and no byte written: grown bytes
// keep what the storage holds, and a new frame's pages stay untouched until the reader
// writes them.
TEST(Image, CreateForOverwriteSizesWithoutFilling) {
  const struct {
    const char* name;
    void (*make)(image&, bool overwrite);
  } forms[] = {
      {"string",
       [](image& im, bool overwrite) {
         overwrite ? im.create_for_overwrite("BGRA", 8, 3, 2) : im.create("BGRA", 8, 3, 2);
       }},
      {"array",
       [](image& im, bool overwrite) {
         const std::array<char, 8> letters{'B', 0, 'R', 0, 0, 0, 0, 'Z'};
         overwrite ? im.create_like_for_overwrite(letters, 8, 3, 2)
                   : im.create_like(letters, 8, 3, 2);
       }},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    // Shrunk to one pixel first, so that the sizing grows the planes within their storage.
    image sized = decorated(), created = decorated();
    sized.create("BGRA", 8, 1, 1);
    created.create("BGRA", 8, 1, 1);
    const std::uint8_t* storage = sized.planes[0].data();
    f.make(sized, true);
    f.make(created, false);
    EXPECT_EQ(sized.planes[0].data(), storage);
    EXPECT_EQ(sized.channels, created.channels);
    EXPECT_EQ(sized.bits, created.bits);
    EXPECT_EQ(sized.width, 3);
    EXPECT_EQ(sized.height, 2);
    EXPECT_EQ(sized.center, created.center);
    EXPECT_EQ(sized.spans, created.spans);
    EXPECT_EQ(static_cast<const frame_attributes&>(sized),
              static_cast<const frame_attributes&>(created));
    for (int p = 0; p < 8; ++p) EXPECT_EQ(sized.planes[p].size(), created.planes[p].size()) << p;
    // create zeroes the bytes it adds back; the sizing leaves what the storage holds.
    EXPECT_EQ(created.planes[0][5], 0);
    EXPECT_EQ(sized.planes[0][5], 5);
  }
  EXPECT_THROW(image().create_for_overwrite("B", 8, -1, 1), std::length_error);

  // A frame of 64 MiB planes from fresh memory: create writes every page, the sizing none.
  const auto faults_of = [](bool overwrite) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    image frame;
    overwrite ? frame.create_for_overwrite("BGRA", 16, 4096, 4096)
              : frame.create("BGRA", 16, 4096, 4096);
    ::getrusage(RUSAGE_SELF, &after);
    return after.ru_minflt - before.ru_minflt;
  };
  const long pages = 4 * (std::int64_t(4096) * 4096 * 2 / 4096);
  EXPECT_GT(faults_of(false), pages / 1024);  // huge pages fault once a 2 MiB
  EXPECT_LT(faults_of(true), pages / 1024);
}

// Growth within the storage a plane keeps adds zeros too, over whatever bytes the storage
// held before a shrink.
TEST(Image, CreateZeroesGrowthWithinKeptStorage) {
  image im("L", 8, 1000, 1);
  fill_plane(im.planes[0], 7);
  im.create("L", 8, 10, 1);
  im.create("L", 8, 1000, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(im.planes[0][i], 7);
  for (int i = 10; i < 1000; ++i) ASSERT_EQ(im.planes[0][i], 0) << i;
  im.create("L", 8, 10, 1);
  im.create_like({'L'}, 8, 1000, 1);
  EXPECT_EQ(im.planes[0][999], 0);
}

TEST(Image, FillPlane) {
  for (std::size_t size :
       {0u, 1u, 1023u, 1024u, 1500u, 64u * 1024u, 64u * 1024u + 1000u, 1u << 20}) {
    SCOPED_TRACE(size);
    plane_data plane(size, 3);
    fill_plane(plane, 0xA5);
    ASSERT_EQ(plane.size(), size);
    EXPECT_EQ(std::count(plane.begin(), plane.end(), 0xA5), static_cast<std::ptrdiff_t>(size));
  }
  image im("BGRAZ", 8, 33, 33);
  im.fill_bgraz(1, 2, 3, 4, 5);
  for (int p = 0; p < 5; ++p)
    EXPECT_EQ(std::count(im.planes[p].begin(), im.planes[p].end(), p + 1), 33 * 33);
  image three("BGR", 8, 2, 2);
  three.fill_bgra(9, 9, 9, 9);  // no alpha plane: nothing to fill there
  EXPECT_TRUE(three.planes[3].empty());
  // Planes filled in one parallel loop: each its own value to the last byte of its tail,
  // past a missing plane.
  for (const char* channels : {"BGRAZ", "BGR"}) {
    SCOPED_TRACE(channels);
    image big(channels, 8, 701, 301);
    big.fill_bgraz(11, 12, 13, 14, 15);
    for (int p = 0; p < 5; ++p) {
      if (big.planes[p].empty()) continue;
      EXPECT_EQ(std::count(big.planes[p].begin(), big.planes[p].end(), 11 + p), 701 * 301) << p;
    }
    EXPECT_EQ(big.planes[3].empty(), std::string(channels) == "BGR");
  }
}

TEST(Image, AssignPlane) {
  for (std::size_t size : {0u, 1u, 1500u, 2048u, 100u * 1024u + 7u}) {
    for (std::size_t dest : {std::size_t{0}, size / 2, size, size + 3000}) {
      SCOPED_TRACE(testing::Message() << size << " into " << dest);
      plane_data src(size), dst(dest, 0xEE);
      for (std::size_t i = 0; i < size; ++i) src[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
      const std::size_t capacity = dst.capacity();
      assign_plane(dst, src);
      EXPECT_EQ(dst, src);
      if (dest >= size) {
        EXPECT_EQ(dst.capacity(), capacity);
      }
    }
  }
  plane_data self(3000, 4);
  assign_plane(self, self);
  EXPECT_EQ(self, plane_data(3000, 4));
}

}  // namespace
}  // namespace img
