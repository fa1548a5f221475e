/*
 * These tests run real programs (sh, cat, sleep, grep) through child_process and judge it by what
 * comes back: bytes on the output pipe, exit status, and what /proc and waitpid say about the
 * child. Many of the shell scripts block in `read`, so a test decides when the child moves on by
 * writing it a line. That makes the order of writes, waits and reads part of each test. Checks
 * that depend on the system's timing poll up to a limit instead of sleeping once.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vkr::platform;

// Stops at the end of the output or at an error, which look the same here. The end comes only when
// the last write end is closed, so the child must finish or close its output, or this blocks.
std::string read_everything(pipe_end& from) {
  std::string text;
  char buffer[4096];
  for (std::int64_t n; (n = from.read_some(buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(process, program_folder_holds_the_running_program) {
  const std::string folder = program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Tied to the name of the test binary: renaming the build target breaks this check.
  EXPECT_TRUE(std::filesystem::exists(folder + "vkr_platform_tests"));
}

TEST(process, data_larger_than_a_pipe_goes_through_both_pipes_whole) {
  // Copied, and handed over by reference (the bytes stay unchanged until read).
  for (const bool by_reference : {false, true}) {
    child_process cat;
    ASSERT_EQ(cat.start("/bin/cat", {}), 0);
    // Sending starts at the second byte, so the data begins off any page boundary, which matters
    // for the pass that hands over pages by reference.
    std::vector<std::uint8_t> sent(3000001);
    // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts the pattern, so a lost or
    // swapped block shows: byte 0 is 0, byte 256 is 1793 mod 256 = 1.
    for (std::size_t i = 0; i < sent.size(); ++i)
      sent[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    // The writer runs beside the reader: cat blocks once both pipes are full.
    std::thread writer([&] {
      const auto n = static_cast<std::int64_t>(sent.size());
      EXPECT_TRUE(by_reference ? cat.input().write_all_unchanged(sent.data() + 1, n - 1)
                               : cat.input().write_all(sent.data() + 1, n - 1));
      // cat ends only at the end of its input. Without this close, read_all below would wait
      // forever for its last byte.
      cat.input().close();
    });
    // One byte larger than the 3000000 sent, so read_all has to run into the end of the output and
    // would also catch a surplus byte.
    std::vector<std::uint8_t> got(sent.size());
    EXPECT_EQ(cat.output().read_all(got.data(), static_cast<std::int64_t>(got.size())),
              static_cast<std::int64_t>(sent.size()) - 1);
    writer.join();
    // Drops the spare byte that was never filled, so that both ranges are 3000000 long.
    got.pop_back();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin() + 1)) << by_reference;
    ASSERT_TRUE(cat.wait_for(5000));
    EXPECT_EQ(cat.status(), 0);
  }
}

TEST(process, pipes_are_enlarged_to_the_system_limit_and_nothing_else_is_touched) {
  EXPECT_GE(pipe_size_limit(), 4096);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::int64_t asked = std::min<std::int64_t>(pipe_size_limit(), 4 << 20);
  // The system rounds a size up to a power of two pages.
  const std::int64_t got = enlarge_pipe(ends[1]);
  // At least, not exactly, because of that rounding.
  EXPECT_GE(got, asked);
  // Both ends share one buffer, so a size set through the write end is seen at the read end.
  EXPECT_EQ(got, ::fcntl(ends[0], F_GETPIPE_SZ));
  ::close(ends[0]);
  ::close(ends[1]);
  // Not a pipe: left as it is.
  const int file = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  // Setting the size fails with an error that halving cannot cure, so the loop stops at once, and
  // the query for the kept size fails too, which gives 0.
  EXPECT_EQ(enlarge_pipe(file), 0);
  ::close(file);
  EXPECT_EQ(enlarge_pipe(-1), 0);
}

TEST(process, arguments_reach_the_child_unsplit_and_unquoted) {
  // After -c and the script, "sh" becomes $0 and the last four strings become "$@". printf reuses
  // its format for each, ending every argument with a bar, so the empty one shows up as two bars
  // in a row.
  const std::vector<std::string> args = {"-c", "printf '%s|' \"$@\"",  "sh", "a \"b\" c", "it's",
                                         "",   "\xc3\xa9t\xc3\xa9 \\x"};
  child_process sh;
  ASSERT_EQ(sh.start("/bin/sh", args), 0);
  EXPECT_EQ(read_everything(sh.output()), "a \"b\" c|it's||\xc3\xa9t\xc3\xa9 \\x|");
  ASSERT_TRUE(sh.wait_for(5000));
  EXPECT_EQ(sh.status(), 0);
}

TEST(process, refused_starts_leave_nothing_running) {
  child_process missing;
  EXPECT_EQ(missing.start("/nonexistent/movhost", {"x"}), ENOENT);
  EXPECT_FALSE(missing.started());
  EXPECT_FALSE(missing.input().is_open());
  EXPECT_FALSE(missing.output().is_open());
  child_process zero;
  // The explicit length keeps the zero inside the string; built from the bare literal it would be
  // just "a".
  EXPECT_EQ(zero.start("/bin/echo", {std::string("a\0b", 3)}), EINVAL);
  EXPECT_FALSE(zero.started());
}

TEST(process, exit_codes_and_signals) {
  struct row {
    const char* script;
    // Exit codes stay positive and signals are negated, so exit 255 and a death by signal 9 (-9)
    // cannot be confused.
    int status;
  } rows[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", -9}};
  for (const row& r : rows) {
    child_process sh;
    ASSERT_EQ(sh.start("/bin/sh", {"-c", r.script}), 0);
    ASSERT_TRUE(sh.wait_for(5000)) << r.script;
    EXPECT_EQ(sh.status(), r.status) << r.script;
  }
}

TEST(process, kill_and_the_destructor_reap_the_child) {
  pid_t sleeper_id;
  {
    child_process sleeper;
    ASSERT_EQ(sleeper.start("/bin/sleep", {"30"}), 0);
    sleeper_id = sleeper.id();
    EXPECT_FALSE(sleeper.wait_for(20));
    sleeper.kill();
    EXPECT_EQ(sleeper.status(), -SIGKILL);
  }
  // The object is gone, so the saved id is asked directly. A zombie would return its id and a
  // running child 0; -1 with ECHILD proves it was reaped.
  EXPECT_EQ(::waitpid(sleeper_id, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  pid_t cat_id;
  {
    child_process cat;
    ASSERT_EQ(cat.start("/bin/cat", {}), 0);
    cat_id = cat.id();
  }  // cat sees the end of its input and is reaped here
  EXPECT_EQ(::waitpid(cat_id, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(process, a_second_child_does_not_keep_the_first_ones_pipes_open) {
  child_process cat;
  ASSERT_EQ(cat.start("/bin/cat", {}), 0);
  child_process sleeper;
  ASSERT_EQ(sleeper.start("/bin/sleep", {"30"}), 0);
  // Had the sleeper inherited the write end of cat's input, cat would never
  // see its end.
  cat.input().close();
  EXPECT_TRUE(cat.wait_for(5000));
  // sleep never reads its input, so without this the destructor would sit out its two seconds of
  // grace.
  sleeper.kill();
}

TEST(process, the_child_holds_only_its_pipes_and_standard_error) {
  // Descriptors of ours that were made without close-on-exec, above those the shell
  // takes for itself.
  const int null = ::open("/dev/null", O_RDONLY);
  // F_DUPFD takes the lowest free number from 50 up and leaves close-on-exec off, so a plain exec
  // would pass it on.
  const int low = ::fcntl(null, F_DUPFD, 50);
  const int high = ::fcntl(null, F_DUPFD, 200);
  ::close(null);
  ASSERT_GE(low, 50);
  ASSERT_GE(high, 200);
  child_process sh;
  // cd, the glob and echo all run inside the shell, so /proc/self is the shell and not some helper
  // process.
  ASSERT_EQ(sh.start("/bin/sh", {"-c", "cd /proc/self/fd && echo *"}), 0);
  const std::string fds = read_everything(sh.output());
  ASSERT_TRUE(sh.wait_for(5000));
  ::close(low);
  ::close(high);
  // The glob lists the shell's own descriptors: 0, 1, 2 and the one of the listing.
  std::vector<int> held;
  std::size_t at = 0;
  // Takes "0 1 2 3\n" apart: atoi stops at the blank or newline, and the search moves to the next
  // blank until none is left.
  while (at < fds.size()) {
    held.push_back(std::atoi(fds.c_str() + at));
    at = fds.find(' ', at);
    if (at == std::string::npos) break;
    ++at;
  }
  EXPECT_EQ(std::count(held.begin(), held.end(), low), 0) << fds;
  EXPECT_EQ(std::count(held.begin(), held.end(), high), 0) << fds;
  EXPECT_EQ(std::count_if(held.begin(), held.end(), [](int fd) { return fd <= 2; }), 3) << fds;
}

TEST(process, a_write_to_a_child_that_has_ended_fails_instead_of_killing_us) {
  ignore_broken_pipes();
  child_process sh;
  ASSERT_EQ(sh.start("/bin/sh", {"-c", "exit 0"}), 0);
  // The child must be gone first: while it still held the read end, a write could succeed.
  ASSERT_TRUE(sh.wait_for(5000));
  std::vector<std::uint8_t> bytes(1 << 17);
  EXPECT_FALSE(sh.input().write_all(bytes.data(), static_cast<std::int64_t>(bytes.size())));
  EXPECT_EQ(sh.input().write_some(bytes.data(), 1), -EPIPE);
  EXPECT_EQ(sh.output().read_some(bytes.data(), 1), 0);
}

TEST(process, the_child_starts_with_sigpipe_at_its_default) {
  // An ignored signal stays ignored across exec, so this makes the check meaningful: without the
  // reset in start, grep would show the bit set.
  ignore_broken_pipes();
  child_process grep;
  ASSERT_EQ(grep.start("/bin/grep", {"^SigIgn:", "/proc/self/status"}), 0);
  const std::string line = read_everything(grep.output());
  ASSERT_TRUE(grep.wait_for(5000));
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  const unsigned long long ignored = std::strtoull(line.c_str() + 7, nullptr, 16);
  // Signal n is bit n - 1 of the mask, so SIGPIPE, 13, is 0x1000.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

using wait_result = pipe_end::wait_result;

TEST(process, waiting_for_output_ends_when_it_comes_or_at_the_time_limit) {
  child_process sh;
  ASSERT_EQ(sh.start("/bin/sh", {"-c", "read line; echo got"}), 0);
  EXPECT_EQ(sh.output().wait_readable(0), wait_result::timed_out);
  EXPECT_EQ(sh.output().wait_readable(50), wait_result::timed_out);
  ASSERT_TRUE(sh.input().write_all("x\n", 2));
  EXPECT_EQ(sh.output().wait_readable(10000), wait_result::ready);
  EXPECT_EQ(read_everything(sh.output()), "got\n");
  // The end of the output counts as readable.
  EXPECT_EQ(sh.output().wait_readable(0), wait_result::ready);
}

TEST(process, a_wait_never_times_out_before_its_time_even_without_timer_slack) {
  // Without slack the kernel ends a wait right at its time: a wait cut to whole
  // milliseconds, or one that trusts the system's early return, ends too soon.
  std::thread([] {
    // Slack belongs to the calling thread, hence the separate thread. The value is 1 ns because 0
    // would restore the default.
    ASSERT_EQ(::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL), 0);
    child_process sh;
    ASSERT_EQ(sh.start("/bin/sh", {"-c", "read line"}), 0);
    for (int round = 0; round < 20; ++round)
      for (const std::uint32_t ms : {1u, 2u, 3u, 7u}) {
        // Taken before the call reads its own clock, so the measured time can't come out shorter
        // than a correct wait.
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(sh.output().wait_readable(ms), wait_result::timed_out) << ms;
        ASSERT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(ms)) << ms;
      }
    ASSERT_TRUE(sh.input().write_all("x\n", 2));
  }).join();
}

TEST(process, progress_shows_work_reads_a_stop_and_an_end) {
  // Polls for about four seconds at most, since state changes and tick counts reach /proc with a
  // delay.
  const auto settles = [](child_process& c, auto&& holds) {
    for (int i = 0; i < 400; ++i) {
      if (holds(c.progress())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  child_process busy;
  ASSERT_EQ(busy.start("/bin/sh", {"-c", "while :; do :; done"}), 0);
  const std::uint64_t ticks = busy.progress().cpu_ticks;
  EXPECT_TRUE(busy.progress().exists);
  EXPECT_TRUE(settles(busy, [&](const process_progress& p) { return p.cpu_ticks > ticks; }));
  EXPECT_TRUE(settles(busy, [](const process_progress& p) { return p.running; }));
  EXPECT_GT(busy.progress(false).cpu_ms(), 0u);
  ASSERT_EQ(::kill(busy.id(), SIGSTOP), 0);
  EXPECT_TRUE(settles(busy, [](const process_progress& p) { return p.stopped(); }));
  busy.kill();
  // The id may already belong to another process, so progress answers empty from the reaped flag
  // without looking at /proc.
  EXPECT_FALSE(busy.progress().exists);  // reaped

  child_process reader;
  ASSERT_EQ(reader.start("/bin/sh", {"-c", "read a; read b; exit 3"}), 0);
  // Start-up reads count too, so the baseline below is taken only once the shell sleeps in its
  // first read.
  EXPECT_TRUE(settles(reader, [](const process_progress& p) { return p.state == 'S'; }));
  EXPECT_FALSE(reader.progress().running);
  const std::uint64_t bytes = reader.progress().bytes_read;
  ASSERT_TRUE(reader.input().write_all("line\n", 5));
  EXPECT_TRUE(settles(reader, [&](const process_progress& p) { return p.bytes_read > bytes; }));
  EXPECT_FALSE(reader.progress().ended());
  ASSERT_TRUE(reader.input().write_all("line\n", 5));
  // Ended and not yet reaped.
  EXPECT_TRUE(settles(reader, [](const process_progress& p) { return p.ended(); }));
  EXPECT_TRUE(reader.wait_for(5000));
  EXPECT_EQ(reader.status(), 3);
  EXPECT_FALSE(read_process_progress(-1).exists);
}

TEST(process, a_child_reports_on_a_pipe_of_its_own_that_it_never_waits_on) {
  child_process sh;
  child_options how;
  how.report_variable = "VKR_TEST_REPORTS";
  // The pipe is named to the child; what it writes there does not reach its output, and a
  // full pipe makes its writes fail instead of waiting.
  ASSERT_EQ(sh.start("/bin/sh",
                     {"-c",
                      "printf abc >&\"$VKR_TEST_REPORTS\"; echo \"$VKR_TEST_REPORTS\"; "
                      "head -c 4000000 /dev/zero >&3 2>/dev/null; echo done; read x; exit 5"},
                     how),
            0);
  std::string out;
  char buffer[64];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out.find("done\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    const child_events e = sh.wait_events(1000, true);
    // Unread reports end each wait at once. They are left in the pipe on purpose, so that it fills
    // and head's write fails.
    if (!e.output) continue;
    const std::int64_t n = sh.output().read_some(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(out, "3\ndone\n");
  // abc, then as much of the zeros as the pipe took.
  const std::int64_t reported = sh.take_reports();
  EXPECT_GE(reported, 3 + 4096);
  EXPECT_LT(reported, 4000000);
  EXPECT_EQ(sh.take_reports(), 0);

  // Its end is an event of the wait, with its status, whether or not the output is watched.
  ASSERT_TRUE(sh.input().write_all("x\n", 2));
  child_events e;
  for (int i = 0; i < 100 && !e.ended; ++i) e = sh.wait_events(100, false);
  EXPECT_TRUE(e.ended);
  // Answered from the reaped flag; waitpid is not called again.
  EXPECT_TRUE(sh.ended());
  EXPECT_EQ(sh.status(), 5);

  // Without the option there is no such pipe, and the descriptor is not the child's.
  child_process plain;
  ASSERT_EQ(plain.start("/bin/sh", {"-c", "printf x >&3 2>/dev/null || echo closed"}), 0);
  EXPECT_FALSE(plain.reports().is_open());
  EXPECT_EQ(read_everything(plain.output()), "closed\n");
}

TEST(process, a_wait_on_events_ends_at_its_time_or_at_the_first_event) {
  child_process sh;
  child_options how;
  how.report_variable = "VKR_TEST_REPORTS";
  ASSERT_EQ(sh.start("/bin/sh", {"-c", "read x; printf r >&3; read y; echo out; read z"}, how), 0);
  auto began = std::chrono::steady_clock::now();
  child_events e = sh.wait_events(150, true);
  EXPECT_FALSE(e.output || e.reports || e.ended);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(150));
  ASSERT_TRUE(sh.input().write_all("1\n", 2));
  e = sh.wait_events(10000, true);
  EXPECT_TRUE(e.reports && !e.output && !e.ended);
  // Needed as well as checked: a report left in the pipe would end the next wait before "out"
  // arrives.
  EXPECT_EQ(sh.take_reports(), 1);
  ASSERT_TRUE(sh.input().write_all("2\n", 2));
  e = sh.wait_events(10000, true);
  EXPECT_TRUE(e.output && !e.ended);
  // A killed child is an end, told at once.
  ASSERT_EQ(::kill(sh.id(), SIGKILL), 0);
  began = std::chrono::steady_clock::now();
  // The output is not watched because "out" is still unread and would end the wait before the
  // child's end.
  e = sh.wait_events(10000, false);
  EXPECT_TRUE(e.ended);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_EQ(sh.status(), -SIGKILL);
}

TEST(process, the_destructor_kills_a_stopped_child_at_once) {
  pid_t id = -1;
  const auto began = std::chrono::steady_clock::now();
  {
    child_process sh;
    ASSERT_EQ(sh.start("/bin/sh", {"-c", "read line"}), 0);
    id = sh.id();
    ASSERT_EQ(::kill(id, SIGSTOP), 0);
    while (!sh.progress().stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Below the two seconds of grace, so passing means the destructor skipped that wait.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
  // Signal 0 only tests that the process exists. A zombie would still be found, so failure means
  // it was reaped.
  EXPECT_EQ(::kill(id, 0), -1);
}

TEST(process, pipe_ends_refuse_work_once_closed) {
  pipe_end none;
  EXPECT_EQ(none.wait_readable(0), wait_result::closed);
  char c = 0;
  EXPECT_EQ(none.read_some(&c, 1), -EBADF);
  EXPECT_EQ(none.write_some(&c, 1), -EBADF);
  // A count of 0 is answered before the descriptor is looked at, so even a closed end gives no
  // error; write_all below succeeds likewise.
  EXPECT_EQ(none.read_some(&c, 0), 0);
  EXPECT_FALSE(none.write_all(&c, 1));
  EXPECT_TRUE(none.write_all(&c, 0));
}

}  // namespace
