/*
 * Pins down the byte layout of the packed archive and the way its reader fails on damaged data.
 * Most tests share one small archive, built by written_archive, which is compared byte for byte,
 * read back, cut at each length and sent through the compressed stream. Reading has no field names
 * to go by, so the tests must request fields in exactly the order in which written_archive stores
 * them. Hand-made byte arrays supply what the writer does not produce: wrong markers, older
 * versions and forged counts.
 */
#include "foundation/archive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/compressed_stream.h"
#include "foundation/file_stream.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/watching_reader.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct shot {  // a versioned type
  std::int32_t frame;
  std::u16string label;
};
struct grade {  // a second versioned type
  bool on;
  double gain;
};

// The version call precedes the fields in each shot, but only the first shot of an archive stores
// it. read_shot must mirror this order.
void write_shot(io::archive_writer& w, const shot& s) {
  w.write_version<shot>(3);
  w.write_int32(s.frame);
  w.write_wstring(s.label);
}

shot read_shot(io::archive_reader& r) {
  shot s{};
  // For a second shot the reader returns the remembered 3 without consuming bytes. EXPECT is used
  // because a fatal ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(r.read_version<shot>(), 3);
  s.frame = r.read_int32();
  s.label = r.read_wstring();
  return s;
}

// The contents cover the special cases: an empty string, a type met twice, a negative number and a
// second type. Changing them means changing the expected bytes and the read sequences of the tests
// below.
bytes written_archive() {
  io::memory_writer out;
  io::archive_writer w(out);
  w.write_header();
  w.write_string("ab");
  w.write_string("");
  write_shot(w, {7, u"\u00e9"});
  write_shot(w, {-2, u""});
  w.write_version<grade>(1);
  w.write_bool(true);
  w.write_double(1.5);
  // 0x0302 has two different bytes, so a swapped byte order would show.
  w.write_uint16_vector({1, 0x0302});
  return out.bytes();
}

TEST(archive, written_bytes_are_the_documented_encoding) {
  const bytes expected = {
      0x4C, 0x53, 0x42, 0x1A, 4,    0,    0,    0,                // header
      0x5B, 0x6E, 0x5D, 0x1A, 2,    0,    0,    0,    'a',  'b',  // "ab"
      0x5B, 0x6E, 0x5D, 0x1A, 0,    0,    0,    0,                // ""
      3,    0,    0,    0,                                        // shot's version, once
      7,    0,    0,    0,    0x5B, 0x6E, 0x5D, 0x1A, 1,    0,   0, 0, 0xE9, 0, 0, 0,  // first shot
      0xFE, 0xFF, 0xFF, 0xFF, 0x5B, 0x6E, 0x5D, 0x1A, 0,    0,   0, 0,  // second shot
      1,    0,    0,    0,                                              // grade's version
      1,    0,    0,    0,    0,    0,    0,    0xF8, 0x3F,             // true, 1.5
      0x5B, 0x6E, 0x5D, 0x1A, 2,    0,    0,    0,    1,    0,   2, 3,  // sequence of two
  };
  EXPECT_EQ(written_archive(), expected);
}

TEST(archive, reads_back_what_was_written) {
  const bytes data = written_archive();
  io::memory_reader in(data.data(), data.data() + data.size());
  io::archive_reader r(in);
  r.read_header();
  EXPECT_EQ(r.archive_version(), 4);
  EXPECT_EQ(r.read_string(), "ab");
  EXPECT_EQ(r.read_string(), "");
  // The declarators are initialised left to right, so a is the first stored shot and b the second.
  const shot a = read_shot(r), b = read_shot(r);
  EXPECT_EQ(a.frame, 7);
  EXPECT_EQ(a.label, u"\u00e9");
  EXPECT_EQ(b.frame, -2);
  EXPECT_EQ(r.read_version<grade>(), 1);
  EXPECT_TRUE(r.read_bool());
  EXPECT_EQ(r.read_double(), 1.5);
  EXPECT_EQ(r.read_uint16_vector(), (std::vector<std::uint16_t>{1, 0x0302}));
  // Nothing may be left over; a field read too narrow at the end would otherwise go unnoticed.
  EXPECT_EQ(in.remaining(), 0);
}

TEST(archive, every_truncation_is_an_end_of_file_error) {
  const bytes data = written_archive();
  // Runs from an empty input to one byte short of the full 83. The full length is left out because
  // it reads without error.
  for (std::size_t cut = 0; cut < data.size(); ++cut) {
    io::memory_reader in(data.data(), data.data() + cut);
    io::archive_reader r(in);
    EXPECT_THROW(
        {
          r.read_header();
          r.read_string();
          r.read_string();
          read_shot(r);
          read_shot(r);
          r.read_version<grade>();
          r.read_bool();
          r.read_double();
          r.read_uint16_vector();
        },
        io::eof_error)
        << "cut at " << cut;
  }
}

TEST(archive, writer_refuses_a_second_version_and_bad_counts) {
  io::memory_writer out;
  io::archive_writer w(out);
  w.write_version<shot>(3);
  w.write_version<shot>(3);
  // One int32 for two calls: the repeated version adds nothing.
  EXPECT_EQ(out.bytes().size(), 4u);
  try {
    w.write_version<shot>(4);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "io::version_conflict");
  }
  // The refused version 4 must not have reached the sink.
  EXPECT_EQ(out.bytes().size(), 4u);
  EXPECT_THROW(w.write_sequence_size(-1), io::logic_error);
}

// Runs f on a reader over data; returns "class|name|message" of the io
// exception it throws, or "none".
template <class F>
std::string failure(const bytes& data, F f) {
  // The reader works directly on the caller's bytes, which must outlive the call to f.
  io::memory_reader in(data.data(), data.data() + data.size());
  io::archive_reader r(in);
  try {
    f(r);
  } catch (const io::exception& e) {
    return std::string(e.what()) + "|" + e.name() + "|" + e.message();
  }
  return "none";
}

TEST(archive, reader_errors_on_crafted_input) {
  const auto header = [](io::archive_reader& r) { r.read_header(); };
  const auto sequence = [](io::archive_reader& r) { r.read_sequence_size(); };
  const auto array8 = [](io::archive_reader& r) { r.read_array_size(8); };
  const auto string = [](io::archive_reader& r) { r.read_string(); };
  const std::string mem = "(memory_reader)";
  // Only the last signature byte differs, 1B for 1A.
  EXPECT_EQ(failure({0x4C, 0x53, 0x42, 0x1B, 4, 0, 0, 0}, header),
            "io::invalid_signature|" + mem + "|Invalid signature");
  // 5 is the first version above the accepted range; the next case reads as -1, just below it.
  EXPECT_EQ(failure({0x4C, 0x53, 0x42, 0x1A, 5, 0, 0, 0}, header),
            "io::invalid_version|" + mem + "|Invalid version");
  EXPECT_EQ(failure({0x4C, 0x53, 0x42, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF}, header),
            "io::invalid_version|" + mem + "|Invalid version");
  // The signature is complete but the version stops after two of its four bytes, so the end of
  // data is reported rather than a bad version.
  EXPECT_EQ(failure({0x4C, 0x53, 0x42, 0x1A, 4, 0}, header),
            "io::eof_error|" + mem + "|Unexpected end of file");
  EXPECT_EQ(failure({0x5B, 0x6E, 0x5E, 0x1A, 0, 0, 0, 0}, sequence),
            "io::invalid_signature|" + mem + "|Invalid signature");
  EXPECT_EQ(failure({0x5B, 0x6E, 0x5D, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF}, sequence),
            "io::invalid_count|" + mem + "|Negative sequence size");
  EXPECT_EQ(failure({0x5B, 0x6E, 0x5D, 0x1A, 7, 0, 0, 0}, array8),
            "io::invalid_array_size|(reader)|Invalid array size");
  // A matching count is enough: read_array_size does not look for the elements, and none follow
  // here.
  EXPECT_EQ(failure({0x5B, 0x6E, 0x5D, 0x1A, 8, 0, 0, 0}, array8), "none");
  // Three bytes are announced and two are there.
  EXPECT_EQ(failure({0x5B, 0x6E, 0x5D, 0x1A, 3, 0, 0, 0, 'a', 'b'}, string),
            "io::eof_error|" + mem + "|Unexpected end of file");
}

TEST(archive, old_archive_versions) {
  // Version 0: wide characters take two bytes; class versions come out as
  // archive version - 4 without reading anything.
  const bytes v0 = {0x4C, 0x53, 0x42, 0x1A, 0, 0, 0, 0, 0x41, 0x00,
                    0x5B, 0x6E, 0x5D, 0x1A, 1, 0, 0, 0, 0x42, 0};
  io::memory_reader in(v0.data(), v0.data() + v0.size());
  io::archive_reader r(in);
  r.read_header();
  // Asked before the first field on purpose: had it consumed four bytes, the 'A' that follows
  // would be lost.
  EXPECT_EQ(r.read_version<shot>(), -4);
  EXPECT_EQ(r.read_wchar(), u'A');
  EXPECT_EQ(r.read_wstring(), u"B");
  EXPECT_EQ(in.remaining(), 0);

  const bytes v3 = {0x4C, 0x53, 0x42, 0x1A, 3, 0, 0, 0};
  io::memory_reader in3(v3.data(), v3.data() + v3.size());
  io::archive_reader r3(in3);
  r3.read_header();
  // No data follows the header, so any attempt to read a stored version would throw.
  EXPECT_EQ(r3.read_version<grade>(), -1);

  // Version 4: a stored wide character above 0xFFFF keeps its low 16 bits.
  const bytes v4 = {0x41, 0x00, 0x01, 0x00};
  io::memory_reader in4(v4.data(), v4.data() + v4.size());
  // Without a header the reader assumes version 4 and takes four bytes: 0x00010041 keeps 0x0041.
  EXPECT_EQ(io::archive_reader(in4).read_wchar(), u'A');
}

using io::testing::watching_reader;

TEST(archive, a_forged_count_never_allocates_beyond_the_input) {
  // 20 bytes that announce 2^31 - 1 elements.
  bytes forged = {0x5B, 0x6E, 0x5D, 0x1A, 0xFF, 0xFF, 0xFF, 0x7F};
  // Leaves 12 bytes after the marker and count, far fewer than announced for any element size.
  forged.resize(20, 'x');
  // Covers both defences: a source that tells its size is refused by check_available, one that
  // does not is read in growing chunks. The first chunk of 4096 32-bit values is 16 KiB, which
  // fits under the 64 KiB limit below.
  for (const bool tells : {true, false}) {
    const auto attempt = [&](auto read_one) {
      watching_reader src(forged, tells);
      io::archive_reader r(src);
      EXPECT_THROW(read_one(r), io::eof_error);
      EXPECT_LT(src.peak, 64 * 1024) << "source tells its size: " << tells;
    };
    attempt([](io::archive_reader& r) { r.read_string(); });
    attempt([](io::archive_reader& r) { r.read_wstring(); });
    attempt([](io::archive_reader& r) { r.read_byte_vector(); });
    attempt([](io::archive_reader& r) { r.read_uint16_vector(); });
    attempt([](io::archive_reader& r) { r.read_uint32_vector(); });
    // Only for a telling source; otherwise check_available accepts any count and nothing would
    // throw.
    if (tells) attempt([](io::archive_reader& r) { r.check_available(r.read_sequence_size(), 1); });
  }
}

TEST(archive, packed_file_round_trip_through_the_compressed_stream) {
  // A random number and a clock reading in the name keep simultaneous runs from sharing a file.
  const auto path =
      (std::filesystem::temp_directory_path() /
       ("vkr_archive_" + std::to_string(std::random_device{}()) + "_" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".vks"))
          .string();
  const bytes plain = written_archive();
  {
    io::file f(path, "wb");
    {
      io::packer z(f);
      io::archive_writer w(z);
      // The finished archive, header included, passes through as raw bytes, so w adds no header or
      // version of its own.
      w.write_bytes(plain.data(), static_cast<std::int64_t>(plain.size()));
      // Flushed while the file is still open; the packer's scope then ends before the file is
      // closed.
      z.flush();
    }
    f.close();
  }
  {
    io::file f(path, "rb");
    io::unpacker z(f);
    io::archive_reader r(z);
    r.read_header();
    EXPECT_EQ(r.read_string(), "ab");
    EXPECT_EQ(r.read_string(), "");
    EXPECT_EQ(read_shot(r).label, u"\u00e9");
  }
  {
    io::file f(path, "wb");
    f.write(plain.data(), static_cast<std::int64_t>(plain.size()));  // not compressed
    f.close();
    io::file g(path, "rb");
    io::unpacker z(g);
    io::archive_reader r(z);
    // The file begins with a valid archive signature, yet the error must come from the unpacker,
    // which sees the bytes first.
    EXPECT_THROW(r.read_header(), io::decompression_error);
  }
  // Done after the scopes above have ended, since some platforms refuse to delete an open file.
  std::filesystem::remove(path);
}

}  // namespace
