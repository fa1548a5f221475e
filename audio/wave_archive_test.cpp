/*
 * Checks the stored layout of the sound format against hand-built integers in both directions, and
 * that a failed read throws the matching error and leaves its target alone.
 */
#include "audio/wave_archive.h"

#include <gtest/gtest.h>

#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/packed_bytes.h"

namespace {

TEST(wave_archive, the_format_is_its_version_once_and_three_integers) {
  io::memory_writer out;
  io::archive_writer w(out);
  write_wave_format(w, {48000, 16, 2});
  write_wave_format(w, {22050, 8, 1});
  io::testing::packed_bytes expected;
  // The leading 0 is the version for both formats; the second starts directly at 22050.
  expected.i32(0).i32(48000).i32(16).i32(2).i32(22050).i32(8).i32(1);
  EXPECT_EQ(out.bytes(), expected.bytes);

  io::memory_reader in(out.bytes().data(), out.bytes().data() + out.bytes().size());
  io::archive_reader r(in);
  wave_format a, b;
  read_wave_format(r, a);
  read_wave_format(r, b);
  EXPECT_EQ(a, (wave_format{48000, 16, 2}));
  EXPECT_EQ(b, (wave_format{22050, 8, 1}));
}

TEST(wave_archive, a_newer_version_and_short_data_are_refused) {
  const wave_format before{1, 2, 3};
  io::testing::packed_bytes newer;
  // Complete data, so only the version, one above the current 0, can fail.
  newer.i32(1).i32(48000).i32(16).i32(2);
  io::testing::packed_bytes short_data;
  // Stops before channels, so the read fails after two fields were already taken.
  short_data.i32(0).i32(48000).i32(16);
  for (const auto& [data, is_eof] : {std::pair{newer.bytes, false}, {short_data.bytes, true}}) {
    io::memory_reader in(data.data(), data.data() + data.size());
    io::archive_reader r(in);
    wave_format f = before;
    if (is_eof)
      EXPECT_THROW(read_wave_format(r, f), io::eof_error);
    else
      EXPECT_THROW(read_wave_format(r, f), io::invalid_version);
    EXPECT_EQ(f, before);
  }
}

}  // namespace
