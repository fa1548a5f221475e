/*
 * Builds WAV images byte by byte, writes them to a temporary directory and checks what
 * read_wave_file and open_wave_layer make of them. The push helpers feed fmt_chunk_data, whose
 * result goes through push_chunk and riff into a whole file; wave does this for the plain
 * two-chunk layout. read_cases collects such files with either the expected error or the expected
 * format and size, and the first test runs through that table. The second follows one valid track
 * into a layer context and then tries a missing file.
 */
#include "audio/wave_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/test_files.h"
#include "foundation/io_exception.h"

namespace {

using img::testing::message_of;
using img::testing::temp_dir;
using img::testing::write_bytes;
using bytes = std::vector<std::uint8_t>;

void push_tag(bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}
// Low byte first, as the reader's u16 puts it together: 0xFFFE is stored as FE FF.
void push_u16(bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void push_u32(bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The stored size leaves out the pad byte: 7 bytes of data give a size of 7 and 8 bytes after it.
// find_chunk adds the odd byte in the same way, so without the pad it would start the next tag one
// byte late.
void push_chunk(bytes& b, const char* tag, const bytes& data) {
  push_tag(b, tag);
  push_u32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
}

// Separate from the reader's own table, so a changed byte in either one makes the extensible_pcm
// case fail.
const bytes pcm_guid{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The defaults describe 48000 Hz 16-bit stereo PCM, so a case names just the fields it changes.
// Designated initializers must keep the order of declaration.
struct fmt_fields {
  std::uint16_t tag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 48000;
  std::uint16_t bits = 16;
  bytes extension = {};  // after the 16 fixed bytes
};

// Gives 16 fixed bytes plus the extension, so the chunk size follows from the extension's length.
bytes fmt_chunk_data(const fmt_fields& f) {
  bytes d;
  push_u16(d, f.tag);
  push_u16(d, f.channels);
  push_u32(d, f.rate);
  // For the defaults 48000 * 2 * 2 = 192000. With 4 bits the integer division gives 0, and a rate
  // of 0x80000000 in stereo wraps to 0; neither matters, because the reader skips this field and
  // the next.
  push_u32(d, f.rate * f.channels * (f.bits / 8));
  push_u16(d, static_cast<std::uint16_t>(f.channels * (f.bits / 8)));
  push_u16(d, f.bits);
  d.insert(d.end(), f.extension.begin(), f.extension.end());
  return d;
}

// An extension of the extensible format: size, valid bits, channel mask, sub-format.
bytes extensible(const bytes& guid, std::uint16_t valid_bits = 16) {
  bytes e;
  // Counts the bytes after itself: 2 + 4 + 16 = 22. The whole extension is thus 24 bytes with the
  // sub-format at offset 8, where the reader compares it.
  push_u16(e, 22);
  push_u16(e, valid_bits);
  push_u32(e, 3);
  e.insert(e.end(), guid.begin(), guid.end());
  return e;
}

// RIFF WAVE around the chunks.
bytes riff(const bytes& chunks) {
  bytes b;
  push_tag(b, "RIFF");
  // The 4 added bytes are the WAVE tag; the RIFF tag and this size are not counted. The reader
  // skips the value.
  push_u32(b, static_cast<std::uint32_t>(chunks.size() + 4));
  push_tag(b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

bytes wave(const fmt_fields& f, const bytes& data) {
  bytes chunks;
  push_chunk(chunks, "fmt ", fmt_chunk_data(f));
  push_chunk(chunks, "data", data);
  return riff(chunks);
}

// Eight bytes are whole frames in the layouts that use them: two of 16-bit stereo, eight of 8-bit
// mono, one of 32-bit stereo.
const bytes some_pcm{1, 2, 3, 4, 5, 6, 7, 8};

struct read_case {
  const char* name;
  bytes file;
  const char* error;  // null: reads some_pcm as 48000 Hz 16-bit stereo, unless the case says
  wave_format format = {48000, 16, 2};
  std::size_t size = some_pcm.size();
};

std::vector<read_case> read_cases() {
  std::vector<read_case> cases;
  cases.push_back({"plain", wave({}, some_pcm), nullptr});
  {
    // A list chunk of odd size before the format, with its pad byte, and chunks after
    // the data that are never read.
    bytes chunks;
    push_chunk(chunks, "LIST", bytes{'I', 'N', 'F', 'O', 'a', 'b', 'c'});
    push_chunk(chunks, "fmt ", fmt_chunk_data({}));
    // A chunk between the format and the data has to be skipped as well.
    push_chunk(chunks, "fact", bytes{0, 0, 0, 0});
    push_chunk(chunks, "data", some_pcm);
    push_chunk(chunks, "junk", bytes{9});
    cases.push_back({"odd_chunk_padded", riff(chunks), nullptr});
  }
  {
    // An odd-sized format description: its pad byte comes before the data chunk.
    bytes chunks;
    push_chunk(chunks, "fmt ", fmt_chunk_data({.extension = bytes{0}}));
    push_chunk(chunks, "data", some_pcm);
    cases.push_back({"odd_format_size", riff(chunks), nullptr});
  }
  cases.push_back({"cb_size_zero", wave({.extension = bytes{0, 0}}, some_pcm), nullptr});
  cases.push_back({"mono_8_bit",
                   wave({.channels = 1, .rate = 8000, .bits = 8}, some_pcm),
                   nullptr,
                   {8000, 8, 1}});
  // Two frames of 6 bytes. As 12 differs from the size of some_pcm, the test compares the size but
  // not the contents.
  cases.push_back({"stereo_24_bit", wave({.bits = 24}, bytes(12, 7)), nullptr, {48000, 24, 2}, 12});
  cases.push_back({"extensible_pcm",
                   wave({.tag = 0xFFFE, .extension = extensible(pcm_guid)}, some_pcm), nullptr});
  // 24 valid bits in 32-bit samples: the format keeps 32, since the reader ignores the valid bits.
  cases.push_back(
      {"extensible_32_in_24",
       wave({.tag = 0xFFFE, .bits = 32, .extension = extensible(pcm_guid, 24)}, some_pcm),
       nullptr,
       {48000, 32, 2}});
  // A data chunk of size 0 is a valid, empty track, not an error.
  cases.push_back({"empty_data", wave({}, {}), nullptr, {48000, 16, 2}, 0});

  bytes float_guid = pcm_guid;
  // One differing byte is enough for the reader's 16-byte comparison to refuse the sub-format.
  float_guid[0] = 3;
  cases.push_back({"float", wave({.tag = 3, .bits = 32}, some_pcm),
                   "io::invalid_format: Non-PCM formats are not supported"});
  cases.push_back({"extensible_float",
                   wave({.tag = 0xFFFE, .bits = 32, .extension = extensible(float_guid)}, some_pcm),
                   "io::invalid_format: Non-PCM formats are not supported"});
  bytes short_extension = extensible(pcm_guid);
  // Cuts off the last byte of the sub-format, one short of the 24 the reader asks for.
  short_extension.resize(23);
  cases.push_back({"extensible_short",
                   wave({.tag = 0xFFFE, .extension = short_extension}, some_pcm),
                   "io::invalid_format: Non-PCM formats are not supported"});
  cases.push_back({"zero_channels", wave({.channels = 0}, some_pcm),
                   "io::invalid_format: Invalid channel count"});
  cases.push_back(
      {"zero_rate", wave({.rate = 0}, some_pcm), "io::invalid_format: Invalid sample rate"});
  // One more than the largest int32, 2147483647; the track's signed rate could not hold it.
  cases.push_back({"rate_past_int32", wave({.rate = 0x80000000u, .bits = 8}, some_pcm),
                   "io::invalid_format: Invalid sample rate"});
  cases.push_back({"zero_bits", wave({.bits = 0}, some_pcm),
                   "io::invalid_format: Unsupported bits per sample"});
  cases.push_back(
      {"4_bits", wave({.bits = 4}, some_pcm), "io::invalid_format: Unsupported bits per sample"});
  cases.push_back(
      {"12_bits", wave({.bits = 12}, some_pcm), "io::invalid_format: Unsupported bits per sample"});
  {
    bytes chunks;
    // Two bytes short of the fixed part, so it is refused by its size before any field is read.
    push_chunk(chunks, "fmt ", bytes(14, 1));
    cases.push_back(
        {"short_format", riff(chunks), "io::invalid_format: Invalid format description"});
  }
  {
    bytes file = wave({}, some_pcm);
    // some_pcm has an even size and no pad, so the cut falls on samples: the chunk claims 8 bytes
    // and 5 remain.
    file.resize(file.size() - 3);
    cases.push_back({"truncated_data", file, "io::eof_error: Unexpected end of file"});
  }
  {
    // The data chunk claims nearly 4 GiB: refused from the file's length, never allocated.
    bytes chunks;
    push_chunk(chunks, "fmt ", fmt_chunk_data({}));
    push_tag(chunks, "data");
    push_u32(chunks, 0xFFFFFFF0u);
    chunks.insert(chunks.end(), some_pcm.begin(), some_pcm.end());
    cases.push_back({"data_past_end", riff(chunks), "io::eof_error: Unexpected end of file"});
  }
  {
    // A format description whose extension runs past the end of the file.
    bytes chunks;
    push_tag(chunks, "fmt ");
    // The 16 fixed bytes still read well; the error comes when the reader wants the first 24 bytes
    // of the extension and none are left.
    push_u32(chunks, 0xFFFFFFF0u);
    const bytes f = fmt_chunk_data({});
    chunks.insert(chunks.end(), f.begin(), f.end());
    cases.push_back({"format_past_end", riff(chunks), "io::eof_error: Unexpected end of file"});
  }
  {
    bytes chunks;
    push_chunk(chunks, "fmt ", fmt_chunk_data({}));
    // The search for the data chunk ends by running out of file, hence an end-of-file error and
    // not a format error.
    cases.push_back({"no_data", riff(chunks), "io::eof_error: Unexpected end of file"});
  }
  {
    // Only a data chunk: it is skipped while looking for the format.
    bytes chunks;
    push_chunk(chunks, "data", some_pcm);
    cases.push_back({"no_format", riff(chunks), "io::eof_error: Unexpected end of file"});
  }
  {
    bytes file = wave({}, some_pcm);
    file[0] = 'R';
    // Only the fourth letter differs, so a comparison of fewer than four would let it pass.
    file[3] = 'X';
    cases.push_back({"not_riff", file, "io::invalid_signature: Invalid RIFF signature"});
    file = wave({}, some_pcm);
    file[8] = 'A';
    cases.push_back({"not_wave", file, "io::invalid_signature: Invalid WAVE signature"});
  }
  cases.push_back({"empty_file", {}, "io::eof_error: Unexpected end of file"});
  // The signature matches, but just 2 of the 4 size bytes are there to skip.
  cases.push_back(
      {"riff_only", bytes{'R', 'I', 'F', 'F', 0, 0}, "io::eof_error: Unexpected end of file"});
  return cases;
}

TEST(wave_file, reads_pcm_and_refuses_what_holds_no_pcm) {
  temp_dir dir;
  for (const read_case& c : read_cases()) {
    SCOPED_TRACE(c.name);
    img::testing::keep_seed("wav", std::string(c.name) + ".wav", c.file);
    const std::string path = dir.file(std::string(c.name) + ".wav");
    write_bytes(path, c.file);
    if (c.error) {
      EXPECT_EQ(message_of([&] { read_wave_file(path); }), c.error);
      // The layer function must let the reader's exception through, still carrying the path as its
      // name.
      try {
        open_wave_layer(path);
        ADD_FAILURE() << "opened";
      } catch (const io::exception& e) {
        EXPECT_EQ(e.name(), path);
      }
      continue;
    }
    const wave_track track = read_wave_file(path);
    EXPECT_EQ(track.format, c.format);
    EXPECT_EQ(track.samples.size(), c.size);
    if (c.size == some_pcm.size()) {
      EXPECT_EQ(track.samples, some_pcm);
    }
  }
}

TEST(wave_file, opens_a_complete_layer_context_by_a_non_ascii_path) {
  temp_dir dir;
  const std::string path = dir.file("t\xc3\xb6n.wav");
  bytes pcm;
  for (int i = 0; i < 48000; ++i) {  // one second of 16-bit stereo, rising
    // The negative channel wraps modulo 65536, so -1 is stored as 65535.
    push_u16(pcm, static_cast<std::uint16_t>(i));
    push_u16(pcm, static_cast<std::uint16_t>(-i));
  }
  write_bytes(path, wave({}, pcm));
  const wave_context_ptr context = open_wave_layer(path);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->format(), (wave_format{48000, 16, 2}));
  EXPECT_EQ(context->samples(), pcm);
  EXPECT_EQ(context->bytes_ready(), pcm.size());
  EXPECT_EQ(context->loaded_fraction(), 1.0);
  // 48000 frames of 4 bytes at 192000 bytes per second.
  EXPECT_DOUBLE_EQ(context->duration(), 1.0);
  EXPECT_FALSE(context->loading());

  // rfind from position 0 can match only at the start, so this checks the exception type and
  // leaves the rest of the message open.
  EXPECT_EQ(message_of([&] { read_wave_file(dir.file("missing.wav")); }).rfind("io::open_error", 0),
            0u);
}

}  // namespace
