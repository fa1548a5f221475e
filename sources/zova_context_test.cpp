// Tests of the tiled movie reader, on files made by the test writer.
#include "sources/zova_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/test_files.h"
#include "sources/zova_test_writer.h"

namespace {

using namespace zova_testing;
using img::testing::keep_seed;
using img::testing::temp_dir;
using img::testing::write_bytes;

// Lets a unique_ptr close the context when a test ends, early exits by a failed assertion
// included.
struct closer {
  void operator()(zova_load_context* z) const { zova_close(z); }
};
using owned = std::unique_ptr<zova_load_context, closer>;

// Opens bytes written to a file of the test's folder; the code goes to code.
owned open_bytes(const temp_dir& dir, const std::vector<std::uint8_t>& bytes, int& code,
                 const char* name = "movie.zova") {
  // The folder must outlive the context: frame and sound reads open this path again.
  const std::string path = dir.file(name);
  write_bytes(path, bytes);
  return owned(zova_open(path, code));
}

// A different seed is passed for different frames, so that reading the wrong one can show up in
// the picture.
frame_spec frame_of(std::uint32_t w, std::uint32_t h, int seed) {
  frame_spec f;
  f.picture = ramp_picture(w, h, seed);
  return f;
}

// A small movie: 45 x 31 in 16 x 8 tiles (a narrow last column of 13, a last row
// of 7), three frames with timecodes, texts and sound of different lengths.
movie_spec small_movie(bool fields) {
  movie_spec m;
  m.width = 45;
  m.height = 31;
  m.tile_width = 16;
  m.tile_height = 8;
  m.fields = fields;
  m.audio = true;
  m.sample_rate = 48000;
  m.bits = 16;
  m.channels = 2;
  m.file_texts = {"creator=test", "project=é"};
  for (int i = 0; i < 3; ++i) {
    frame_spec f = frame_of(m.width, m.height, i);
    f.timecodes = {img::timecode::from_fields(1, 2, 3, 4 + i, 0, 1, false),
                   img::timecode(0x00112233u + i, 0x44556677u, 1, 2)};
    f.texts = {"camera=A", "take=" + std::to_string(i)};
    f.sound_block = true;
    // The lengths are 100, 136 and 172 bytes, so a block read for the wrong frame differs in size
    // as well as in content.
    for (int k = 0; k < 100 + 36 * i; ++k) f.sound.push_back(static_cast<std::uint8_t>(k * 7 + i));
    m.frames.push_back(f);
  }
  return m;
}

// Writes the movie, reads it back and compares header, metadata, pictures, timecodes, texts and
// sound with the spec. The bytes are also handed to keep_seed under the given name.
void expect_frames_round_trip(const movie_spec& m, const char* seed) {
  const written_movie w = write_movie(m);
  keep_seed("zova", seed, w.bytes);
  temp_dir dir;
  int code = -1;
  const owned z = open_bytes(dir, w.bytes, code);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(z);
  std::uint8_t header[192];
  // The copy returns the destination it was given, so it can be used inside an expression.
  EXPECT_EQ(zova_copy_header(header, z.get()), header);
  EXPECT_EQ(zova_header_u32(header, zova_field::frame_count), m.frames.size());
  EXPECT_EQ(zova_header_u32(header, zova_field::width), m.width);
  EXPECT_EQ(zova_metadata(z.get()), m.file_texts);

  for (std::uint32_t n = 0; n < m.frames.size(); ++n) {
    zova_frame frame;
    ASSERT_EQ(zova_read_frame(z.get(), n, frame), 0) << n;
    EXPECT_EQ(frame.width, m.width);
    EXPECT_EQ(frame.height, m.height);
    for (int c = 0; c < 3; ++c) {
      // Exact equality with the writer's reference comes first. The looser comparison below is
      // against the source picture, so it would still notice swapped channels if reader and
      // reference agreed on the same mistake.
      ASSERT_EQ(frame.planes[c], w.reference[n][c]) << "frame " << n << " plane " << c;
      // The channels are in their places: JPEG stays close to the source.
      int worst = 0;
      for (std::size_t i = 0; i < frame.planes[c].size(); ++i)
        worst = std::max(worst, std::abs(frame.planes[c][i] - m.frames[n].picture[c][i]));
      // JPEG is lossy, so a difference of up to 24 of 255 levels is allowed for a single pixel.
      EXPECT_LE(worst, 24) << "frame " << n << " plane " << c;
    }
    ASSERT_EQ(frame.timecodes.size(), 2u);
    EXPECT_EQ(frame.timecodes[0], m.frames[n].timecodes[0]);
    EXPECT_EQ(frame.timecodes[1], m.frames[n].timecodes[1]);
    EXPECT_EQ(frame.texts, m.frames[n].texts);
    std::vector<std::uint8_t> sound;
    ASSERT_EQ(zova_read_audio(z.get(), n, sound), 0);
    EXPECT_EQ(sound, m.frames[n].sound);
  }
}

TEST(zova, round_trip_whole_frames) { expect_frames_round_trip(small_movie(false), "frames"); }

TEST(zova, round_trip_fields) {
  expect_frames_round_trip(small_movie(true), "fields");
  // Bottom positions of 13 rows (7 and 6 a field) and of a single row, whose second
  // field is stored empty and not decoded.
  for (std::uint32_t height : {29u, 33u}) {
    movie_spec m = small_movie(true);
    m.height = height;
    // The pictures were made for 31 rows and must be made again to match the new height.
    for (auto& f : m.frames) f.picture = ramp_picture(m.width, height, 3);
    expect_frames_round_trip(m, height == 29 ? "fields_29" : "fields_33");
  }
}

TEST(zova, one_tile_across_and_a_frame_reused) {
  movie_spec m;
  // With the tile as wide and as high as the frame there is one tile, which leaves no narrow
  // column or short row.
  m.width = m.tile_width = 24;
  m.height = 16;
  m.tile_height = 16;
  m.frames = {frame_of(24, 16, 0), frame_of(24, 16, 5)};
  const written_movie w = write_movie(m);
  temp_dir dir;
  int code = -1;
  const owned z = open_bytes(dir, w.bytes, code);
  ASSERT_EQ(code, 0);
  zova_frame frame;
  frame.texts = {"stale"};
  // Frame 1 is read first and frame 0 into the same object, so planes, texts or timecodes left
  // from the earlier read would be noticed.
  ASSERT_EQ(zova_read_frame(z.get(), 1, frame), 0);
  ASSERT_EQ(zova_read_frame(z.get(), 0, frame), 0);
  EXPECT_EQ(frame.planes[1], w.reference[0][1]);
  EXPECT_TRUE(frame.texts.empty());
  EXPECT_TRUE(frame.timecodes.empty());
  std::vector<std::uint8_t> sound{1, 2};
  // The frame exists but its sound offset is zero, which answers 32 just like a missing frame.
  EXPECT_EQ(zova_read_audio(z.get(), 0, sound), 32);  // no sound stored
}

// The header bytes of a valid movie without sound, for the code table.
std::vector<std::uint8_t> valid_header() {
  // Words not listed below stay zero, among them the index offset; zova_check_header does not look
  // at that one, so the header still passes.
  std::vector<std::uint8_t> h(192, 0);
  const char magic[] = "ZOVA";
  std::copy(magic, magic + 4, h.begin());
  const std::pair<int, std::uint32_t> fields[] = {{4, 1},   {24, 64}, {28, 48}, {32, 16},
                                                  {36, 16}, {44, 1},  {48, 90}, {72, 25},
                                                  {76, 1},  {80, 1},  {84, 1}};
  for (auto [at, v] : fields) put32(h, at, v);
  return h;
}

TEST(zova, header_codes) {
  struct change {
    int offset;
    std::uint32_t value;
  };
  // Each case changes a fresh valid header, so one case cannot affect another. Limits are tried on
  // both sides: a tile width of 64 passes in a 64-wide picture and 65 gives 15; the word at 48
  // passes at 100 and fails at 101.
  struct {
    std::vector<change> changes;
    int code;
  } const cases[] = {
      {{}, 0},
      {{{0, 0x55524156}}, 0},   // "VARU"
      {{{0, 0x5A4F5641}}, 10},  // "ZOVA" the other way round
      {{{4, 2}}, 11},
      {{{20, 1}}, 12},
      {{{24, 0}}, 13},
      {{{28, 0}}, 14},
      {{{32, 0}}, 15},
      {{{32, 65}}, 15},
      {{{32, 64}}, 0},  // one tile across
      {{{36, 0}}, 16},
      {{{36, 49}}, 16},
      {{{36, 48}}, 0},
      {{{40, 1}}, 0},
      {{{40, 2}}, 17},
      {{{44, 0}}, 18},
      {{{48, 0}}, 19},
      {{{48, 100}}, 0},
      {{{48, 101}}, 19},
      {{{52, 2}}, 0},
      {{{52, 3}}, 20},
      {{{56, 2}}, 21},
      {{{56, 1}, {60, 48000}, {64, 16}, {68, 2}}, 0},
      {{{56, 1}, {60, 44100}, {64, 8}, {68, 1}}, 0},
      {{{56, 1}, {60, 48001}, {64, 16}, {68, 2}}, 22},
      {{{60, 48001}}, 22},
      {{{56, 1}, {60, 0}, {64, 16}, {68, 2}}, 22},
      {{{56, 1}, {60, 48000}, {64, 0}, {68, 2}}, 23},
      {{{56, 1}, {60, 48000}, {64, 24}, {68, 2}}, 23},
      {{{64, 12}}, 23},
      {{{56, 1}, {60, 48000}, {64, 16}, {68, 0}}, 24},
      {{{68, 3}}, 24},
      {{{60, 48000}, {64, 16}, {68, 2}}, 0},  // a format without sound
      {{{72, 0}}, 25},
      {{{76, 0}}, 25},
      {{{80, 0}}, 26},
      {{{84, 0}}, 26},
      {{{88, 1}}, 0},
      {{{88, 2}}, 27},
      {{{4, 2}, {24, 0}}, 11},                         // the first failing check decides
      {{{16, 12345}, {92, 0xFFFFFFFF}, {188, 7}}, 0},  // unchecked words
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> h = valid_header();
    std::string what;
    // The changes are also spelled out as text, so a failure names the words that were set.
    for (const change& ch : c.changes) {
      put32(h, ch.offset, ch.value);
      what += std::to_string(ch.offset) + "=" + std::to_string(ch.value) + " ";
    }
    EXPECT_EQ(zova_check_header(h.data()), c.code) << what;
  }
}

TEST(zova, header_block_forms) {
  temp_dir dir;
  int code = -1;
  movie_spec m;
  m.width = m.height = m.tile_width = m.tile_height = 8;
  m.frames = {frame_of(8, 8, 1)};
  m.header_extra = 8;  // a 200-byte header block: its last 8 bytes are ignored
  m.magic = "VARU";
  const written_movie longer = write_movie(m);
  keep_seed("zova", "header_200", longer.bytes);
  EXPECT_TRUE(open_bytes(dir, longer.bytes, code));
  EXPECT_EQ(code, 0);
}

// Applies a change to a written movie and opens it.
int open_code(const written_movie& w,
              const std::function<void(std::vector<std::uint8_t>&)>& change) {
  // Works on a copy, so each case starts from the movie as written.
  std::vector<std::uint8_t> b = w.bytes;
  change(b);
  temp_dir dir;
  int code = -1;
  const owned z = open_bytes(dir, b, code);
  // A context must come back exactly when the code is 0, whatever damage was done.
  EXPECT_EQ(z != nullptr, code == 0);
  return code;
}

TEST(zova, hostile_files_give_codes) {
  movie_spec m = small_movie(false);
  // With 31 pairs the index payload has its smallest accepted size, 8 + 31 x 16 = 504 bytes. Forty
  // frames then need two blocks, which the chain cases depend on.
  m.pairs_per_index = 31;
  m.frames.resize(40, m.frames[0]);  // two index blocks
  const written_movie w = write_movie(m);
  ASSERT_EQ(w.index_offsets.size(), 2u);
  const std::uint64_t first_index = w.index_offsets[0], second_index = w.index_offsets[1];
  // Offsets count from the file start. The header payload begins at 8, so its index offset at 8 is
  // byte 16 of the file. The second block begins at 8 + 192 = 200 with its size at 204. In an
  // index block, the offset of the next one is the first payload word, 8 bytes in.
  struct {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    int code;
  } const cases[] = {
      {"as written", [](auto&) {}, 0},
      {"empty file", [](auto& b) { b.clear(); }, 28},
      {"cut inside the header", [](auto& b) { b.resize(100); }, 28},
      {"cut to half", [](auto& b) { b.resize(b.size() / 2); }, 28},
      {"first block not a header", [](auto& b) { put32(b, 0, 6); }, 29},
      {"header of 191 bytes", [](auto& b) { put32(b, 4, 191); }, 29},
      {"header block of 4 GiB", [](auto& b) { put32(b, 4, 0xFFFFFFFF); }, 28},
      {"bad magic", [](auto& b) { b[8] = 'X'; }, 10},
      {"metadata block of 4 GiB", [](auto& b) { put32(b, 8 + 192 + 4, 0xFFFFFFF0); }, 28},
      {"no index", [](auto& b) { put64(b, 16, 0); }, 30},
      {"index past the end", [&](auto& b) { put64(b, 16, b.size()); }, 28},
      {"index offset beyond 2^63", [](auto& b) { put64(b, 16, 0x8000000000000000ull); }, 28},
      {"index at the metadata block", [](auto& b) { put64(b, 16, 8 + 192); }, 31},
      {"index at a frame block", [&](auto& b) { put64(b, 16, w.frame_offsets[0]); }, 31},
      {"index block of 503 bytes", [&](auto& b) { put32(b, first_index + 4, 503); }, 31},
      {"index block of 512 bytes", [&](auto& b) { put32(b, first_index + 4, 512); }, 31},
      {"index block of 4 GiB", [&](auto& b) { put32(b, first_index + 4, 0xFFFFFFFF); }, 28},
      {"index that names itself next", [&](auto& b) { put64(b, first_index + 8, first_index); },
       31},
      {"index chain back to its start", [&](auto& b) { put64(b, second_index + 8, first_index); },
       31},
      {"index next past the end", [&](auto& b) { put64(b, second_index + 8, b.size() + 100); }, 28},
      {"width x height beyond a plane",
       [](auto& b) {
         // 0x10000 x 0x10000 is 2^32, which would be 0 in 32 bits and look like a tiny picture.
         // The tile sizes stay valid, so the header check passes and the size test gives 7.
         put32(b, 8 + 24, 0x10000);
         put32(b, 8 + 28, 0x10000);
       },
       7},
      {"largest width and height",
       [](auto& b) {
         // The product is close to 2^64 and must still be compared without wrapping.
         put32(b, 8 + 24, 0xFFFFFFFF);
         put32(b, 8 + 28, 0xFFFFFFFF);
       },
       7},
  };
  for (const auto& c : cases) EXPECT_EQ(open_code(w, c.change), c.code) << c.what;
}

TEST(zova, an_index_chain_that_overlaps_itself_ends) {
  // Index blocks that start 16 bytes apart inside one another: each is well formed,
  // none is met twice, but together they outgrow the file.
  movie_spec m;
  m.width = m.height = m.tile_width = m.tile_height = 8;
  m.frames = {frame_of(8, 8, 2)};
  written_movie w = write_movie(m);
  std::vector<std::uint8_t>& b = w.bytes;
  // The crafted chain is appended to a valid movie, and the header is then pointed at it, so the
  // blocks before the index are read as usual.
  const std::uint64_t start = b.size();
  put64(b, 16, start);
  // Word pairs (2, 504) and the next offset, over and over: at start + 16k every
  // position reads as an index block header whose next block is 16 bytes on.
  for (int k = 0; k < 200; ++k) {
    // Block k has type 2 and size 504, and its first payload word leads to start + 16 x (k + 1).
    // Each block counts as 512 bytes against the file although it adds only 16 new ones, so the
    // sum passes the file size long before the chain runs out.
    push32(b, 2);
    push32(b, 504);
    push64(b, start + 16 * (k + 1));
  }
  // These 512 zero bytes let even the last header, at start + 3184, find its whole 504-byte
  // payload. The refusal must therefore come from the running total with 31, and not from the end
  // of the file with 28.
  for (int k = 0; k < 64; ++k) push64(b, 0);
  keep_seed("zova", "overlapping_index", b);
  temp_dir dir;
  int code = -1;
  EXPECT_FALSE(open_bytes(dir, b, code));
  EXPECT_EQ(code, 31);
}

TEST(zova, frame_count_comes_from_the_index) {
  movie_spec m;
  m.width = m.height = m.tile_width = m.tile_height = 8;
  m.frames = {frame_of(8, 8, 0), frame_of(8, 8, 1), frame_of(8, 8, 2), frame_of(8, 8, 3)};
  // Frame 1 has no video offset but frame 2 has one, so the count must reach past the gap.
  m.frames[1].present = false;  // a gap
  m.frames[3].present = false;  // trailing: not counted
  const written_movie w = write_movie(m);
  keep_seed("zova", "gaps", w.bytes);
  temp_dir dir;
  int code = -1;
  const owned z = open_bytes(dir, w.bytes, code);
  ASSERT_TRUE(z);
  std::uint8_t header[192];
  zova_copy_header(header, z.get());
  EXPECT_EQ(zova_header_u32(header, zova_field::frame_count), 3u);
  // One index block of the smallest size holds 31 pairs, that is 62 offsets, although only three
  // frames are counted.
  EXPECT_EQ(z->index.size(), 62u);
  zova_frame frame;
  EXPECT_EQ(zova_read_frame(z.get(), 0, frame), 0);
  EXPECT_EQ(zova_read_frame(z.get(), 1, frame), 32);
  EXPECT_EQ(zova_read_frame(z.get(), 2, frame), 0);
  // Frame 3 has a place in the index with a zero offset. Frame 31 is the first without a place,
  // since 2 x 31 = 62 is the length of the index.
  EXPECT_EQ(zova_read_frame(z.get(), 3, frame), 32);
  EXPECT_EQ(zova_read_frame(z.get(), 31, frame), 32);
  // Twice this number exceeds 32 bits. Wrapped, it would be a large value still outside this
  // index, so the case mainly pins the code for the largest frame number.
  EXPECT_EQ(zova_read_frame(z.get(), 0xFFFFFFFF, frame), 32);

  // An index of nothing but empty pairs opens with no frames.
  for (auto& f : m.frames) f.present = false;
  // The index block is still there, holding only zeros. This differs from a zero index offset in
  // the header, which answers 30.
  const owned empty = open_bytes(dir, write_movie(m).bytes, code, "empty.zova");
  ASSERT_EQ(code, 0);
  zova_copy_header(header, empty.get());
  EXPECT_EQ(zova_header_u32(header, zova_field::frame_count), 0u);
}

// Writes the movie with the tile bytes changed, opens it and reads frame 0.
int read_code(movie_spec m, std::function<void(std::size_t, std::vector<std::uint8_t>&)> tamper,
              zova_frame& frame, const char* seed = nullptr) {
  // Wraps the change so that it reaches frame 0 alone. The lambda refers to the parameter tamper,
  // which lives until the movie has been written.
  m.tamper = [&](std::size_t f, std::size_t tile, std::vector<std::uint8_t>& jpeg) {
    if (f == 0) tamper(tile, jpeg);
  };
  const written_movie w = write_movie(m);
  if (seed) keep_seed("zova", seed, w.bytes);
  temp_dir dir;
  int code = -1;
  const owned z = open_bytes(dir, w.bytes, code);
  // Opening must succeed despite the damage, because tile data is not looked at before a frame is
  // read.
  EXPECT_EQ(code, 0);
  // The -1 is no code of the reader, so a failed open cannot pass for an expected result.
  return z ? zova_read_frame(z.get(), 0, frame) : -1;
}

TEST(zova, tiles_that_do_not_fit_fail_the_frame) {
  movie_spec m = small_movie(false);  // 3 x 4 tiles, the last column 13 wide
  // Flat mid-level pictures the size of a full tile; the cases vary the dimensions or the number
  // of components, not the content.
  const std::vector<std::uint8_t> rgb(3 * 16 * 8, 128), grey(16 * 8, 128);
  struct {
    const char* what;
    std::function<void(std::size_t, std::vector<std::uint8_t>&)> tamper;
    int code;
  } const cases[] = {
      {"as written", [](std::size_t, auto&) {}, 0},
      {"narrow column stored at the full tile width",
       [&](std::size_t t, auto& j) {
         // Tile 2 ends the first row of three and must be 45 - 32 = 13 wide, so 16 columns are
         // refused even though they match the header's tile width.
         if (t == 2) j = encode_jpeg(rgb.data(), 16, 8, 90);
       },
       34},
      {"a tile one row short",
       [&](std::size_t t, auto& j) {
         // Tile 4 lies in the middle of the second row, where the full 16 x 8 is required.
         if (t == 4) j = encode_jpeg(rgb.data(), 16, 7, 90);
       },
       34},
      {"a tile without its end marker",
       [](std::size_t t, auto& j) {
         // Drops the two bytes of the end marker. All picture data is still there and the tile
         // source supplies a marker of its own, so the frame reads with 0.
         if (t == 5) j.resize(j.size() - 2);
       },
       0},
      {"a tile cut inside its tables",
       [](std::size_t t, auto& j) {
         // Forty bytes end before the picture data begins, so the marker supplied at the end comes
         // too early and the header read fails.
         if (t == 5) j.resize(40);
       },
       34},
      {"an empty tile",
       [](std::size_t t, auto& j) {
         if (t == 6) j.clear();
       },
       34},
      {"garbage",
       [](std::size_t t, auto& j) {
         // These bytes do not begin with a JPEG start marker, so libjpeg rejects the tile at once.
         if (t == 7) j.assign(300, 0x5A);
       },
       34},
  };
  for (const auto& c : cases) {
    zova_frame frame;
    EXPECT_EQ(read_code(m, c.tamper, frame), c.code) << c.what;
  }
  // A one-component tile, and the planes keep what the good tiles gave.
  zova_frame frame;
  // Written without tampering, to give the pixels expected from the tiles that were left alone.
  const written_movie good = write_movie(m);
  EXPECT_EQ(read_code(
                m,
                [&](std::size_t t, auto& j) {
                  if (t != 0) return;
                  jpeg_compress_struct c{};
                  jpeg_error_mgr err{};
                  c.err = jpeg_std_error(&err);
                  jpeg_create_compress(&c);
                  unsigned char* out = nullptr;
                  unsigned long size = 0;
                  jpeg_mem_dest(&c, &out, &size);
                  // The size is right for tile 0, so the number of components is the only thing
                  // that can make it fail.
                  c.image_width = 16;
                  c.image_height = 8;
                  c.input_components = 1;
                  c.in_color_space = JCS_GRAYSCALE;
                  jpeg_set_defaults(&c);
                  jpeg_start_compress(&c, TRUE);
                  for (int y = 0; y < 8; ++y) {
                    JSAMPROW row = const_cast<std::uint8_t*>(grey.data() + 16 * y);
                    jpeg_write_scanlines(&c, &row, 1);
                  }
                  jpeg_finish_compress(&c);
                  // libjpeg sets the output pointer and size when the compression finishes, so
                  // they are copied after that. The buffer comes from malloc and belongs to the
                  // caller, hence the free below.
                  j.assign(out, out + size);
                  jpeg_destroy_compress(&c);
                  std::free(out);
                },
                frame, "grey_tile"),
            34);
  EXPECT_EQ(frame.planes[0][0], 0);  // the failed tile's place stays clear
  // Pixel 16 of the first row is the first one of tile 1, right beside the failed tile.
  EXPECT_EQ(frame.planes[0][16], good.reference[0][0][16]);
  // Column 44 of row 30 is the last pixel of the 45 x 31 picture, which belongs to the last tile.
  EXPECT_EQ(frame.planes[2][44 + 45 * 30], good.reference[0][2][44 + 45 * 30]);
}

TEST(zova, blocks_around_a_frame) {
  movie_spec m = small_movie(false);
  const written_movie w = write_movie(m);
  // The damage is confined to frame 1's blocks, which opening does not read, so each case opens
  // and fails only when that frame is fetched.
  const std::uint64_t second = w.frame_offsets[1];
  struct {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    std::uint32_t frame;
    int code;
  } const cases[] = {
      {"a frame", [](auto&) {}, 0, 0},
      {"a sound block where the frame should be", [&](auto& b) { put32(b, second, 5); }, 1, 33},
      {"frame block of 4 GiB", [&](auto& b) { put32(b, second + 4, 0xFFFFFFFF); }, 1, 28},
      {"a tile of the wrong type",
       [&](auto& b) {
         // Takes the two low bytes of the frame block's size, enough for these short records. The
         // first tile block begins behind the 8-byte header and that many payload bytes.
         const std::uint32_t records = b[second + 4] | b[second + 5] << 8;
         put32(b, second + 8 + records, 9);
       },
       1, 33},
      {"a tile block of 4 GiB",
       [&](auto& b) {
         const std::uint32_t records = b[second + 4] | b[second + 5] << 8;
         put32(b, second + 8 + records + 4, 0xFFFFFFFF);
       },
       1, 28},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> b = w.bytes;
    c.change(b);
    temp_dir dir;
    int code = -1;
    const owned z = open_bytes(dir, b, code);
    ASSERT_TRUE(z) << c.what;
    zova_frame frame;
    EXPECT_EQ(zova_read_frame(z.get(), c.frame, frame), c.code) << c.what;
  }
}

TEST(zova, fewer_tiles_than_the_frame_needs) {
  // One frame of 12 tiles at the end of the file, the index ahead of it.
  movie_spec m = small_movie(false);
  m.frames.resize(1);
  m.frames[0].sound_block = false;
  // Puts the frame's tiles at the very end of the file, so cutting the file removes a tile without
  // harming the index.
  m.index_first = true;
  const written_movie w = write_movie(m);
  // The last tile block starts where the walk over the frame's blocks ends.
  std::size_t at = w.frame_offsets[0], last = at;
  while (at + 8 <= w.bytes.size()) {
    last = at;
    // Steps over header and payload. Three bytes of the size are enough for blocks below 16 MiB.
    at += 8 + (w.bytes[at + 4] | w.bytes[at + 5] << 8 | w.bytes[at + 6] << 16);
  }
  // The walk must land exactly on the end; otherwise last would not be the start of the final tile
  // block.
  ASSERT_EQ(at, w.bytes.size());
  // Eleven tiles remain, and the read of the twelfth begins at the end of the file, which gives
  // 28. In the other variant the twelfth block is complete but typed as sound, which gives 33.
  std::vector<std::uint8_t> cut(w.bytes.begin(), w.bytes.begin() + static_cast<long>(last));
  std::vector<std::uint8_t> other = w.bytes;
  put32(other, last, 5);
  struct {
    const char* name;
    const std::vector<std::uint8_t>& bytes;
    int code;
  } const cases[] = {{"whole.zova", w.bytes, 0}, {"cut.zova", cut, 28}, {"other.zova", other, 33}};
  temp_dir dir;
  for (const auto& c : cases) {
    int code = -1;
    const owned z = open_bytes(dir, c.bytes, code, c.name);
    ASSERT_TRUE(z) << c.name;
    zova_frame frame;
    EXPECT_EQ(zova_read_frame(z.get(), 0, frame), c.code) << c.name;
  }
}

TEST(zova, sound_blocks) {
  movie_spec m = small_movie(false);
  m.frames[1].sound.clear();  // an empty block answers 0 and no bytes
  m.frames[2].sound_block = false;
  const written_movie w = write_movie(m);
  temp_dir dir;
  int code = -1;
  const owned z = open_bytes(dir, w.bytes, code);
  ASSERT_TRUE(z);
  // Starts with a stray byte, so an empty block must really clear the vector.
  std::vector<std::uint8_t> bytes{9};
  EXPECT_EQ(zova_read_audio(z.get(), 1, bytes), 0);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(zova_read_audio(z.get(), 2, bytes), 32);
  EXPECT_EQ(zova_read_audio(z.get(), 3, bytes), 32);
  // A frame's sound offset at its frame block: read all the same, but the wrong type.
  std::vector<std::uint8_t> b = w.bytes;
  // Behind the block header lie the next offset and then frame 0's pair: 8 + 8 reaches its video
  // offset and 8 more its sound offset.
  put64(b, w.index_offsets[0] + 8 + 8 + 8, w.frame_offsets[0]);
  const owned wrong = open_bytes(dir, b, code, "wrong.zova");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(zova_read_audio(wrong.get(), 0, bytes), 33);
  EXPECT_FALSE(bytes.empty());
}

TEST(zova, sound_track_fills_a_wave_context) {
  // 48 kHz, 16 bits, stereo at 25 fps: 100 frames make 192000 sample frames.
  movie_spec m;
  m.width = m.height = m.tile_width = m.tile_height = 8;
  m.audio = true;
  m.sample_rate = 48000;
  m.bits = 16;
  m.channels = 2;
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 100; ++i) {
    frame_spec f = frame_of(8, 8, i % 4);
    f.sound_block = true;
    // One frame at 25 fps lasts 48000 / 25 = 1920 sample frames of 4 bytes each, so 7680 bytes.
    f.sound.resize(7680);
    for (std::size_t k = 0; k < f.sound.size(); ++k)
      f.sound[k] = static_cast<std::uint8_t>(k * 13 + i);
    expected.insert(expected.end(), f.sound.begin(), f.sound.end());
    m.frames.push_back(std::move(f));
  }
  // The folder is static because the loader thread goes on reading the file after this lambda has
  // returned.
  const std::string path = [&] {
    static temp_dir dir;
    const std::string p = dir.file("sound.zova");
    write_bytes(p, write_movie(m).bytes);
    return p;
  }();
  const wave_context_ptr audio = zova_load_audio(path, 100);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->format(), (wave_format{48000, 16, 2}));
  // The buffer has its full size from the start, 192000 x 4 = 768000 bytes, whether or not the
  // loader has finished.
  EXPECT_EQ(audio->samples().size(), 768000u);
  // Waits at most 5 s for the loader, so a stuck thread fails the assertion below instead of
  // hanging the test.
  for (int i = 0; i < 500 && audio->loading(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(audio->loading());
  EXPECT_EQ(audio->samples(), expected);

  // No sound in the file, or no file: no buffer.
  movie_spec silent = m;
  silent.audio = false;
  // Zero sound fields are accepted only with the sound flag off, so both have to change together.
  silent.sample_rate = silent.bits = silent.channels = 0;
  temp_dir dir;
  write_bytes(dir.file("silent.zova"), write_movie(silent).bytes);
  EXPECT_FALSE(zova_load_audio(dir.file("silent.zova"), 100));
  EXPECT_FALSE(zova_load_audio(dir.file("missing.zova"), 100));

  // A rate claim far beyond the file is held to the file's size.
  std::vector<std::uint8_t> bytes = write_movie(m).bytes;
  // The denominator multiplies the length. Together with the frame count below, the product is
  // near 2^64 x 48000 and needs the 128-bit arithmetic.
  put32(bytes, 8 + zova_field::rate_denominator, 0xFFFFFFFF);
  write_bytes(dir.file("claim.zova"), bytes);
  const wave_context_ptr claim = zova_load_audio(dir.file("claim.zova"), 0xFFFFFFFF);
  ASSERT_TRUE(claim);
  EXPECT_LE(claim->samples().size(), bytes.size());
  // The limit is rounded down to whole sample frames, here 4 bytes for two 16-bit channels.
  EXPECT_EQ(claim->samples().size() % 4, 0u);
}

TEST(zova, frames_and_sound_read_from_several_threads) {
  // One context, read at once by several threads (as the preload workers, the UI
  // thread and the sound loader do), each frame read opening the file for itself.
  movie_spec m = small_movie(false);
  const written_movie w = write_movie(m);
  temp_dir dir;
  int code = -1;
  const owned z = open_bytes(dir, w.bytes, code);
  ASSERT_TRUE(z);
  // This loader opens a context of its own and may still be running beside the four readers.
  const wave_context_ptr sound = zova_load_audio(dir.file("movie.zova"), 3);
  ASSERT_TRUE(sound);
  // Each thread counts in its own element, so no lock is needed, and the totals are read only
  // after the joins.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      zova_frame frame;
      std::vector<std::uint8_t> bytes;
      for (int k = 0; k < 6; ++k) {
        // The start is shifted by the thread number: at a given step threads 0 and 3 ask for the
        // same frame while 1 and 2 ask for others, so both kinds of overlap can occur.
        const auto n = static_cast<std::uint32_t>((t + k) % 3);
        if (zova_read_frame(z.get(), n, frame) != 0 ||
            !std::equal(frame.planes.begin(), frame.planes.end(), w.reference[n].begin()) ||
            zova_read_audio(z.get(), n, bytes) != 0 || bytes != m.frames[n].sound)
          ++failures[t];
      }
    });
  for (auto& r : readers) r.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  for (int i = 0; i < 500 && sound->loading(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(sound->loading());
}

TEST(zova, system_errors) {
  temp_dir dir;
  int code = -1;
  EXPECT_FALSE(zova_open(dir.file("missing.zova"), code));
  EXPECT_EQ(code, 6);
  std::filesystem::create_directories(dir.file("folder.zova"));
  EXPECT_FALSE(zova_open(dir.file("folder.zova"), code));
  // A folder falls under 9, the code shared by the errors that have no number of their own.
  EXPECT_EQ(code, 9);
  const std::pair<int, int> table[] = {{EACCES, 1}, {EBADF, 2},  {EEXIST, 3}, {EINVAL, 4},
                                       {EMFILE, 5}, {ENOENT, 6}, {ENOMEM, 7}, {ENOSPC, 8},
                                       {EIO, 9},    {EISDIR, 9}, {0, 9}};
  for (auto [error, expected] : table) EXPECT_EQ(zova_error_from_errno(error), expected) << error;
  zova_close(nullptr);

  // A file removed after its open: the frame reads open it again and fail.
  movie_spec m;
  m.width = m.height = m.tile_width = m.tile_height = 8;
  m.frames = {frame_of(8, 8, 0)};
  const owned z = open_bytes(dir, write_movie(m).bytes, code, "gone.zova");
  ASSERT_TRUE(z);
  std::filesystem::remove(dir.file("gone.zova"));
  zova_frame frame;
  // The context still holds its first handle, but a frame read opens the path again and gets
  // ENOENT.
  EXPECT_EQ(zova_read_frame(z.get(), 0, frame), 6);
  std::vector<std::uint8_t> bytes;
  // No sound was stored, and the index is consulted before the file is opened, so the answer is 32
  // and not 6.
  EXPECT_EQ(zova_read_audio(z.get(), 0, bytes), 32);

  // A path with non-ASCII characters.
  const owned named = open_bytes(dir, write_movie(m).bytes, code, "fïlm ☂.zova");
  ASSERT_TRUE(named);
  EXPECT_EQ(zova_read_frame(named.get(), 0, frame), 0);
}

}  // namespace
