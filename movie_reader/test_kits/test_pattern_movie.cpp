// The synthetic test-pattern movie.
#include "movie_reader/test_kits/test_pattern_movie.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>
#include <vector>

#include "foundation/allocation.h"
#include "movie_reader/movhost.h"
#include "platform/process.h"

namespace vkr {

namespace {

// Turns a short text description into a movie whose pictures and sound are computed, and which can
// be told to be slow, to stall or to crash. open_test_pattern_movie reads the lines, apply checks
// them into one pattern_settings, and the movie keeps a constant copy of it. A decode runs in a
// fixed order: crash, stall, pause, work, picture, report, log, trickle. Markers and logs go to
// files whose names begin with the description's path, and claim_stall looks for the markers, so a
// later reader process knows of earlier ones.
struct pattern_settings {
  movie_facts facts{0, 0, 0, 0, 0.0, 0};
  std::int64_t audio_bytes = 0;
  std::int64_t audio_chunk = 192000;
  std::int64_t audio_chunk_ms = 0;
  std::int64_t decode_ms = 0;
  std::int64_t decode_work_ms = 0;
  std::int64_t slow_from_frame = 0;
  std::int64_t work_frames = 1;
  std::int64_t stall_at_frame = -1;
  std::int64_t stall_readers = 1;
  std::string stall = "sleep";
  std::int64_t crash_at_time = -1;
  std::string crash = "segv";
  std::int64_t start_ms = 0;
  bool decode_log = false;
  bool storage_log = false;
  std::string path;
};

// stall() and decode_frame compare against these same spellings; a word added here without a
// branch there would behave as "sleep".
constexpr const char* stall_ways[] = {"sleep", "stop", "spin", "read", "device", "trickle"};
// crash() tests only for "exit"; the other word takes the signal path.
constexpr const char* crash_ways[] = {"segv", "exit"};

// The array is taken by reference so that its length is deduced, and a string_view on the left
// makes == compare the characters, not the pointers.
template <std::size_t n>
bool one_of(std::string_view value, const char* const (&ways)[n]) {
  for (const char* w : ways)
    if (value == w) return true;
  return false;
}

// Works for ms milliseconds at a tenth of one processor: busy, but slow.
void work_slowly(std::int64_t ms) {
  using clock = std::chrono::steady_clock;
  // The end is looked at only between rounds of 5 ms busy and 45 ms asleep, so a call lasts whole
  // rounds: 33 ms takes about 50, and 0 returns at once.
  const auto end = clock::now() + std::chrono::milliseconds(ms);
  // Writes to a volatile must be carried out, so the busy loop cannot be optimised away.
  volatile std::uint64_t sink = 0;
  while (clock::now() < end) {
    const auto burst = clock::now() + std::chrono::milliseconds(5);
    while (clock::now() < burst) sink = sink + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(45));
  }
}

// Accepts text only if the number fills it to its last character and lies in low..high: "25 " and
// "25x" fail. On failure value keeps what it had.
bool parse_integer(std::string_view text, std::int64_t low, std::int64_t high,
                   std::int64_t& value) {
  std::int64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  value = v;
  return true;
}

// Stores one setting, or returns false for an unknown key or a bad value, on which the caller
// refuses the whole description. A key given twice keeps its last value.
bool apply(pattern_settings& s, std::string_view key, std::string_view value) {
  std::int64_t v = 0;
  const auto integer = [&](std::int64_t low, std::int64_t high, auto& field) {
    if (!parse_integer(value, low, high, v)) return false;
    // The range was checked in 64 bits before this cast, so the limits passed below must fit the
    // field they are paired with.
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
    return true;
  };
  if (key == "width") return integer(0, 16384, s.facts.width);
  if (key == "height") return integer(0, 16384, s.facts.height);
  if (key == "duration") return integer(0, 0x7fffffff, s.facts.duration);
  if (key == "time_scale") return integer(0, 0x7fffffff, s.facts.time_scale);
  if (key == "audio_bytes") return integer(0, 1 << 30, s.audio_bytes);
  if (key == "audio_chunk") return integer(1, 1 << 24, s.audio_chunk);
  if (key == "audio_chunk_ms") return integer(0, 10000, s.audio_chunk_ms);
  if (key == "decode_ms") return integer(0, 60000, s.decode_ms);
  if (key == "decode_work_ms") return integer(0, 600000, s.decode_work_ms);
  if (key == "slow_from_frame") return integer(0, 1 << 20, s.slow_from_frame);
  if (key == "work_frames") return integer(1, 1 << 20, s.work_frames);
  if (key == "stall_at_frame") return integer(-1, 1 << 20, s.stall_at_frame);
  if (key == "stall_readers") return integer(1, 64, s.stall_readers);
  if (key == "crash_at_time") return integer(-1, 0x7fffffff, s.crash_at_time);
  if (key == "start_ms") return integer(0, 60000, s.start_ms);
  if (key == "decode_log" || key == "storage_log") {
    if (value != "0" && value != "1") return false;
    (key == "decode_log" ? s.decode_log : s.storage_log) = value == "1";
    return true;
  }
  if (key == "stall" || key == "crash") {
    if (!(key == "stall" ? one_of(value, stall_ways) : one_of(value, crash_ways))) return false;
    (key == "stall" ? s.stall : s.crash) = std::string(value);
    return true;
  }
  if (key == "frame_rate") {
    double rate = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), rate);
    // Written as a negated range so that "nan", which from_chars accepts, is refused too: every
    // comparison with it is false.
    if (error != std::errc() || end != value.data() + value.size() || !(rate >= 0 && rate <= 1000))
      return false;
    s.facts.frame_rate = rate;
    return true;
  }
  if (key == "codec") {
    if (value.size() != 4) return false;
    std::uint32_t c = 0;
    // The first character ends in the highest byte: "avc1" gives 0x61766331. The cast to an
    // unsigned byte keeps a negative char from setting the bits above it.
    for (const char ch : value) c = c << 8 | static_cast<std::uint8_t>(ch);
    s.facts.codec = static_cast<std::int32_t>(c);
    return true;
  }
  return false;
}

class test_pattern_movie final : public movie_access {
 public:
  test_pattern_movie(const pattern_settings& s, frame_reporter on_frame)
      : s_(s), on_frame_(std::move(on_frame)) {}

  movie_facts facts() const override { return s_.facts; }

  void decode_frame(img::image& image, std::int32_t time) override {
    const auto began = std::chrono::steady_clock::now();
    // Counts calls, not pictures: stall_at_frame and slow_from_frame are compared with this
    // number, while crash_at_time is compared with the movie time asked for.
    const std::int64_t decode = decodes_++;
    if (time == s_.crash_at_time) crash();
    // Opened without append, so the file holds the latest decode's line only. It is written before
    // this decode creates its planes.
    if (s_.storage_log)
      std::ofstream(s_.path + ".storage") << "settled=" << plane_storage_settled()
                                          << " blocks=" << lib::plane_blocks_in_use() << "\n";
    // A trickle makes the picture, tells it, and stalls in its reply.
    bool trickles = false;
    // claim_stall creates a marker file, so it must stay behind the comparison and run only at the
    // chosen decode. With the default of -1 it is never reached.
    if (decode == s_.stall_at_frame && claim_stall()) {
      if (s_.stall != "trickle") stall();
      trickles = true;
    }
    // In short sleeps: time in which the reader is stopped does not count.
    for (std::int64_t slept = 0; slept < s_.decode_ms; slept += 100)
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::min<std::int64_t>(100, s_.decode_ms - slept)));
    if (s_.decode_work_ms > 0 && decode >= s_.slow_from_frame) {
      // The pictures on the way to the target, each told as it is done.
      for (std::int64_t k = 1; k < s_.work_frames; ++k) {
        // The division drops a remainder, which the last share below takes up: 100 ms over 3
        // pictures asks for 33, 33 and then 34.
        work_slowly(s_.decode_work_ms / s_.work_frames);
        report();
      }
      work_slowly(s_.decode_work_ms - (s_.work_frames - 1) * (s_.decode_work_ms / s_.work_frames));
    }
    const movie_facts& f = s_.facts;
    image.create("BGRA", 8, f.width, f.height);
    image.center[0] = f.width / 2;
    image.center[1] = f.height / 2;
    // Rounds halves away from zero: time 300 at 25 frames and 600 units per second is 12.5 and
    // gives frame 13. A time scale of 0 gives frame 0 instead of a division by zero.
    const double frame = f.time_scale > 0
                             ? std::round(static_cast<double>(time) * f.frame_rate / f.time_scale)
                             : 0.0;
    const auto n = static_cast<std::int32_t>(frame);
    const std::size_t w = static_cast<std::size_t>(f.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(f.height); ++y)
      for (std::size_t x = 0; x < w; ++x) {
        // Rows lie w bytes apart without padding, and the casts keep the low 8 bits: column 300 is
        // stored as 44.
        image.planes[0][y * w + x] = static_cast<std::uint8_t>(x);
        image.planes[1][y * w + x] = static_cast<std::uint8_t>(y);
        image.planes[2][y * w + x] = static_cast<std::uint8_t>(n);
        image.planes[3][y * w + x] = 255;
      }
    if (f.frame_rate != 0) {
      // The rate is kept in hundredths of a frame, rounded to the nearest: 25 becomes 2500/100.
      image.rate_numerator = static_cast<std::int32_t>(f.frame_rate * 100 + 0.5);
      image.rate_denominator = 100;
      image.frame_number = n;
      image.timecode = img::timecode::from_frame(n, image.rate_numerator);
    }
    // Comes after the picture is complete and counts as the last of work_frames: with 3, the loop
    // above told two.
    report();
    if (s_.decode_log) {
      const auto ms = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
      };
      std::ofstream(s_.path + ".decodes", std::ios::app)
          << ms(began) << " " << ms(std::chrono::steady_clock::now()) << "\n";
    }
    // Must stay last, since it does not return: the report and the log line are done by then.
    if (trickles) trickle();
  }

  // Makes the whole sound in one go. A failed allocation gives the same empty result as a movie
  // without sound.
  wave_context_ptr extract_audio() override {
    if (s_.audio_bytes == 0) return nullptr;
    try {
      std::vector<std::uint8_t> sound(static_cast<std::size_t>(s_.audio_bytes));
      for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = test_pattern_sound_byte(i);
      return make_wave_context(extraction_format, std::move(sound));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // The job starts with a zeroed buffer of the full size, which the loader fills chunk by chunk
  // with the same bytes that extract_audio makes.
  wave_context_ptr start_audio_job() override {
    if (s_.audio_bytes == 0) return nullptr;
    wave_context_ptr job;
    try {
      job = std::make_shared<wave_context>(
          extraction_format, std::vector<std::uint8_t>(static_cast<std::size_t>(s_.audio_bytes)),
          0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    // The worker needs nothing of the movie, so dropping the movie never waits for it.
    const pattern_settings s = s_;
    wave_context::start_loader(job, [s](std::weak_ptr<wave_context> weak) {
      std::vector<std::uint8_t> chunk;
      for (std::int64_t offset = 0; offset < s.audio_bytes; offset += s.audio_chunk) {
        if (s.audio_chunk_ms > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(s.audio_chunk_ms));
        // Locked only after the pause and let go at the end of each round, so the worker does not
        // keep the job alive while it sleeps, and stops once nobody else holds it.
        const wave_context_ptr target = weak.lock();
        if (!target) return;
        // The last chunk is cut to what is left: 500000 bytes in chunks of 192000 go as 192000,
        // 192000 and 116000.
        chunk.resize(static_cast<std::size_t>(std::min(s.audio_chunk, s.audio_bytes - offset)));
        for (std::size_t i = 0; i < chunk.size(); ++i)
          chunk[i] = test_pattern_sound_byte(static_cast<std::uint64_t>(offset) + i);
        target->append(static_cast<std::uint64_t>(offset), chunk.data(), chunk.size());
      }
    });
    return job;
  }

 private:
  void report() {
    // The reporter may be empty, as it is by default in open_test_pattern_movie.
    if (on_frame_) on_frame_();
  }

  std::string marker(std::int64_t n) const {
    return s_.path + ".stalled" + (n == 1 ? std::string() : "." + std::to_string(n));
  }

  // Whether this reader is one of the first stall_readers to reach the stall; if so its
  // marker stands once this returns.
  bool claim_stall() {
    // Takes the first free number: with stall_readers=2 the first reader takes .stalled, the
    // second .stalled.2, and a third finds both and goes on decoding.
    for (std::int64_t n = 1; n <= s_.stall_readers; ++n) {
      if (std::filesystem::exists(marker(n))) continue;
      {
        // Written under another name and closed by the end of this block before the rename, so
        // whoever sees the marker finds the process id already in it.
        std::ofstream out(marker(n) + ".part");
        out << ::getpid() << "\n";
      }
      std::filesystem::rename(marker(n) + ".part", marker(n));
      return true;
    }
    return false;
  }

  // Stalls for good, or until the player has gone without stopping it, so that no stalled
  // reader outlives a test.
  [[noreturn]] void stall() {
    // When the parent ends, the kernel gives this process a new one, so a changed parent id means
    // that the player has gone.
    const pid_t player = ::getppid();
    const auto orphaned = [player] { return ::getppid() != player; };
    // "sleep" matches no branch and goes straight to the read at the end; the other ways fall
    // through to it once their own wait is over.
    const std::string& how = s_.stall;
    if (how == "stop") ::raise(SIGSTOP);
    if (how == "spin") {
      volatile std::uint64_t sink = 0;
      while (!orphaned())
        for (int i = 0; i < 1000000; ++i) sink = sink + 1;
    }
    if (how == "read") {
      char buffer[4096];
      while (!orphaned()) {
        const int fd = ::open(s_.path.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
        }
        if (fd >= 0) ::close(fd);
      }
    }
    if (how == "device") {
      // The parent of a vfork child waits in state D until the child ends or runs a
      // program; this child does neither while the reader and the player are there.
      const pid_t reader = ::getpid();
      // The child borrows the reader's memory until it ends, so it leaves by _exit. Signal 0 only
      // asks whether the player still exists, which is checked about once a second.
      if (::vfork() == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        while (::getppid() == reader && ::kill(player, 0) == 0) ::sleep(1);
        ::_exit(0);
      }
    }
    // Asleep without a wake until the player writes or goes, which it does not while it
    // waits for this reply.
    std::uint8_t byte = 0;
    (void)platform::pipe_end::standard_input().read_some(&byte, 1);
    ::_exit(4);
  }

  // The frame reply a byte every half second, from its length on, and never its end.
  [[noreturn]] void trickle() {
    platform::pipe_end out = platform::pipe_end::standard_output();
    const auto length =
        static_cast<std::uint32_t>(frame_reply_size(s_.facts.width, s_.facts.height));
    // The length goes lowest byte first: 0x00013880 is sent as 80 38 01 00.
    const std::uint8_t head[4] = {
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    for (std::uint32_t i = 0;; ++i) {
      const std::uint8_t byte = i < 4 ? head[i] : 1;
      // Anything but one byte written ends the reader, which is how the endless loop stops.
      if (out.write_some(&byte, 1) != 1) ::_exit(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }

  [[noreturn]] void crash() {
    // The temporary stream is closed at the end of this statement, so the line is in the file
    // before the process dies.
    std::ofstream(s_.path + ".crashed", std::ios::app) << ::getpid() << "\n";
    if (s_.crash == "exit") ::_exit(3);
    // The default action, as a decoder's bad access meets it.
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
    ::_exit(139);
  }

  const pattern_settings s_;
  const frame_reporter on_frame_;
  std::int64_t decodes_ = 0;
};

}  // namespace

movie_ptr open_test_pattern_movie(const std::string& path, frame_reporter on_frame) {
  // Only a small regular file can be a description: a device or a pipe named as
  // the movie must not be read without end.
  std::error_code error;
  // The overloads with an error code do not throw, so a missing or unreadable path ends in an
  // empty result, and the caller can try another back end.
  if (!std::filesystem::is_regular_file(path, error) ||
      std::filesystem::file_size(path, error) > 16384 || error)
    return nullptr;
  std::ifstream file(path, std::ios::binary);
  if (!file) return nullptr;
  std::string line;
  // A description is a few short lines; anything longer is not one.
  constexpr std::size_t longest_line = 256;
  constexpr int most_lines = 64;
  if (!std::getline(file, line) || line != test_pattern_signature) return nullptr;
  pattern_settings s;
  for (int count = 0; std::getline(file, line); ++count) {
    // Empty lines count as well: 64 lines may follow the signature, and a 65th refuses the file.
    if (count >= most_lines || line.size() > longest_line) return nullptr;
    if (line.empty()) continue;
    // Splits at the first '=' and trims nothing, so "width = 200" has the unknown key "width " and
    // is refused.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return nullptr;
    if (!apply(s, std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1)))
      return nullptr;
  }
  // Each side may be 16384, but not both: 8192 x 8192 is exactly 2^26 and passes.
  if (std::int64_t{s.facts.width} * s.facts.height > (1 << 26)) return nullptr;
  s.path = path;
  // Sleeps only once the description is accepted, so a file meant for another back end is not held
  // up.
  if (s.start_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.start_ms));
  return std::make_shared<test_pattern_movie>(s, std::move(on_frame));
}

}  // namespace vkr
