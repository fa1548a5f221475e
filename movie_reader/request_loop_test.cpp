// The request loop and its handlers in-process, over memory streams: every
// reply's size and bytes, the audio job's requests, failing handlers, framing
// faults, and the test-pattern back end.
#include "movie_reader/request_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <utility>

#include "foundation/image_archive.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/packed_bytes.h"
#include "movie_reader/test_movies.h"
#include "movie_reader/test_kits/test_pattern_movie.h"

namespace vkr {
namespace {

using bytes = std::vector<std::uint8_t>;
using io::testing::packed_bytes;
using io::testing::written;

// A movie whose answers and failures the test sets.
class scripted_movie : public movie_access {
 public:
  // 4 by 2 pixels, a duration of 600 at 600 units a second, 25 frames a second, and the codec
  // "avc1" as four ASCII bytes.
  movie_facts f{4, 2, 600, 600, 25.0, 0x61766331};
  bool throw_decode = false;
  bool throw_job = false;
  wave_context_ptr sound;
  wave_context_ptr next_job;
  int jobs_started = 0;

  movie_facts facts() const override { return f; }
  // The requested time comes back as the frame number, so a reply shows which time reached the
  // decoder.
  void decode_frame(img::image& image, std::int32_t time) override {
    if (throw_decode) throw std::runtime_error("decoder failed");
    image.create("BGRA", 8, f.width, f.height);
    image.center = {f.width / 2, f.height / 2};
    image.frame_number = time;
  }
  wave_context_ptr extract_audio() override { return sound; }
  // Hands next_job out once and gives up its own reference. A second start gets null unless the
  // test has set another job in between.
  wave_context_ptr start_audio_job() override {
    if (throw_job) throw std::runtime_error("_beginthreadex failed");
    ++jobs_started;
    return std::exchange(next_job, nullptr);
  }
};

struct request_stream {
  bytes data;
  request_stream& send(movie_request code, const bytes& payload = {}) {
    const bytes r = encode_request(code, payload);
    data.insert(data.end(), r.begin(), r.end());
    return *this;
  }
  // Frames the request by hand as code, payload size and payload, so that a test can send a code
  // given as a plain number.
  request_stream& send_code(std::int32_t code, const bytes& payload) {
    packed_bytes b;
    b.i32(code).i32(static_cast<std::int64_t>(payload.size())).raw(payload);
    data.insert(data.end(), b.bytes.begin(), b.bytes.end());
    return *this;
  }
  // Adds bytes without any framing, for streams that are cut short or carry a bad length.
  request_stream& raw(const bytes& b) {
    data.insert(data.end(), b.begin(), b.end());
    return *this;
  }
};

struct outcome {
  // Neither of the loop's exit codes, so a status that was not set cannot pass for a result.
  int status = -100;
  std::vector<bytes> replies;
  bool whole = true;  // the output is exactly a sequence of length-prefixed replies
};

// Runs the loop over the input in memory, then cuts its output at the length prefixes. An empty
// reply still counts as one, as its prefix of 0 is in the output.
outcome run(const movie_opener& open, const bytes& input) {
  io::memory_reader in(input.data(), input.data() + input.size());
  io::memory_writer out;
  outcome o;
  o.status = serve_requests("movie.mov", open, in, out);
  const bytes& b = out.bytes();
  std::size_t at = 0;
  while (at < b.size()) {
    if (b.size() - at < 4) {
      o.whole = false;
      break;
    }
    const std::uint32_t m =
        b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
    at += 4;
    // The prefix promises more bytes than are left, so the last reply was cut short.
    if (b.size() - at < m) {
      o.whole = false;
      break;
    }
    o.replies.emplace_back(b.begin() + at, b.begin() + at + m);
    at += m;
  }
  return o;
}

// The opener shares the test's movie. When the loop drops its reference the movie lives on, and
// the test can look at its counters afterwards.
movie_opener opening(std::shared_ptr<scripted_movie> movie) {
  return [movie](const std::string&) { return movie; };
}

// A job of 300 bytes 0..299 whose first 100 are ready, without a worker.
wave_context_ptr half_ready_job() {
  bytes samples(300);
  // The values wrap after 255, so byte 256 is 0 again. Below that a byte equals its offset, which
  // makes poll replies easy to check.
  std::iota(samples.begin(), samples.end(), 0);
  return std::make_shared<wave_context>(wave_format{48000, 16, 2}, std::move(samples), 100);
}

// Ten requests give eight replies: quit has none, and the request behind it stays unread.
TEST(request_loop, every_request_of_an_open_movie_gets_its_reply) {
  auto movie = std::make_shared<scripted_movie>();
  movie->sound = make_wave_context({48000, 16, 2}, {9, 8, 7, 6});
  movie->next_job = half_ready_job();
  request_stream s;
  s.send(movie_request::movie_info)
      .send(movie_request::read_frame, int32_payload(77))
      .send(movie_request::read_audio)
      .send(movie_request::start_audio)
      .send(movie_request::poll_audio, int32_payload(98))
      .send(movie_request::stop_audio)
      .send_code(900, bytes(8, 0x55))
      .send(movie_request::read_frame)  // no time in the payload
      .send(movie_request::quit)
      .send(movie_request::movie_info);  // never read
  const outcome o = run(opening(movie), s.data);
  EXPECT_EQ(o.status, loop_ended);
  ASSERT_TRUE(o.whole);
  ASSERT_EQ(o.replies.size(), 8u);

  EXPECT_EQ(o.replies[0], written([&](io::archive_writer& w) {
              write_movie_info_reply(w, {true, movie->f});
            }));
  EXPECT_EQ(static_cast<std::int64_t>(o.replies[0].size()), movie_info_reply_size);
  // Built by hand to match what scripted_movie decodes for time 77: a centre of 4 / 2 and 2 / 2,
  // and the time as the frame number.
  img::image frame("BGRA", 8, 4, 2);
  frame.center = {2, 1};
  frame.frame_number = 77;
  EXPECT_EQ(o.replies[1],
            written([&](io::archive_writer& w) { write_frame_reply(w, true, frame); }));
  EXPECT_EQ(static_cast<std::int64_t>(o.replies[1].size()), frame_reply_size(4, 2));
  EXPECT_EQ(
      o.replies[2],
      packed_bytes().u8(1).i32(0).i32(48000).i32(16).i32(2).seq(4).u8(9).u8(8).u8(7).u8(6).bytes);
  EXPECT_EQ(o.replies[3], packed_bytes().u8(1).i32(0).i32(48000).i32(16).i32(2).i32(300).bytes);
  // 100 bytes are loaded and the poll starts at 98, so two bytes come back, each equal to its
  // offset.
  EXPECT_EQ(o.replies[4], packed_bytes().u8(1).seq(2).u8(98).u8(99).bytes);
  // Stop writes nothing, code 900 has no handler, and a frame request without a time fails while
  // its payload is read. All three still get a length prefix, which keeps player and loop in step.
  for (std::size_t i = 5; i < 8; ++i) EXPECT_TRUE(o.replies[i].empty()) << i;
}

TEST(request_loop, a_movie_that_did_not_open_gets_the_failure_replies) {
  request_stream s;
  s.send(movie_request::movie_info)
      .send(movie_request::read_frame, int32_payload(0))
      .send(movie_request::read_audio)
      .send(movie_request::start_audio)
      .send(movie_request::poll_audio, int32_payload(0))
      .send(movie_request::stop_audio);
  // A movie can fail to open in two ways, by a null pointer or by an exception. The replies must
  // be the same for both.
  const movie_opener openers[] = {
      [](const std::string&) { return movie_ptr(); },
      [](const std::string&) -> movie_ptr { throw std::runtime_error("no such movie"); },
  };
  for (const movie_opener& open : openers) {
    const outcome o = run(open, s.data);
    EXPECT_EQ(o.status, loop_ended);
    ASSERT_TRUE(o.whole);
    ASSERT_EQ(o.replies.size(), 6u);
    // The reply keeps its full size of 29 bytes on failure, with the flag and all the facts at
    // zero.
    EXPECT_EQ(o.replies[0], bytes(29, 0));
    EXPECT_EQ(o.replies[1],
              packed_bytes()
                  .u8(0)
                  .raw(written([](io::archive_writer& w) { img::write_image(w, img::image()); }))
                  .bytes);
    EXPECT_EQ(static_cast<std::int64_t>(o.replies[1].size()), empty_frame_reply_size);
    EXPECT_EQ(o.replies[2], packed_bytes().u8(0).i32(0).i32(0).i32(0).i32(0).seq(0).bytes);
    // One flag byte and five 32-bit values, 1 + 5 * 4 = 21, all zero because no job was started.
    EXPECT_EQ(o.replies[3], bytes(21, 0));
    EXPECT_EQ(o.replies[4], packed_bytes().u8(0).seq(0).bytes);
    EXPECT_TRUE(o.replies[5].empty());
  }
}

TEST(request_loop, polls_answer_from_the_offset_up_to_bytes_ready) {
  auto movie = std::make_shared<scripted_movie>();
  movie->next_job = half_ready_job();
  // A weak pointer watches the job without keeping it alive, so it can show whether the loop let
  // go.
  std::weak_ptr<wave_context> first_job = movie->next_job;
  // The flag byte tells the two empty answers apart: 0 means there is no job to poll, 1 means a
  // job with nothing new at that offset.
  const bytes inactive = packed_bytes().u8(0).seq(0).bytes;
  const bytes active_empty = packed_bytes().u8(1).seq(0).bytes;
  request_stream s;
  s.send(movie_request::poll_audio, int32_payload(0))  // before any job
      .send(movie_request::start_audio)
      .send(movie_request::poll_audio, int32_payload(0))
      .send(movie_request::poll_audio, int32_payload(97))
      .send(movie_request::poll_audio, int32_payload(100))  // at bytes ready
      .send(movie_request::poll_audio, int32_payload(5000))
      .send(movie_request::poll_audio, int32_payload(-1))  // refused
      .send(movie_request::poll_audio)                     // no offset
      .send(movie_request::start_audio)                    // a second job: none comes
      .send(movie_request::poll_audio, int32_payload(0))
      .send(movie_request::stop_audio)
      .send_code(820, bytes(8, 1))
      .send(movie_request::poll_audio, int32_payload(0));
  const outcome o = run(opening(movie), s.data);
  ASSERT_TRUE(o.whole);
  ASSERT_EQ(o.replies.size(), 13u);
  EXPECT_EQ(o.replies[0], inactive);
  EXPECT_EQ(o.replies[1][0], 1);
  bytes first100(100);
  std::iota(first100.begin(), first100.end(), 0);
  EXPECT_EQ(o.replies[2], packed_bytes().u8(1).seq(100).raw(first100).bytes);
  // From 97 up to the 100 loaded bytes, which leaves three.
  EXPECT_EQ(o.replies[3], packed_bytes().u8(1).seq(3).u8(97).u8(98).u8(99).bytes);
  // Offset 100 is exactly the loaded count and 5000 lies past the whole 300-byte buffer. Neither
  // is an error: the job is active and has nothing to give.
  EXPECT_EQ(o.replies[4], active_empty);
  EXPECT_EQ(o.replies[5], active_empty);
  // A negative offset and a missing one both throw in the handler, so the body is empty and lacks
  // even the flag byte of an inactive answer.
  EXPECT_TRUE(o.replies[6].empty());
  EXPECT_TRUE(o.replies[7].empty());
  // The second start replaced the first job even though it brought none.
  EXPECT_EQ(o.replies[8], bytes(21, 0));
  EXPECT_EQ(movie->jobs_started, 2);
  // The movie gave its reference away at the first start, so the loop held the last one. The loop
  // also drops its job when it ends; it is the inactive reply to the next poll that shows the job
  // was gone before that.
  EXPECT_TRUE(first_job.expired());
  EXPECT_EQ(o.replies[9], inactive);
  EXPECT_TRUE(o.replies[10].empty());
  EXPECT_TRUE(o.replies[11].empty());
  // Stop dropped the current job, so a poll is answered as it was before the first start.
  EXPECT_EQ(o.replies[12], inactive);
}

TEST(request_loop, polls_hand_out_only_what_was_loaded) {
  // A zero-filled buffer counts its silence as ready before anything is loaded.
  auto movie = std::make_shared<scripted_movie>();
  movie->next_job = make_zeroed_wave_context({48000, 16, 2}, 50);
  // Guards the test's own premise. If the buffer did not count as ready, the poll below would come
  // back empty for the wrong reason.
  ASSERT_EQ(movie->next_job->bytes_ready(), 50u);
  request_stream s;
  s.send(movie_request::start_audio).send(movie_request::poll_audio, int32_payload(0));
  const outcome o = run(opening(movie), s.data);
  ASSERT_EQ(o.replies.size(), 2u);
  // The total is the buffer's size, 50, and is announced before a single byte has been loaded.
  EXPECT_EQ(o.replies[0], packed_bytes().u8(1).i32(0).i32(48000).i32(16).i32(2).i32(50).bytes);
  // An answer taken from bytes_ready would carry 50 zero bytes here, and the player would take
  // them for sound.
  EXPECT_EQ(o.replies[1], packed_bytes().u8(1).seq(0).bytes);
}

TEST(request_loop, a_failing_handler_gives_an_empty_reply_and_the_loop_goes_on) {
  // The decoder fails, and the second job start throws as a thread that
  // cannot start does: the first job stays.
  struct failing_movie : scripted_movie {
    wave_context_ptr start_audio_job() override {
      // Counts the failing call too. The first call sees 0 and returns a job; the second sees 1
      // and throws.
      if (jobs_started++ > 0) throw std::runtime_error("_beginthreadex failed");
      return half_ready_job();
    }
  };
  auto movie = std::make_shared<failing_movie>();
  movie->throw_decode = true;
  request_stream s;
  s.send(movie_request::read_frame, int32_payload(1))
      .send(movie_request::movie_info)
      .send(movie_request::start_audio)
      .send(movie_request::start_audio)
      .send(movie_request::poll_audio, int32_payload(99));
  const outcome o = run([movie](const std::string&) { return movie; }, s.data);
  ASSERT_TRUE(o.whole);
  ASSERT_EQ(o.replies.size(), 5u);
  EXPECT_TRUE(o.replies[0].empty());
  EXPECT_EQ(o.replies[1].size(), 29u);
  EXPECT_EQ(o.replies[2][0], 1);
  EXPECT_TRUE(o.replies[3].empty());
  // Offset 99 is the last loaded byte of the first job. The throw came before the handler could
  // assign a new job, so the old one still answers.
  EXPECT_EQ(o.replies[4], packed_bytes().u8(1).seq(1).u8(99).bytes);
}

TEST(request_loop, framing_faults_end_the_loop) {
  auto movie = std::make_shared<scripted_movie>();
  const bytes info = encode_request(movie_request::movie_info);
  struct row {
    const char* what;
    bytes
        tail;  // after one complete 815; a second 815 follows unless the input ends inside the tail
    // Set when the input stops in the middle of the tail. A further request must not follow then,
    // because its bytes would be read as the rest of the cut piece.
    bool ends_inside;
    int status;
    // With a refused length the second 815 is in the input but stays unread, so one reply is
    // expected. A cut input also gives one, yet ends with the ordinary status.
    std::size_t replies;
  } rows[] = {
      {"nothing between", {}, false, loop_ended, 2},
      {"half a code", {0x2F, 0x03}, true, loop_ended, 1},
      {"a code without length", {0x30, 0x03, 0, 0}, true, loop_ended, 1},
      {"half a payload", {0x30, 0x03, 0, 0, 4, 0, 0, 0, 1, 2}, true, loop_ended, 1},
      {"the longest payload, cut short", packed_bytes().i32(900).i32(max_payload_length).bytes,
       true, loop_ended, 1},
      {"a negative length", packed_bytes().i32(816).i32(-4).i32(0).bytes, false, loop_refused_input,
       1},
      {"a length past the limit", packed_bytes().i32(900).i32(max_payload_length + 1).bytes, false,
       loop_refused_input, 1},
  };
  for (const row& r : rows) {
    request_stream s;
    s.raw(info).raw(r.tail);
    if (!r.ends_inside) s.raw(info);
    const outcome o = run(opening(movie), s.data);
    EXPECT_EQ(o.status, r.status) << r.what;
    EXPECT_TRUE(o.whole) << r.what;
    EXPECT_EQ(o.replies.size(), r.replies) << r.what;
  }

  // The longest payload allowed is read and answered.
  request_stream s;
  // The limit itself, 1048576 bytes, is allowed; one more is refused above. The request behind it
  // gets its reply only if the payload was consumed to its last byte.
  s.send_code(900, bytes(max_payload_length, 7)).raw(info);
  const outcome longest = run(opening(movie), s.data);
  EXPECT_EQ(longest.replies.size(), 2u);
}

TEST(request_loop, a_failed_write_ends_the_loop) {
  struct failing_writer : io::binary_writer {
    int writes = 0;
    void write(const void*, std::int64_t) override {
      // Counted before the throw, so the attempt that fails is in the total.
      ++writes;
      throw io::write_error("(out)", "Broken pipe");
    }
    void flush() override {}
    const char* name() const override { return "(out)"; }
  } out;
  request_stream s;
  for (int i = 0; i < 5; ++i) s.send(movie_request::movie_info);
  io::memory_reader in(s.data.data(), s.data.data() + s.data.size());
  auto movie = std::make_shared<scripted_movie>();
  EXPECT_EQ(serve_requests("m", opening(movie), in, out), loop_ended);
  // The first write is the four-byte length prefix. Its exception leaves the loop, so neither the
  // body nor the other four requests lead to another attempt.
  EXPECT_EQ(out.writes, 1);
}

TEST(request_loop, the_test_pattern_movie_serves_its_patterns) {
  testing::fixture_folder folder;
  const std::string path =
      folder.pattern("pattern.txt",
                     "width=5\nheight=3\nduration=1\ntime_scale=600\nframe_rate=29.97\ncodec=avc1\n"
                     "audio_bytes=320\naudio_chunk=100\naudio_chunk_ms=1\n");
  request_stream s;
  // Time 2002 lies just short of frame 100: 2002 * 29.97 / 600 is 99.9999. A frame number cut down
  // to a whole number would be 99, so this time tells rounding from truncation.
  s.send(movie_request::movie_info)
      .send(movie_request::read_frame, int32_payload(2002))
      .send(movie_request::read_audio);
  io::memory_reader in(s.data.data(), s.data.data() + s.data.size());
  io::memory_writer out;
  const movie_opener open = [](const std::string& p) { return open_test_pattern_movie(p); };
  ASSERT_EQ(serve_requests(path, open, in, out), loop_ended);

  const bytes& b = out.bytes();
  io::memory_reader replies(b.data(), b.data() + b.size());
  io::archive_reader r(replies);
  // Steps over the length prefix, which is not part of the reply body.
  r.read_int32();
  const movie_info_reply info = read_movie_info_reply(r);
  EXPECT_TRUE(info.ok);
  EXPECT_EQ(info.facts, (movie_facts{5, 3, 1, 600, 29.97, 0x61766331}));
  // A new archive for each reply, as the loop writes each with a new one. The memory reader
  // underneath is shared and goes on where the last reply ended, so the replies have to be read in
  // order.
  io::archive_reader r2(replies);
  EXPECT_EQ(r2.read_int32(), frame_reply_size(5, 3));
  frame_reply frame;
  read_frame_reply(r2, frame);
  EXPECT_TRUE(frame.ok);
  // 2002 / 600 s at 29.97 fps: frame 100.
  EXPECT_EQ(frame.image.frame_number, 100);
  EXPECT_EQ(frame.image.timecode, img::timecode::from_frame(100, 2997));
  EXPECT_EQ(frame.image.rate_numerator, 2997);
  EXPECT_EQ(frame.image.rate_denominator, 100);
  // Half of 5 and half of 3, both rounded down.
  EXPECT_EQ(frame.image.center[0], 2);
  EXPECT_EQ(frame.image.center[1], 1);
  // 5 * 2 + 4 is row 2, column 4, the last pixel of the 5 by 3 picture. The rows follow each other
  // without padding.
  EXPECT_EQ(frame.image.planes[0][5 * 2 + 4], 4);  // blue: x
  EXPECT_EQ(frame.image.planes[1][5 * 2 + 4], 2);  // green: y
  EXPECT_EQ(frame.image.planes[2][0], 100);        // red: frame
  // The fourth plane is alpha, and the pattern is fully opaque.
  EXPECT_EQ(frame.image.planes[3][7], 255);
  io::archive_reader r3(replies);
  r3.read_int32();
  const audio_reply sound = read_audio_reply(r3);
  EXPECT_TRUE(sound.ok);
  // The sound has the fixed extraction format; the description sets its size but no format.
  EXPECT_EQ(sound.format, extraction_format);
  ASSERT_EQ(sound.bytes.size(), 320u);
  for (std::size_t i = 0; i < 320; ++i) ASSERT_EQ(sound.bytes[i], test_pattern_sound_byte(i)) << i;
  // Nothing is left over, so the three replies account for the whole output.
  EXPECT_EQ(replies.remaining(), 0);

  // A job fills its buffer chunk by chunk and is complete at its end.
  movie_ptr movie = open_test_pattern_movie(path);
  ASSERT_TRUE(movie);
  wave_context_ptr job = movie->start_audio_job();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->format(), extraction_format);
  // Checked before the wait: the buffer has its full size however far the worker has come. 320 is
  // no multiple of the 100-byte chunk, so the end does not fall on a chunk boundary.
  ASSERT_EQ(job->samples().size(), 320u);
  // Bounds the wait, so a worker that hangs fails the check below and does not block the test run.
  // The steady clock is not moved by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (job->loading() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(job->loading());
  EXPECT_EQ(job->bytes_ready(), 320u);
  for (std::size_t i = 0; i < 320; ++i)
    ASSERT_EQ(job->samples()[i], test_pattern_sound_byte(i)) << i;
}

TEST(request_loop, malformed_test_pattern_descriptions_do_not_open) {
  testing::fixture_folder folder;
  // Wrong or absent signatures, sizes that are too large, negative or followed by a letter, a
  // codec of three characters, a rate that is no number, an unknown key, a key without a value, an
  // overlong line and an empty text.
  const std::string rows[] = {
      "velkaro test pattern 2\nwidth=1\n",
      "width=1\n",
      std::string(test_pattern_signature) + "\nwidth=20000\n",
      std::string(test_pattern_signature) + "\nwidth=-1\n",
      std::string(test_pattern_signature) + "\nwidth=12x\n",
      std::string(test_pattern_signature) + "\nwidth=16384\nheight=16384\n",
      std::string(test_pattern_signature) + "\ncodec=abc\n",
      std::string(test_pattern_signature) + "\nframe_rate=nan\n",
      std::string(test_pattern_signature) + "\ncolour=red\n",
      std::string(test_pattern_signature) + "\nwidth\n",
      std::string(test_pattern_signature) + "\n" + std::string(300, 'x') + "\n",
      "",
  };
  // A refusal is a null movie and not an exception; a throw would fail the test.
  for (const std::string& text : rows)
    EXPECT_FALSE(open_test_pattern_movie(folder.write("d.txt", text))) << text;
  EXPECT_FALSE(open_test_pattern_movie(folder.file("missing.txt")));
  // This device gives zero bytes without end, so an opener that read its input to the end before
  // judging it would not return.
  EXPECT_FALSE(open_test_pattern_movie("/dev/zero"));
  EXPECT_FALSE(open_test_pattern_movie(folder.file("")));  // the folder
  // The counterpart to the refusals: a blank line between keys is accepted, and keys other than
  // the size may be left out.
  EXPECT_TRUE(open_test_pattern_movie(folder.pattern("ok.txt", "width=2\n\nheight=2\n")));
}

}  // namespace
}  // namespace vkr
