// Frames per second of MOVs read through the whole movie-reader path (the
// player's client, the pipes, the movhost process and its FFmpeg back end)
// beside the same back end called in the benchmark's own process on the same
// file, in the same run: sequential reading of HD and UHD, H.264, ProRes 422
// HQ and Motion JPEG up to 5120 x 5120, and random access in the HD H.264 movie.
// The ratio of the rates after the first frame is the cost of the process
// boundary; the first frame is shown on its own, since through the process it is
// also the first in a new process. The readers start by their exec, as the player's
// first movie's; a second row has them forked by the readers' resident parent, as
// the player's later movies'. The three ways take turns, a run each, round after round,
// and each row gives the median of the rounds.
//
// Then what the client's watch saw of the readers, the measure of its processor
// budgets: the most processor time a reader took between two finished pictures
// (the request and the reply's first byte count as marks too), in milliseconds
// and per pixel, and the most it took to start and tell the facts, beside the
// in-process decoder's mean processor time a frame; and a far seek in a UHD
// H.264 movie with one key frame in 600, which the watch must never take for a
// spin. The movies are made by the benchmark.
//
// Last, the first frame of a new reader, from its start to its first picture, in its parts
// (process start and linking, the movie's open, the first decode, the reply's transfer):
// the first movie's reader starts by its exec, later ones are forked by the readers'
// resident parent; beside the same movie opened and its first frame decoded in this process.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/busy_load.h"
#include "foundation/allocation.h"
#include "foundation/diagnostics.h"
#include "foundation/image.h"
#include "media/test_movies.h"
#include "movie_reader/media_movie.h"
#include "platform/clock.h"
#include "platform/fork_server.h"
#include "platform/parallel.h"
#include "platform/process.h"
#include "sources/qt_context.h"

namespace {

namespace t = vkr::media::test;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// This process's processor time, all threads, in milliseconds.
double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The player's movie time of frame f.
std::int32_t time_of(int f, std::int32_t time_scale, double rate) {
  return static_cast<std::int32_t>(
      std::ceil(static_cast<double>(std::int64_t{f} * time_scale) / rate - 0.000001));
}

// Reading the frames in order on a fresh reader each run, so that nothing is
// reused: the first frame's time (the decoder's start-up; through the process,
// in a process that has just started) and the rate of the frames after it.
using reader = std::function<bool(std::int32_t time, img::image& picture)>;
using opener = std::function<reader()>;

struct read_figures {
  double first_ms = 0;  // 0: a frame failed
  double rate = 0;      // frames per second after the first
  double whole = 0;     // frames per second over all of them
};

read_figures one_run(const opener& open, const std::vector<std::int32_t>& times) {
  img::image picture;
  const reader read = open();
  if (!read || times.size() < 2) return {};
  const auto start = clock_type::now();
  if (!read(times[0], picture)) return {};
  const double first = seconds_since(start);
  const auto rest = clock_type::now();
  for (std::size_t i = 1; i < times.size(); ++i)
    if (!read(times[i], picture)) return {};
  const double after = seconds_since(rest);
  const double all = seconds_since(start);
  return {first * 1000, static_cast<double>(times.size() - 1) / after,
          static_cast<double>(times.size()) / all};
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Each way's figures over rounds in which every way runs once in turn, the first way being
// the one the others are measured against: a host whose speed swings from one second to
// the next (a shared virtual machine) then slows the ways of a round alike, and the ratio
// of each round, not of the ways' best runs, tells the cost.
struct alternated_figures {
  read_figures median;   // of each figure over the rounds
  double rate_ratio = 0;   // the median over the rounds of the rate over the first way's
  double whole_ratio = 0;  // the same of the rate over all frames
};

std::vector<alternated_figures> alternated(const std::vector<opener>& ways,
                                           const std::vector<std::int32_t>& times, int rounds) {
  std::vector<std::vector<read_figures>> runs(ways.size());
  for (int round = 0; round < rounds; ++round)
    for (std::size_t w = 0; w < ways.size(); ++w) {
      runs[w].push_back(one_run(ways[w], times));
      if (runs[w].back().rate == 0) return {};
    }
  std::vector<alternated_figures> out(ways.size());
  for (std::size_t w = 0; w < ways.size(); ++w) {
    std::vector<double> first, rate, whole, rate_ratio, whole_ratio;
    for (int round = 0; round < rounds; ++round) {
      const read_figures& f = runs[w][static_cast<std::size_t>(round)];
      const read_figures& base = runs[0][static_cast<std::size_t>(round)];
      first.push_back(f.first_ms);
      rate.push_back(f.rate);
      whole.push_back(f.whole);
      rate_ratio.push_back(f.rate / base.rate);
      whole_ratio.push_back(f.whole / base.whole);
    }
    out[w] = {{median(first), median(rate), median(whole)},
              median(rate_ratio),
              median(whole_ratio)};
  }
  return out;
}

struct movie_case {
  const char* name;
  int width, height, seconds;
  std::vector<std::string> codec;  // ffmpeg's output options
};

// What the watch saw over a movie's runs through the process, and the in-process
// decoder's processor time a frame.
struct watch_row {
  qt_context::watch_figures seen;
  double in_process_cpu_ms = 0;
  std::int64_t pixels = 0;
};

void print_watch_row(const char* name, const watch_row& w) {
  std::printf("  %-26s %9llu %9.1f %9llu   %9.1f\n", name,
              static_cast<unsigned long long>(w.seen.most_frame_cpu_ms),
              w.pixels > 0 ? static_cast<double>(w.seen.most_frame_cpu_ms) * 1e6 / w.pixels : 0.0,
              static_cast<unsigned long long>(w.seen.most_start_cpu_ms), w.in_process_cpu_ms);
}

// The movie, made by the ffmpeg program; empty when it could not be made.
std::string make_movie(const movie_case& c, const std::string& file) {
  const std::string movie = (t::fixture_dir() / file).string();
  std::vector<std::string> args = {
      "ffmpeg",
      "-v",
      "error",
      "-nostdin",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=25",
      "-t",
      std::to_string(c.seconds)};
  args.insert(args.end(), c.codec.begin(), c.codec.end());
  args.push_back(movie);
  return t::run_program(args) == 0 ? movie : std::string();
}

// ---- the first frame of a new reader

double ms_since(clock_type::time_point start) { return seconds_since(start) * 1000; }

// A new reader's first frame in its parts, in milliseconds; 0 where not measured.
struct first_frame {
  double start = 0;     // process start and linking, to the reply to the facts of no movie
  double open = 0;      // the movie's facts, less the above
  double decode = 0;    // from the frame request to the reply's length
  double transfer = 0;  // the reply's bytes
  double whole() const { return start + open + decode + transfer; }
};

// One exchange spoken by hand with a started reader: the milliseconds to the reply's
// length and to its end, or false.
bool exchange_timed(vkr::platform::child_process& reader, vkr::movie_request code,
                    const std::vector<std::uint8_t>& payload, double& to_length, double& to_end,
                    std::vector<std::uint8_t>& body) {
  const auto start = clock_type::now();
  const std::vector<std::uint8_t> request = vkr::encode_request(code, payload);
  if (!reader.input().write_all(request.data(), static_cast<std::int64_t>(request.size())))
    return false;
  std::uint8_t head[4];
  if (reader.output().read_all(head, 4) != 4) return false;
  to_length = ms_since(start);
  const std::uint32_t length =
      head[0] | head[1] << 8 | head[2] << 16 | std::uint32_t{head[3]} << 24;
  body.resize(length);
  if (reader.output().read_all(body.data(), length) != static_cast<std::int64_t>(length))
    return false;
  to_end = ms_since(start);
  return true;
}

// A reader started as the client starts one (through the server when given), asked for the
// facts and, unless only_facts, the first frame. The milliseconds from its start to the
// facts' reply, and the frame's two marks.
bool time_a_reader(vkr::platform::fork_server* server, std::size_t heap_bytes,
                   const std::string& movie, bool only_facts, double& to_facts, double& to_length,
                   double& to_end) {
  vkr::platform::child_process reader;
  vkr::platform::child_options how;
  how.report_variable = vkr::frame_report_variable;
  how.server = server;
  const auto start = clock_type::now();
  if (reader.start(VKR_MOVHOST, {movie}, how) != 0) return false;
  std::vector<std::uint8_t> body;
  double length_ms = 0, end_ms = 0;
  if (!exchange_timed(reader, vkr::movie_request::movie_info, {}, length_ms, end_ms, body))
    return false;
  to_facts = ms_since(start);
  bool ok = true;
  if (!only_facts) {
    ok = exchange_timed(reader, vkr::movie_request::read_frame, vkr::int32_payload(0), to_length,
                        to_end, body) &&
         body.size() > 1000;
    // As the client tells the parent after a forked reader's first picture.
    if (ok && server) server->first_work_done(heap_bytes);
  }
  const std::vector<std::uint8_t> quit = vkr::encode_request(vkr::movie_request::quit);
  (void)reader.input().write_all(quit.data(), static_cast<std::int64_t>(quit.size()));
  reader.input().close();
  reader.wait_for(5000);
  return ok;
}

// Later movies are opened a second apart, as a user opens them: time for the resident
// parent to make its next spare reader.
constexpr std::uint32_t later_movie_ms = 1000;

// A picture of a forked reader's context starts the program's resident parent; true once it
// serves.
bool start_reader_parent(const std::string& movie) {
  std::int32_t error = 0;
  const auto client = qt_context::open_program(VKR_MOVHOST, movie, error, {},
                                               qt_context::reader_start::forked);
  img::image picture;
  if (!client || !qt_context::read_frame_at(client, 0, picture)) return false;
  const auto began = clock_type::now();
  while (!qt_context::reader_parent(VKR_MOVHOST).ready) {
    if (seconds_since(began) > 30) return false;
    vkr::platform::sleep_ms(5);
  }
  return true;
}

// The parts, each the median of the runs: the start and linking from readers of a movie
// that is not there, the rest from readers of the movie.
bool split_of(vkr::platform::fork_server* server, std::size_t heap_bytes, const std::string& movie,
              int runs, first_frame& median_split) {
  std::vector<double> start, open, decode, transfer;
  for (int run = 0; run < runs; ++run) {
    double facts_none = 0, facts = 0, length = 0, end = 0, unused = 0;
    if (server) vkr::platform::sleep_ms(later_movie_ms);
    if (!time_a_reader(server, heap_bytes, movie + ".none", true, facts_none, unused, unused))
      return false;
    if (server) vkr::platform::sleep_ms(later_movie_ms);
    if (!time_a_reader(server, heap_bytes, movie, false, facts, length, end)) return false;
    start.push_back(facts_none);
    open.push_back(std::max(0.0, facts - facts_none));
    decode.push_back(length);
    transfer.push_back(end - length);
  }
  median_split = {median(start), median(open), median(decode), median(transfer)};
  return true;
}

// From before the client's open to its first picture, as the player opens a movie; and the
// first frame's read alone, after the open. Medians.
bool through_client(const std::string& movie, qt_context::reader_start how, int runs,
                    double& whole_ms, double& read_ms) {
  std::vector<double> whole, read;
  img::image picture;
  for (int run = 0; run < runs; ++run) {
    if (how == qt_context::reader_start::forked) vkr::platform::sleep_ms(later_movie_ms);
    const auto start = clock_type::now();
    std::int32_t error = 0;
    const auto client = qt_context::open_program(VKR_MOVHOST, movie, error, {}, how);
    if (!client) return false;
    const auto asked = clock_type::now();
    if (!qt_context::read_frame_at(client, 0, picture)) return false;
    whole.push_back(ms_since(start));
    read.push_back(ms_since(asked));
  }
  whole_ms = median(whole);
  read_ms = median(read);
  return true;
}

// The same movie opened and its first frame decoded in this process.
bool in_process(const std::string& movie, int runs, first_frame& median_split) {
  std::vector<double> open, decode;
  img::image picture;
  for (int run = 0; run < runs; ++run) {
    const auto start = clock_type::now();
    const vkr::movie_ptr m = vkr::open_media_movie(movie);
    if (!m) return false;
    open.push_back(ms_since(start));
    const auto asked = clock_type::now();
    m->decode_frame(picture, 0);
    decode.push_back(ms_since(asked));
    if (picture.width != m->facts().width) return false;
  }
  median_split = {0, median(open), median(decode), 0};
  return true;
}

void print_split(const char* name, const char* reader, const first_frame& f, double client,
                 double read) {
  std::printf("  %-24s %-10s %8.1f %8.1f %8.1f %8.1f %8.1f   %8.1f %8.1f\n", name, reader,
              f.whole(), f.start, f.open, f.decode, f.transfer, client, read);
}

// The rows of the first frames; false when a reader failed.
bool first_frame_rows(const std::vector<movie_case>& cases, const std::string& only, bool loaded) {
  constexpr int runs = 5;
  std::printf(
      "\nThe first frame of a new reader (ms, median of %d): whole = start and linking + open + "
      "first decode\n+ transfer, spoken by hand; client = the client's open and first frame, as "
      "the player opens a movie,\nand read = that first frame alone. The first movie's reader "
      "starts by its exec; later ones, opened\n%.1f s apart, are forked by the resident parent "
      "(its spare). In-process: the movie opened and its\nfirst frame decoded here.\n",
      runs, later_movie_ms / 1000.0);
  if (loaded)
    std::printf("under a background load of %d busy threads\n", bench::busy_thread_count());
  std::printf("  %-24s %-10s %8s %8s %8s %8s %8s   %8s %8s\n", "movie", "reader", "whole", "start",
              "open", "decode", "transfer", "client", "read");
  int index = 0;
  for (const movie_case& c : cases) {
    const std::string name = std::string("first frame, ") + c.name;
    if (!only.empty() && name.find(only) == std::string::npos) continue;
    const std::string movie = make_movie(c, "bench_first_" + std::to_string(index++) + ".mov");
    if (movie.empty()) return false;
    const bench::busy_load load(loaded);
    // The first movie of the run: no parent yet, every reader by its exec.
    first_frame by_exec, forked, ours;
    double exec_client = 0, exec_read = 0, forked_client = 0, forked_read = 0;
    const std::size_t heap = qt_context::spare_heap_bytes(std::int64_t{c.width} * c.height);
    if (!split_of(nullptr, heap, movie, runs, by_exec) ||
        !through_client(movie, qt_context::reader_start::exec, runs, exec_client, exec_read))
      return false;
    // A picture of a forked reader's context starts the player's parent; the split speaks
    // to one started the same way.
    vkr::platform::fork_server server;
    const auto began = clock_type::now();
    if (server.start(VKR_MOVHOST, vkr::reader_parent_variable, heap) != 0) return false;
    double first = 0, read = 0;
    if (!through_client(movie, qt_context::reader_start::forked, 1, first, read)) return false;
    while (!server.ready() || !qt_context::reader_parent(VKR_MOVHOST).ready) {
      if (server.failed() || seconds_since(began) > 30) return false;
      vkr::platform::sleep_ms(5);
    }
    const double ready_ms = ms_since(began);
    if (!split_of(&server, heap, movie, runs, forked) ||
        !through_client(movie, qt_context::reader_start::forked, runs, forked_client,
                        forked_read) ||
        !in_process(movie, runs, ours))
      return false;
    print_split(c.name, "exec", by_exec, exec_client, exec_read);
    print_split("", "forked", forked, forked_client, forked_read);
    std::printf("  %-24s %-10s %8.1f %8s %8.1f %8.1f %8s\n", "", "in-process", ours.whole(), "",
                ours.open, ours.decode, "");
    const double bound = std::max(1.5 * ours.whole(), ours.whole() + 50);
    const double read_bound = std::max(1.5 * ours.decode, ours.decode + 50);
    std::printf(
        "  %-24s the bound (1.5x or 50 ms above in-process): %.1f ms, forked client %.1f: %s; "
        "read alone %.1f against %.1f: %s; the parent served %.0f ms after its start\n",
        "", bound, forked_client, forked_client <= bound ? "holds" : "MISSED", forked_read,
        read_bound, forked_read <= read_bound ? "holds" : "MISSED", ready_ms);
  }
  std::printf("  load average %s\n", bench::load_average().c_str());
  return true;
}

}  // namespace

// Arguments: --loaded runs the reading under the background load of busy threads; any other
// keeps only the movies whose names contain it ("3840x2160" the UHD ones).
int main(int argc, char** argv) {
  if (bench::run_busy_load_if_asked(argc, argv)) return 0;
  vkr::platform::set_parallel_wait_policy();
  // The player's plane storage, which its first preload worker settles.
  lib::settle_plane_storage();
  bool loaded = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--loaded")
      loaded = true;
    else
      only = argv[i];
  }
  const verbosity_scope reports;  // why a frame failed
  const std::vector<std::string> h264 = {"-c:v",    "libx264", "-preset", "veryfast", "-pix_fmt",
                                         "yuv420p", "-bf",     "2",       "-g",       "25"};
  const std::vector<std::string> prores = {"-c:v", "prores_ks", "-profile:v",
                                           "3",    "-pix_fmt",  "yuv422p10le"};
  const std::vector<std::string> mjpeg = {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj422p"};
  const movie_case cases[] = {
      {"1920x1080 H.264", 1920, 1080, 8, h264},
      {"1920x1080 ProRes 422 HQ", 1920, 1080, 8, prores},
      {"1920x1080 Motion JPEG", 1920, 1080, 4, mjpeg},
      {"3840x2160 H.264", 3840, 2160, 4, h264},
      {"3840x2160 ProRes 422 HQ", 3840, 2160, 4, prores},
      {"3840x2160 Motion JPEG", 3840, 2160, 2, mjpeg},
      {"5120x5120 Motion JPEG", 5120, 5120, 2, mjpeg},
  };
  std::vector<std::pair<const char*, watch_row>> watched;
  constexpr int runs = 3;    // of the far seek
  constexpr int rounds = 4;  // each way once in turn: in process, exec'd, forked
  std::printf(
      "MOV read to BGRA planes, sequential, medians of %d rounds, each reading in process, then "
      "through\nan exec'd reader, then a forked one: frames/s after the first frame and the "
      "ratio to in-process\n(the median of the rounds' ratios); frames/s over all frames and "
      "their ratio; the first frame's time\n",
      rounds);
  if (loaded)
    std::printf("under a background load of %d busy threads\n", bench::busy_thread_count());
  std::printf("  %-26s %9s %9s %6s   %9s %9s %6s   %9s %9s\n", "movie", "movhost", "in-proc",
              "ratio", "movhost", "in-proc", "ratio", "movhost", "in-proc");
  const auto print_row = [](const char* name, const alternated_figures& client,
                            const alternated_figures& ours) {
    std::printf("  %-26s %9.1f %9.1f %6.2f   %9.1f %9.1f %6.2f   %6.0f ms %6.0f ms\n", name,
                client.median.rate, ours.median.rate, client.rate_ratio, client.median.whole,
                ours.median.whole, client.whole_ratio, client.median.first_ms,
                ours.median.first_ms);
  };
  int index = 0;
  for (const movie_case& c : cases) {
    if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
    const std::string movie = make_movie(c, "bench_movie_" + std::to_string(index++) + ".mov");
    if (movie.empty()) {
      std::fprintf(stderr, "movie_reader: the ffmpeg program could not make the %s movie\n",
                   c.name);
      return 1;
    }
    const vkr::movie_ptr probe = vkr::open_media_movie(movie);
    if (!probe) {
      std::fprintf(stderr, "movie_reader: the %s movie does not open\n", c.name);
      return 1;
    }
    const vkr::movie_facts f = probe->facts();
    const int frames = static_cast<int>(std::int64_t{f.duration} * f.frame_rate / f.time_scale);
    std::vector<std::int32_t> sequential, random;
    for (int n = 0; n < frames; ++n) sequential.push_back(time_of(n, f.time_scale, f.frame_rate));
    std::mt19937 pick(1);
    std::uniform_int_distribution<int> any(0, frames - 1);
    for (int i = 0; i < 40; ++i) random.push_back(time_of(any(pick), f.time_scale, f.frame_rate));

    watch_row row;
    row.pixels = std::int64_t{c.width} * c.height;
    double decode_cpu_ms = 0;
    std::int64_t decoded = 0;
    const opener in_process = [&]() -> reader {
      vkr::movie_ptr m = vkr::open_media_movie(movie);
      if (!m) return {};
      return
          [m, width = c.width, &decode_cpu_ms, &decoded](std::int32_t time, img::image& picture) {
            const double cpu = process_cpu_ms();
            m->decode_frame(picture, time);
            decode_cpu_ms += process_cpu_ms() - cpu;
            ++decoded;
            return picture.width == width;
          };
    };
    const opener through_process = [&]() -> reader {
      std::int32_t error = 0;
      std::shared_ptr<qt_context> client = qt_context::open_program(VKR_MOVHOST, movie, error);
      if (!client) {
        std::fprintf(stderr, "movie_reader: the client does not open the movie (%d)\n", error);
        return {};
      }
      return [client, width = c.width, &row](std::int32_t time, img::image& picture) {
        const bool ok = qt_context::read_frame_at(client, time, picture) && picture.width == width;
        const qt_context::watch_figures seen = client->figures();
        row.seen.most_frame_cpu_ms = std::max(row.seen.most_frame_cpu_ms, seen.most_frame_cpu_ms);
        row.seen.most_start_cpu_ms = std::max(row.seen.most_start_cpu_ms, seen.most_start_cpu_ms);
        return ok;
      };
    };

    // The player's later movies: readers forked by the resident parent, each taking the spare
    // made after the one before (a second apart, as in the first frame's rows).
    if (!start_reader_parent(movie)) {
      std::fprintf(stderr, "movie_reader: the readers' parent did not start\n");
      return 1;
    }
    const opener through_fork = [&]() -> reader {
      vkr::platform::sleep_ms(later_movie_ms);
      std::int32_t error = 0;
      std::shared_ptr<qt_context> client = qt_context::open_program(
          VKR_MOVHOST, movie, error, {}, qt_context::reader_start::forked);
      if (!client) return {};
      return [client, width = c.width](std::int32_t time, img::image& picture) {
        return qt_context::read_frame_at(client, time, picture) && picture.width == width;
      };
    };
    const bench::busy_load load(loaded);  // the movie is made before it starts
    const std::vector<alternated_figures> ways =
        alternated({in_process, through_process, through_fork}, sequential, rounds);
    if (ways.empty()) {
      std::fprintf(stderr, "movie_reader: a frame of the %s movie failed\n", c.name);
      return 1;
    }
    print_row(c.name, ways[1], ways[0]);
    print_row((std::string(c.name) + ", forked").c_str(), ways[2], ways[0]);
    row.in_process_cpu_ms = decoded > 0 ? decode_cpu_ms / static_cast<double>(decoded) : 0;
    watched.emplace_back(c.name, row);
    if (&c == &cases[0]) {
      const std::vector<alternated_figures> random_ways =
          alternated({in_process, through_process}, random, rounds);
      if (random_ways.empty()) {
        std::fprintf(stderr, "movie_reader: a frame failed\n");
        return 1;
      }
      print_row("  random access, 40 frames", random_ways[1], random_ways[0]);
    }
  }

  std::printf(
      "\nThe watch of the readers: the most processor time between two finished pictures (ms, "
      "and ns a pixel),\nthe most to start and tell the facts (ms), beside the in-process "
      "decoder's mean a frame (ms); load average %s\n",
      bench::load_average().c_str());
  std::printf("  %-26s %9s %9s %9s   %9s\n", "movie", "picture", "ns/pixel", "start", "in-proc");
  double worst_ns = 0;
  std::uint64_t worst_start = 0;
  for (const auto& [name, row] : watched) {
    print_watch_row(name, row);
    if (row.pixels > 0)
      worst_ns = std::max(worst_ns, static_cast<double>(row.seen.most_frame_cpu_ms) * 1e6 /
                                        static_cast<double>(row.pixels));
    worst_start = std::max(worst_start, row.seen.most_start_cpu_ms);
  }

  // A far seek: one key frame in 600, the last frames asked of a reader that has just
  // started, so that it decodes some 590 pictures for one reply.
  if (only.empty() || std::string("far seek").find(only) != std::string::npos) {
    const movie_case far{"3840x2160 H.264, key 600",
                         3840,
                         2160,
                         24,
                         {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g",
                          "600", "-keyint_min", "600", "-sc_threshold", "0", "-bf", "2"}};
    const std::string movie = make_movie(far, "bench_far_seek.mov");
    if (movie.empty()) {
      std::fprintf(stderr, "movie_reader: the ffmpeg program could not make the far-seek movie\n");
      return 1;
    }
    const bench::busy_load load(loaded);
    watch_row row;
    row.pixels = std::int64_t{far.width} * far.height;
    double slowest = 0;
    for (int run = 0; run < runs; ++run) {
      std::int32_t error = 0;
      const std::shared_ptr<qt_context> client =
          qt_context::open_program(VKR_MOVHOST, movie, error);
      if (!client) {
        std::fprintf(stderr, "movie_reader: the client does not open the far-seek movie\n");
        return 1;
      }
      img::image picture;
      const auto start = clock_type::now();
      if (!qt_context::read_frame_at(
              client, time_of(590 - run, client->time_scale(), client->frame_rate()), picture) ||
          picture.width != far.width) {
        std::fprintf(stderr, "movie_reader: the far seek failed: the reader was taken for stuck\n");
        return 1;
      }
      slowest = std::max(slowest, seconds_since(start));
      const qt_context::watch_figures seen = client->figures();
      row.seen.most_frame_cpu_ms = std::max(row.seen.most_frame_cpu_ms, seen.most_frame_cpu_ms);
      row.seen.most_start_cpu_ms = std::max(row.seen.most_start_cpu_ms, seen.most_start_cpu_ms);
    }
    print_watch_row("far seek, 590 pictures", row);
    std::printf("  the far seek's slowest reply: %.1f s, never taken for a spin\n", slowest);
    worst_ns = std::max(worst_ns, static_cast<double>(row.seen.most_frame_cpu_ms) * 1e6 /
                                      static_cast<double>(row.pixels));
    worst_start = std::max(worst_start, row.seen.most_start_cpu_ms);
  }
  std::printf(
      "  worst: %.1f ns a pixel between pictures (the client allows %.0f), %llu ms to start "
      "(allowed %llu)\n",
      worst_ns, qt_context::frame_cpu_ns_per_pixel, static_cast<unsigned long long>(worst_start),
      static_cast<unsigned long long>(qt_context::start_cpu_ms));

  if (!first_frame_rows({cases[0], cases[3], cases[4]}, only, loaded)) {
    std::fprintf(stderr, "movie_reader: a first frame failed\n");
    return 1;
  }
  return 0;
}
