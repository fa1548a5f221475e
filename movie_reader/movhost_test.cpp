// The real movhost program over its pipes: argument count, framing, the end
// of its input, quit, and replies larger than a pipe holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/packed_bytes.h"
#include "movie_reader/request_loop.h"
#include "movie_reader/test_movies.h"
#include "platform/process.h"
#include "sources/movie_protocol.h"

namespace vkr {
namespace {

using bytes = std::vector<std::uint8_t>;
using platform::child_process;

// Each test drives a real child process: start runs it, send writes framed requests, and reply
// takes the answers in the same order. The folder is declared before the child, so it is destroyed
// after it and the movie files outlive the process that reads them.
class movhost : public ::testing::Test {
 protected:
  // Writing to a child that has already exited would raise SIGPIPE and end the whole test program.
  // Ignored, it becomes a failed write that a test can report.
  void SetUp() override { platform::ignore_broken_pipes(); }

  void start(const std::vector<std::string>& args) {
    ASSERT_EQ(child_.start(testing::movhost_program(), args), 0);
  }
  // The ASSERT returns from this helper only; the test that called it goes on with the failure
  // recorded.
  void send(const bytes& b) {
    ASSERT_TRUE(child_.input().write_all(b.data(), static_cast<std::int64_t>(b.size())));
  }
  // One reply's body; a reply that does not come whole fails the test.
  bytes reply() {
    // The length is zeroed first, so an output that ends early reads as an empty reply rather than
    // as leftover stack bytes.
    std::uint8_t head[4] = {};
    EXPECT_EQ(child_.output().read_all(head, 4), 4);
    // The low byte comes first: 1d 00 00 00 is 29. The top byte is shifted as unsigned because a
    // value from 0x80 up would not fit a signed int.
    const auto m = static_cast<std::int32_t>(head[0] | head[1] << 8 | head[2] << 16 |
                                             std::uint32_t{head[3]} << 24);
    // A negative length would turn into a huge size, so it is held at 0.
    bytes body(static_cast<std::size_t>(std::max(m, 0)));
    EXPECT_EQ(child_.output().read_all(body.data(), m), m);
    return body;
  }
  // A read of 0 bytes is the end of the output. The call blocks until the program writes or
  // closes, so it belongs after something that makes the program end.
  bool output_ends() {
    std::uint8_t b;
    return child_.output().read_some(&b, 1) == 0;
  }
  // The wait is bounded, so a program that does not end fails the test instead of hanging it.
  int exit_status() {
    EXPECT_TRUE(child_.wait_for(10000));
    return child_.status();
  }

  testing::fixture_folder folder_;
  child_process child_;
};

TEST_F(movhost, a_wrong_argument_count_gives_minus_one_and_no_output) {
  // Both sides of the one allowed count are tried, none and two, each with a process of its own.
  // The output must end without a byte before the status is looked at.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"a.mov", "b.mov"}}) {
    child_process p;
    ASSERT_EQ(p.start(testing::movhost_program(), args), 0);
    std::uint8_t b;
    EXPECT_EQ(p.output().read_some(&b, 1), 0) << args.size();
    ASSERT_TRUE(p.wait_for(10000));
    EXPECT_EQ(p.status(), 255) << args.size();  // -1 as an exit status
  }
}

TEST_F(movhost, an_unknown_code_with_a_payload_keeps_the_stream_in_step) {
  start({folder_.pattern("m.txt", "width=4\nheight=4\n")});
  io::testing::packed_bytes unknown;
  // The request has code 900, a length of 8 and two numbers as its payload. Were the payload not
  // skipped, the next request would be read starting at the first -1.
  unknown.i32(900).i32(8).i32(-1).i32(-1);
  send(unknown.bytes);
  send(encode_request(movie_request::movie_info));
  EXPECT_TRUE(reply().empty());
  // The unknown code still gets a framed, empty reply, so this second one belongs to the movie
  // request. Byte 0 is the success flag and byte 1 the low byte of the width, 4.
  const bytes info = reply();
  ASSERT_EQ(static_cast<std::int64_t>(info.size()), movie_info_reply_size);
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(info[1], 4);
}

TEST_F(movhost, the_end_of_input_without_quit_ends_the_process_with_0) {
  start({folder_.pattern("m.txt", "width=4\nheight=4\n")});
  send(encode_request(movie_request::movie_info));
  // The request is already in the pipe when the input closes, so it must be answered before the
  // end is noticed.
  child_.input().close();
  EXPECT_EQ(reply().size(), 29u);
  EXPECT_TRUE(output_ends());
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(movhost, nothing_after_quit_is_read) {
  start({folder_.pattern("m.txt", "width=4\nheight=4\n")});
  bytes b = encode_request(movie_request::movie_info);
  for (const auto& r :
       {encode_request(movie_request::quit), encode_request(movie_request::movie_info)})
    b.insert(b.end(), r.begin(), r.end());
  // The three requests go out in one write, so the third is already waiting when quit is handled.
  // One reply followed by the end of the output shows that it was left alone.
  send(b);
  EXPECT_EQ(reply().size(), 29u);
  EXPECT_TRUE(output_ends());
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(movhost, a_negative_or_oversized_payload_length_ends_the_process) {
  // The refusal must come from the length alone. The input stays open and just 4 bytes follow the
  // header, so a program that waited for the promised payload would never end. The file does not
  // exist either, and the status still names the refused input.
  for (const std::int32_t length : {-4, max_payload_length + 1, 0x7fffffff}) {
    child_process p;
    ASSERT_EQ(p.start(testing::movhost_program(), {folder_.file("none.mov")}), 0);
    io::testing::packed_bytes b;
    b.i32(816).i32(length).i32(0);
    ASSERT_TRUE(p.input().write_all(b.bytes.data(), static_cast<std::int64_t>(b.bytes.size())));
    std::uint8_t c;
    EXPECT_EQ(p.output().read_some(&c, 1), 0) << length;
    ASSERT_TRUE(p.wait_for(10000));
    EXPECT_EQ(p.status(), loop_refused_input) << length;
  }
}

// A movie that does not open does not end the program: each request gets the reply of its kind
// with a failure flag of 0, and quit still exits with 0. A frame request without its time gets an
// empty reply, and the requests after it stay in step.
TEST_F(movhost, a_path_that_is_no_movie_is_answered_with_the_failure_replies) {
  start({folder_.write("not a movie.txt", "hello")});
  send(encode_request(movie_request::movie_info));
  EXPECT_EQ(reply(), bytes(29, 0));
  send(encode_request(movie_request::read_frame, int32_payload(0)));
  const bytes frame = reply();
  ASSERT_EQ(static_cast<std::int64_t>(frame.size()), empty_frame_reply_size);
  EXPECT_EQ(frame[0], 0);
  send(encode_request(movie_request::read_frame));  // without its time
  EXPECT_TRUE(reply().empty());
  send(encode_request(movie_request::quit));
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(movhost, a_frame_larger_than_a_pipe_arrives_whole_with_a_quoted_path) {
  // Blanks, quotes and non-ASCII in the path: it must reach the program as one argument.
  start({folder_.pattern("a \"b\" 'c' \xc3\xa9.txt",
                         "width=400\nheight=300\ntime_scale=600\nframe_rate=25\n")});
  // Tick 600 at 600 a second is 1 s, which at 25 frames a second is frame 25. The four planes
  // alone take 400 * 300 * 4 = 480000 bytes, more than a Linux pipe holds by default, so the
  // program must keep writing while the test reads.
  send(encode_request(movie_request::read_frame, int32_payload(600)));
  const bytes body = reply();
  ASSERT_EQ(static_cast<std::int64_t>(body.size()), frame_reply_size(400, 300));
  frame_reply frame;
  read_message(body, [&](io::archive_reader& in) { read_frame_reply(in, frame); });
  ASSERT_TRUE(frame.ok);
  EXPECT_EQ(frame.image.width, 400);
  // The test pattern puts the column in the first plane, the row in the second and the frame
  // number in the third. The last pixel is column 399 and row 299, which keep their low bytes, 143
  // and 43, so lost or shifted bytes would show here.
  EXPECT_EQ(frame.image.planes[0].back(), static_cast<std::uint8_t>(399));
  EXPECT_EQ(frame.image.planes[1].back(), static_cast<std::uint8_t>(299));
  EXPECT_EQ(frame.image.planes[2].back(), 25);
  send(encode_request(movie_request::quit));
  EXPECT_EQ(exit_status(), 0);
}

TEST(shipped_movhost, reports_every_picture_it_decodes_on_the_pipe_the_player_names) {
  platform::ignore_broken_pipes();
  const std::string movie = media::test::mp4_h264();  // key frames at 0, 8 and 16
  ASSERT_FALSE(movie.empty()) << "the ffmpeg program could not make the movie";
  child_process p;
  platform::child_options how;
  // The child finds its report pipe through this environment variable; without it no picture is
  // reported.
  how.report_variable = frame_report_variable;
  ASSERT_EQ(p.start(VKR_SHIPPED_MOVHOST, {movie}, how), 0);
  // One request and its whole reply, framed as in the fixture. Waiting for the reply matters for
  // the counts below: the pictures behind it have been decoded by then.
  const auto ask = [&](movie_request code, const bytes& payload) {
    const bytes r = encode_request(code, payload);
    EXPECT_TRUE(p.input().write_all(r.data(), static_cast<std::int64_t>(r.size())));
    std::uint8_t head[4] = {};
    EXPECT_EQ(p.output().read_all(head, 4), 4);
    const auto m = static_cast<std::int32_t>(head[0] | head[1] << 8 | head[2] << 16 |
                                             std::uint32_t{head[3]} << 24);
    bytes body(static_cast<std::size_t>(std::max(m, 0)));
    EXPECT_EQ(p.output().read_all(body.data(), m), m);
    return body;
  };
  const bytes info = ask(movie_request::movie_info, {});
  ASSERT_EQ(static_cast<std::int64_t>(info.size()), movie_info_reply_size);
  const movie_info_reply facts = read_message(info, read_movie_info_reply);
  ASSERT_TRUE(facts.ok);
  EXPECT_EQ(p.take_reports(), 0);  // the facts decode no picture
  // Frame 15 from the start: the decoder seeks to the key frame 8 and decodes the
  // pictures on the way; each is reported, and the reply's bytes are as ever.
  const auto time = static_cast<std::int32_t>(
      std::ceil(15.0 * facts.facts.time_scale / facts.facts.frame_rate - 0.000001));
  const bytes frame = ask(movie_request::read_frame, int32_payload(time));
  EXPECT_EQ(static_cast<std::int64_t>(frame.size()), frame_reply_size(64, 48));
  // From key frame 8 to frame 15 is 8 pictures, the least that can give this frame. The upper
  // bound of 16 leaves room for pictures decoded beyond it, and equals a decode from frame 0 to
  // 15.
  const std::int64_t reported = p.take_reports();
  EXPECT_GE(reported, 8);
  EXPECT_LE(reported, 16);
  const bytes quit = encode_request(movie_request::quit);
  ASSERT_TRUE(p.input().write_all(quit.data(), static_cast<std::int64_t>(quit.size())));
  ASSERT_TRUE(p.wait_for(10000));
  EXPECT_EQ(p.status(), 0);
}

TEST(shipped_movhost, has_no_test_pattern_back_end) {
  platform::ignore_broken_pipes();
  // Not a byte of it is in the program.
  std::ifstream program(VKR_SHIPPED_MOVHOST, std::ios::binary);
  // The extra parentheses keep the compiler from reading this line as a function declaration.
  const std::string image((std::istreambuf_iterator<char>(program)),
                          std::istreambuf_iterator<char>());
  // A program file that could not be opened gives an empty string, in which the signature would be
  // missing for the wrong reason.
  ASSERT_GT(image.size(), 0u);
  EXPECT_EQ(image.find(test_pattern_signature), std::string::npos);

  // A description that the tests' build plays, with a gigabyte of sound, is no
  // movie to it.
  testing::fixture_folder folder;
  const std::string pattern = folder.pattern(
      "m.mov", "width=64\nheight=64\nduration=600\ntime_scale=600\naudio_bytes=1073741824\n");
  child_process p;
  ASSERT_EQ(p.start(VKR_SHIPPED_MOVHOST, {pattern}), 0);
  bytes requests = encode_request(movie_request::movie_info);
  const bytes start = encode_request(movie_request::start_audio);
  requests.insert(requests.end(), start.begin(), start.end());
  ASSERT_TRUE(p.input().write_all(requests.data(), static_cast<std::int64_t>(requests.size())));
  // The replies come in the order of the requests, both sent in one write, so the sizes are listed
  // in that order.
  for (const std::int64_t size : {movie_info_reply_size, start_audio_reply_size}) {
    std::uint8_t head[4] = {};
    ASSERT_EQ(p.output().read_all(head, 4), 4);
    // The low byte alone gives the length, as both replies are shorter than 256 bytes.
    bytes body(static_cast<std::size_t>(head[0]));
    ASSERT_EQ(head[0], size);
    ASSERT_EQ(p.output().read_all(body.data(), head[0]), head[0]);
    EXPECT_EQ(body[0], 0) << "the failure reply";
  }
}

}  // namespace
}  // namespace vkr
