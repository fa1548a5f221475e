// The movie reader's protocol: golden bytes and sizes of every request and
// reply, and crafted bodies that the readers must refuse without a crash or a
// large allocation.
#include "sources/movie_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/image_archive.h"
#include "foundation/io_exception.h"
#include "foundation/packed_bytes.h"
#include "foundation/watching_reader.h"

namespace vkr {
namespace {

using bytes = std::vector<std::uint8_t>;
using io::testing::packed_bytes;
using io::testing::written;

// Covers both shapes of a request. Quit is 814, 0x32E, so its four bytes are 2E 03 00 00 with no
// length after them; a request without payload still carries a zero length and takes eight bytes.
// The payload -2 travels as FE FF FF FF, which pins the sign as well as the byte order.
TEST(movie_protocol, requests_are_code_length_and_payload_and_quit_is_the_code_alone) {
  struct row {
    movie_request code;
    bytes payload;
    bytes expected;
  } rows[] = {
      {movie_request::quit, {}, {0x2E, 0x03, 0, 0}},
      {movie_request::movie_info, {}, {0x2F, 0x03, 0, 0, 0, 0, 0, 0}},
      {movie_request::read_frame,
       int32_payload(0x01020304),
       {0x30, 0x03, 0, 0, 4, 0, 0, 0, 4, 3, 2, 1}},
      {movie_request::start_audio, {}, {0x32, 0x03, 0, 0, 0, 0, 0, 0}},
      {movie_request::poll_audio,
       int32_payload(-2),
       {0x33, 0x03, 0, 0, 4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {movie_request::stop_audio, {}, {0x34, 0x03, 0, 0, 0, 0, 0, 0}},
  };
  // The cast lets a failure print the numeric code, since a scoped enum has no stream output of
  // its own.
  for (const row& r : rows)
    EXPECT_EQ(encode_request(r.code, r.payload), r.expected) << static_cast<int>(r.code);
}

// The 29 bytes are the ok byte, four int32 (16), the double (8) and the codec (4). No version
// stands among them, so a field added to the facts changes this size and the constant with it.
TEST(movie_protocol, movie_information_is_29_bytes_either_way) {
  const movie_facts facts{641, 480, 6000, 600, 29.97, 0x61766331};
  packed_bytes expected;
  expected.u8(1).i32(641).i32(480).i32(6000).i32(600).f64(29.97).i32(0x61766331);
  const bytes ok = written([&](io::archive_writer& w) {
    write_movie_info_reply(w, {true, facts});
  });
  EXPECT_EQ(ok, expected.bytes);
  const bytes failed = written([&](io::archive_writer& w) { write_movie_info_reply(w, {}); });
  // A refused movie still gets the full layout: the defaults, the double 0.0 included, are all
  // zero bits, so the length does not tell success from failure; the first byte does.
  EXPECT_EQ(failed, bytes(29, 0));
  for (const bytes& b : {ok, failed})
    ASSERT_EQ(static_cast<std::int64_t>(b.size()), movie_info_reply_size);

  const movie_info_reply back = read_message(ok, read_movie_info_reply);
  EXPECT_TRUE(back.ok);
  // Compares every member, the frame rate exactly: its eight bytes are carried unchanged, so no
  // tolerance is needed.
  EXPECT_EQ(back.facts, facts);
  EXPECT_FALSE(read_message(failed, read_movie_info_reply).ok);
}

TEST(movie_protocol,
     frame_replies_carry_the_versions_before_the_image_the_first_timecode_and_the_key_code) {
  // The empty image of a movie that did not open.
  const bytes failed =
      written([](io::archive_writer& w) { write_frame_reply(w, false, img::image()); });
  // One ok byte plus the 328 bytes that an image without pixels takes.
  ASSERT_EQ(static_cast<std::int64_t>(failed.size()), empty_frame_reply_size);
  packed_bytes empty_image;
  empty_image.u8(0).raw(written([](io::archive_writer& w) { img::write_image(w, img::image()); }));
  EXPECT_EQ(failed, empty_image.bytes);

  // A decoded frame as the reader makes it.
  for (const auto& [w, h] : {std::pair{3, 2}, {1920, 1080}}) {
    // Each plane adds one byte a pixel: 3 by 2 gives 329 + 24 = 353 bytes, 1920 by 1080 gives 329
    // + 8294400 = 8294729.
    img::image frame("BGRA", 8, w, h);
    frame.center = {w / 2, h / 2};
    frame.rate_numerator = 2997;
    frame.rate_denominator = 100;
    frame.timecode = img::timecode::from_fields(1, 0, 0, 5, 0, 1, false);
    const bytes b = written([&](io::archive_writer& wr) { write_frame_reply(wr, true, frame); });
    ASSERT_EQ(static_cast<std::int64_t>(b.size()), frame_reply_size(w, h));
    // Spells the sum out independently of frame_reply_size, so that a mistake in that function
    // cannot confirm itself. The 4ll keeps the product in 64 bits.
    ASSERT_EQ(static_cast<std::int64_t>(b.size()), 328 + 1 + 4ll * w * h);
    // After the planes: path, file time, frame number, then the versions.
    const std::size_t planes_end = 1 + 156 + 4ull * w * h;
    // Reads a little-endian int32 at a byte offset. The top byte is widened to unsigned before the
    // shift, because shifted by 24 as an int it could reach the sign bit.
    const auto int32_at = [&](std::size_t at) {
      return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                       static_cast<std::uint32_t>(b[at + 3]) << 24);
    };
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(int32_at(1), 3);                       // image
    // For the 3 by 2 frame the planes end at 181, so this offset is 269.
    const std::size_t tc = planes_end + 72 + 8 + 8;  // spans, path, file time, frame number
    EXPECT_EQ(int32_at(tc), 0);                      // first timecode's version
    EXPECT_EQ(static_cast<std::uint32_t>(int32_at(tc + 4)), frame.timecode.time_and_flags);
    // The first timecode fills the 16 bytes after its version. The second has no version before
    // it, as a class version is written once an archive; here it is unset and begins with -1.
    EXPECT_EQ(int32_at(tc + 20), -1);  // the second timecode, straight away
    EXPECT_EQ(int32_at(tc + 36), 0);   // key code's version
    EXPECT_EQ(int32_at(tc + 40), -1);
    // The numerator set above, found 28 bytes after the key code's version field ends: a field
    // added or dropped before it would shift this offset.
    EXPECT_EQ(int32_at(tc + 68), 2997);

    frame_reply back;
    // The frame reader fills a reply the caller owns instead of returning one, hence the lambda
    // around it.
    read_message(b, [&](io::archive_reader& r) { read_frame_reply(r, back); });
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.image, frame);
  }
}

TEST(movie_protocol, sound_replies_in_their_documented_sizes) {
  const wave_format pcm{48000, 16, 2};
  const std::uint8_t some[] = {1, 2, 3};

  packed_bytes failed_audio;
  // Here seq stands for eight bytes, a marker and a count, so the sum is 1 + 16 + 8 = 25. The
  // first int32 is the format's version, written even when the reply failed.
  failed_audio.u8(0).i32(0).i32(0).i32(0).i32(0).seq(0);
  EXPECT_EQ(written([](io::archive_writer& w) { write_audio_reply(w, false, {}, nullptr, 0); }),
            failed_audio.bytes);
  EXPECT_EQ(static_cast<std::int64_t>(failed_audio.bytes.size()), failed_audio_reply_size);
  packed_bytes audio;
  audio.u8(1).i32(0).i32(48000).i32(16).i32(2).seq(3).u8(1).u8(2).u8(3);
  const bytes a = written([&](io::archive_writer& w) { write_audio_reply(w, true, pcm, some, 3); });
  EXPECT_EQ(a, audio.bytes);
  const audio_reply a_back = read_message(a, read_audio_reply);
  EXPECT_TRUE(a_back.ok);
  EXPECT_EQ(a_back.format, pcm);
  EXPECT_EQ(a_back.bytes, bytes(some, some + 3));

  packed_bytes started;
  // The total is a byte count: 48000 samples of 2 bytes in 2 channels make 192000 bytes a second,
  // so 1920000 is ten seconds. None of that sound is in this reply, which stays at 21 bytes.
  started.u8(1).i32(0).i32(48000).i32(16).i32(2).i32(1920000);
  const bytes s = written([&](io::archive_writer& w) {
    write_start_audio_reply(w, {true, pcm, 1920000});
  });
  EXPECT_EQ(s, started.bytes);
  EXPECT_EQ(written([](io::archive_writer& w) { write_start_audio_reply(w, {}); }), bytes(21, 0));
  EXPECT_EQ(static_cast<std::int64_t>(s.size()), start_audio_reply_size);
  const start_audio_reply s_back = read_message(s, read_start_audio_reply);
  EXPECT_TRUE(s_back.started);
  EXPECT_EQ(s_back.format, pcm);
  EXPECT_EQ(s_back.total, 1920000);

  packed_bytes inactive;
  inactive.u8(0).seq(0);
  EXPECT_EQ(written([](io::archive_writer& w) { write_poll_audio_reply(w, false, nullptr, 0); }),
            inactive.bytes);
  // The client builds its limit for a poll reply from this size: with 40 bytes of sound missing it
  // accepts at most 9 + 40 = 49.
  EXPECT_EQ(static_cast<std::int64_t>(inactive.bytes.size()), failed_poll_reply_size);
  packed_bytes polled;
  polled.u8(1).seq(3).u8(1).u8(2).u8(3);
  const bytes p = written([&](io::archive_writer& w) { write_poll_audio_reply(w, true, some, 3); });
  EXPECT_EQ(p, polled.bytes);
  const poll_audio_reply p_back = read_message(p, read_poll_audio_reply);
  EXPECT_TRUE(p_back.active);
  EXPECT_EQ(p_back.bytes, bytes(some, some + 3));
}

// Every reader of a reply body, by name.
const std::pair<const char*, std::function<void(io::archive_reader&)>> readers[] = {
    {"movie_info", [](io::archive_reader& r) { read_movie_info_reply(r); }},
    {"frame",
     [](io::archive_reader& r) {
       frame_reply f;
       read_frame_reply(r, f);
     }},
    {"audio", [](io::archive_reader& r) { read_audio_reply(r); }},
    {"start_audio", [](io::archive_reader& r) { read_start_audio_reply(r); }},
    {"poll_audio", [](io::archive_reader& r) { read_poll_audio_reply(r); }},
};

TEST(movie_protocol, every_cut_of_every_reply_fails_cleanly) {
  img::image frame("BGRA", 8, 5, 3);
  const std::uint8_t some[40] = {};
  // In the same order as readers, because the loop below pairs the two by index; a new reply needs
  // an entry in both.
  const bytes bodies[] = {
      written([](io::archive_writer& w) {
        write_movie_info_reply(w, {true, {1, 2, 3, 4, 5.0, 6}});
      }),
      written([&](io::archive_writer& w) { write_frame_reply(w, true, frame); }),
      written([&](io::archive_writer& w) {
        write_audio_reply(w, true, {48000, 16, 2}, some, 40);
      }),
      written([](io::archive_writer& w) {
        write_start_audio_reply(w, {true, {48000, 16, 2}, 40});
      }),
      written([&](io::archive_writer& w) { write_poll_audio_reply(w, true, some, 40); }),
  };
  for (std::size_t i = 0; i < std::size(readers); ++i) {
    // Starts with the empty body and stops one byte short of the whole, so the 49-byte poll reply
    // is cut in 49 ways, inside its count and inside its data alike.
    for (std::size_t cut = 0; cut < bodies[i].size(); ++cut) {
      const bytes part(bodies[i].begin(), bodies[i].begin() + cut);
      EXPECT_THROW(read_message(part, readers[i].second), io::eof_error)
          << readers[i].first << " cut at " << cut;
    }
    // The uncut body must pass, which shows that the errors above come from the cut and not from
    // the body.
    EXPECT_NO_THROW(read_message(bodies[i], readers[i].second)) << readers[i].first;
  }
}

TEST(movie_protocol, forged_counts_and_fields_fail_without_large_allocations) {
  struct crafted {
    const char* what;
    int reader;  // index into readers
    packed_bytes body;
  };
  // Builds a frame body by hand up to its first plane: the ok byte, image version 3, lists of
  // eight entries, the width, a height of 1 and the count of the first plane. Only 16 bytes
  // follow, far fewer than the forged counts claim.
  const auto frame_head = [](std::int32_t width, std::int32_t plane_count) {
    packed_bytes b;
    b.u8(1).i32(3).seq(8).u8('B').raw(bytes(7, 0)).seq(8).u8(8).raw(bytes(7, 0));
    b.i32(width).i32(1).seq(8).raw(bytes(32, 0)).seq(8).seq(plane_count).raw(bytes(16, 0));
    return b;
  };
  crafted cases[] = {
      {"poll with a count of 2^31 - 1", 4, packed_bytes().u8(1).seq(0x7fffffff).raw(bytes(10, 0))},
      {"poll with a negative count", 4, packed_bytes().u8(1).seq(-1)},
      {"poll without its marker", 4, packed_bytes().u8(1).i32(0).i32(0)},
      {"audio with a count of 2^31 - 1", 2,
       packed_bytes().u8(1).i32(0).i32(48000).i32(16).i32(2).seq(0x7fffffff)},
      {"audio of a newer format version", 2,
       packed_bytes().u8(1).i32(1).i32(48000).i32(16).i32(2).seq(0)},
      {"start of a newer format version", 3,
       packed_bytes().u8(1).i32(9).i32(48000).i32(16).i32(2).i32(4)},
      {"frame with a plane count of 2^31 - 1", 1, frame_head(4, 0x7fffffff)},
      {"frame with a negative width", 1, frame_head(-4, 4)},
      {"frame with a huge width", 1, frame_head(0x7fffffff, 4)},
      {"frame of a newer image version", 1, packed_bytes().u8(1).i32(4).seq(8)},
      {"empty body", 0, packed_bytes()},
  };
  for (const crafted& c : cases) {
    // Each body is read from a source that tells its size and from one that does not, so the bound
    // on memory must hold even where a count cannot be compared with what remains.
    for (const bool tells : {true, false}) {
      io::testing::watching_reader src(c.body.bytes, tells);
      io::archive_reader r(src);
      // Wider than the end-of-data error of the cut test, since a wrong marker or a newer version
      // is refused for what it says, not for missing bytes.
      EXPECT_THROW(readers[c.reader].second(r), io::exception) << c.what;
      EXPECT_LT(src.peak, 1 << 20) << c.what << ", size told: " << tells;
    }
  }
}

TEST(movie_protocol, a_failed_frame_read_leaves_the_image_alone) {
  frame_reply reply;
  reply.image = img::image("G", 8, 2, 2);
  const img::image before = reply.image;
  bytes body = written(
      [](io::archive_writer& w) { write_frame_reply(w, true, img::image("BGRA", 8, 4, 4)); });
  // The body is 329 + 64 = 393 bytes and loses its last one, which lies beyond the planes. The
  // read thus fails after all pixels have come, when a reader that decoded in place would already
  // have overwritten the old image.
  body.resize(body.size() - 1);
  EXPECT_THROW(read_message(body, [&](io::archive_reader& r) { read_frame_reply(r, reply); }),
               io::eof_error);
  // Only the image is promised to survive; the reply's ok flag is left unchecked.
  EXPECT_EQ(reply.image, before);
}

}  // namespace
}  // namespace vkr
