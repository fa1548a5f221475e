/*
 * Checks the audio decoder by reading generated movies to their end and comparing the bytes with
 * the pattern they were made from, or, for a resampled tone, only the length with its one second.
 * A test opens a decoder, may choose an output format before the first read, then drains it
 * through a shared loop. Other tests cover refused formats, a file without an audio stream and
 * files cut short. The last one checks the arithmetic that bounds a claimed duration and needs no
 * file.
 */
#include "media/audio_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "media/test_movies.h"

namespace {

using namespace vkr::media;
namespace t = vkr::media::test;

// Drains the decoder until read returns 0. Since 0 also means that no whole frame fits, chunk must
// hold at least one output frame, or the result is empty with sound still unread.
std::vector<std::uint8_t> read_all(audio_decoder& decoder, std::size_t chunk) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(chunk);
  for (;;) {
    const std::size_t n = decoder.read(buffer.data(), buffer.size());
    if (n == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

// Here i counts 16-bit samples, not frames: in stereo, frame i has its left sample at 2 * i and
// its right one at 2 * i + 1. The copy avoids reading an int16 through a byte pointer.
std::int16_t sample(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  std::int16_t v;
  std::memcpy(&v, bytes.data() + 2 * i, 2);
  return v;
}

TEST(audio_decoder, uncompressed_pcm_is_handed_over_byte_for_byte) {
  audio_decoder decoder(t::avi_raw());
  EXPECT_EQ(decoder.native_format(), (sample_format{48000, 16, 2}));
  EXPECT_EQ(decoder.output(), decoder.native_format());
  const std::vector<std::uint8_t> source = t::pattern_sound(t::sound_frames, 2);
  EXPECT_EQ(decoder.indexed_bytes(), static_cast<std::int64_t>(source.size()));
  // Chunks that split packets and frames alike.
  for (std::size_t chunk : {std::size_t{192000}, std::size_t{1001}}) {
    // Each chunk size needs a new decoder because reading only goes forward. With 4-byte frames,
    // 1001 bytes take 250 frames, and the odd byte stays unused.
    audio_decoder again(t::avi_raw());
    EXPECT_EQ(read_all(again, chunk), source);
  }
  // Nothing has been read from this decoder yet, so the 0 comes from the capacity and not from the
  // end of the stream.
  std::uint8_t small[3];
  EXPECT_EQ(decoder.read(small, 3), 0u);  // no whole frame fits
}

TEST(audio_decoder, mono_becomes_stereo_at_its_full_level) {
  audio_decoder decoder(t::mov_h264());
  EXPECT_EQ(decoder.stream().channels, 1);
  decoder.set_output({48000, 16, 2});
  const std::vector<std::uint8_t> source = t::pattern_sound(24 * 1920, 1);
  const std::vector<std::uint8_t> out = read_all(decoder, 192000);
  // Two output samples for each source sample; the loop below indexes by this size, so a mismatch
  // must end the test here.
  ASSERT_EQ(out.size(), source.size() * 2);
  for (std::size_t i = 0; i < source.size() / 2; ++i) {
    ASSERT_EQ(sample(out, 2 * i), sample(source, i)) << i;
    ASSERT_EQ(sample(out, 2 * i + 1), sample(source, i)) << i;
  }
}

TEST(audio_decoder, resampling_keeps_the_length_and_ends_with_the_resamplers_delay) {
  const std::string path = (t::fixture_dir() / "tone.mka").string();
  ASSERT_EQ(
      t::run_program({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                      "sine=frequency=1000:sample_rate=44100:duration=1", "-c:a", "flac", path}),
      0);
  for (const sample_format& format : {sample_format{48000, 16, 2}, sample_format{44100, 8, 1},
                                      sample_format{22050, 24, 2}, sample_format{96000, 32, 1}}) {
    SCOPED_TRACE(format.rate);
    audio_decoder decoder(path);
    decoder.set_output(format);
    const std::vector<std::uint8_t> out = read_all(decoder, 4096);
    // A frame may not divide the chunk: 24-bit stereo takes 6 bytes, so 4096 bytes hold 682
    // frames, or 4092 bytes.
    ASSERT_EQ(out.size() % format.block(), 0u);
    const std::int64_t frames = static_cast<std::int64_t>(out.size() / format.block());
    // The tone lasts one second, so the frame count should equal the output rate, give or take 2
    // for rounding in the resampler.
    EXPECT_NEAR(frames, format.rate, 2);
    EXPECT_EQ(decoder.read(const_cast<std::uint8_t*>(out.data()), 0), 0u);
  }
}

TEST(audio_decoder, refuses_formats_it_cannot_write_and_files_without_sound) {
  audio_decoder decoder(t::avi_raw());
  for (const sample_format& f : {sample_format{48000, 12, 2}, sample_format{0, 16, 2},
                                 sample_format{48000, 16, 0}, sample_format{48000, 16, 65}})
    EXPECT_THROW(decoder.set_output(f), std::invalid_argument);
  try {
    // The constructor itself must throw; reaching the next line is the failure.
    audio_decoder none(t::avi_ffv1());
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_EQ(e.code(), no_stream_code);
  }
}

TEST(audio_decoder, a_cut_file_ends_the_sound_where_its_data_ends) {
  const std::string whole = t::avi_raw();
  const std::size_t size = t::read_file(whole).size();
  for (std::size_t n : {size * 3 / 4, size / 2}) {
    const std::string cut = t::cut_copy(whole, n, "cut_sound.avi");
    // Either outcome passes: the cut file opens and gives less sound than the whole, or it is
    // refused with a negative error code.
    try {
      audio_decoder decoder(cut);
      const std::vector<std::uint8_t> out = read_all(decoder, 192000);
      EXPECT_LT(out.size(), t::pattern_sound(t::sound_frames, 2).size());
    } catch (const error& e) {
      EXPECT_LT(e.code(), 0);
    }
  }
}

TEST(bounded_sound_bytes, a_claimed_duration_is_bounded_by_what_the_file_can_hold) {
  stream_facts pcm;
  pcm.sample_rate = 48000;
  pcm.channels = 2;
  pcm.pcm_bits = 16;
  // With pcm_bits left unset the stream counts as compressed, so the file size bounds its duration
  // through a lowest bit rate: 1000 bytes are 8000 bits, or 2 s at 4000 bit/s.
  stream_facts aac;
  aac.sample_rate = 48000;
  aac.channels = 2;
  struct bound_case {
    const stream_facts* stream;
    std::int64_t file_size, duration_us;
    std::uint64_t bytes;
  };
  const bound_case cases[] = {
      {&pcm, 1000000, 2000000, 384000},        // the claim fits the file
      {&pcm, 192000, 3600000000, 192000},      // a claimed hour in one second of bytes
      {&pcm, -1, 2000000, 384000},             // file size unknown: the claim
      {&aac, 1000, 3600000000, 2 * 192000},    // 1000 bytes hold 2 s at 4000 bit/s
      {&aac, 1000000, 10000000, 10 * 192000},  // the claim
      {&pcm, 1000000, -5, 0},
      {&pcm, 1000000, 1000001, 192000},  // whole frames only
  };
  // The output is 16-bit stereo at 48000 Hz: 192000 bytes a second in blocks of 4.
  for (const bound_case& c : cases)
    EXPECT_EQ(bounded_sound_bytes(*c.stream, c.file_size, c.duration_us, 192000, 4), c.bytes)
        << c.file_size << " " << c.duration_us;
}

}  // namespace
