// The parallel-loop wait: idle workers that sleep soon in every environment, the environment
// untouched, a policy named by it left alone; and the bounded team of the per-frame loops.
#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

namespace {

// Runs this test program alone on the child test below, with only the given environment
// settings, and returns what it prints.
std::string run_child(const std::string& environment) {
  std::array<char, 4096> self{};
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return {};
  const std::string command = "env -i VKR_PARALLEL_CHILD=1 " + environment + " '" +
                              std::string(self.data(), n) +
                              "' --gtest_filter=ParallelWaitPolicy.Child 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, got);
  pclose(pipe);
  return out;
}

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Sets the policy (unless VKR_PARALLEL_NO_POLICY says not to), then runs short loops on the
// frame team with pauses between them, as frames do, and prints the team, the policy, the
// policy's entries in the environment and the CPU time that the idle workers took. With
// VKR_PARALLEL_SET_LATER it names a policy after the call, as a command line may.
TEST(ParallelWaitPolicy, Child) {
  if (!std::getenv("VKR_PARALLEL_CHILD")) GTEST_SKIP() << "run by the tests below";
  if (!std::getenv("VKR_PARALLEL_NO_POLICY")) vkr::platform::set_parallel_wait_policy();
  if (std::getenv("VKR_PARALLEL_SET_LATER")) setenv("OMP_WAIT_POLICY", "active", 1);
  int team = 0;
  constexpr int loops = 20;
  const double before = process_cpu_ms();
  for (int i = 0; i < loops; ++i) {
    int sum = 0;
#pragma omp parallel for schedule(dynamic, 1) num_threads(vkr::platform::frame_threads()) \
    reduction(+ : sum)
    for (int j = 0; j < 64; ++j) sum += omp_get_num_threads() * (j == 0);
    team = sum;
    usleep(10000);
  }
  const double idle_ms = (process_cpu_ms() - before) / loops;
  std::size_t policies = 0;
  for (char** e = environ; *e; ++e) policies += std::strncmp(*e, "OMP_WAIT_POLICY=", 16) == 0;
  const char* shell_level = std::getenv("SHLVL");
  std::printf("child team %d, policy '%s' (%zu), SHLVL '%s', idle %.3f ms a loop\n", team,
              vkr::platform::parallel_wait_policy(), policies, shell_level ? shell_level : "",
              idle_ms);
}

double idle_ms_of(const std::string& out) {
  const std::size_t at = out.find("idle ");
  return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 5);
}

// The same policy whatever the environment holds, the environment as it was, and a policy
// or a thread count that the environment names left alone and reported as libgomp took it.
TEST(ParallelWaitPolicy, SameInEveryEnvironmentWithoutWritingIt) {
  const std::string all = std::to_string(omp_get_num_procs());
  const struct {
    const char* environment;
    std::string seen;
  } cases[] = {
      {"", "team " + all + ", policy 'brief: more threads than processors' (0), SHLVL ''"},
      {"PWD=/tmp SHLVL=3 LS_COLORS=x",
       "team " + all + ", policy 'brief: more threads than processors' (0), SHLVL '3'"},
      {"SHLVL=2 OMP_WAIT_POLICY=active", "policy 'OMP_WAIT_POLICY=active' (1), SHLVL '2'"},
      {"GOMP_SPINCOUNT=1234", "policy 'GOMP_SPINCOUNT=1234' (0)"},
      {"OMP_WAIT_POLICY=passive GOMP_SPINCOUNT=' 10 k'",
       "policy 'OMP_WAIT_POLICY=passive, GOMP_SPINCOUNT= 10 k' (1)"},
      // Values libgomp refuses leave its default, without the brief wait.
      {"OMP_WAIT_POLICY=sometimes",
       "policy 'libgomp's default (libgomp refused OMP_WAIT_POLICY='sometimes')' (1)"},
      {"OMP_WAIT_POLICY=ACTIVE GOMP_SPINCOUNT=10x",
       "policy 'OMP_WAIT_POLICY=ACTIVE (libgomp refused GOMP_SPINCOUNT='10x')' (1)"},
      // A policy named once the program runs is not the one libgomp read.
      {"VKR_PARALLEL_SET_LATER=1",
       "team " + all + ", policy 'brief: more threads than processors' (1)"},
      // A smaller team of the caller's own keeps the brief wait; a thread limit below the
      // standing team leaves libgomp's default, and the policy says so.
      {"OMP_NUM_THREADS=2", "team 2, policy 'brief: more threads than processors' (0)"},
      {"OMP_THREAD_LIMIT=1", "team 1, policy '' (0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    const std::string out = run_child(c.environment);
    EXPECT_NE(out.find(c.seen), std::string::npos) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  }
}

// A wait policy that the environment names is the one in force: workers that it tells to spin
// spin through the pauses between loops as they do without the call, where the brief wait of
// the same run sleeps.
TEST(ParallelWaitPolicy, NamedPolicyIsTheOneInForce) {
  if (omp_get_num_procs() < 2) GTEST_SKIP() << "no workers on one processor";
  const double brief = idle_ms_of(run_child(""));
  ASSERT_GE(brief, 0);
  for (const char* named : {"OMP_WAIT_POLICY=active", "GOMP_SPINCOUNT=INFINITE"}) {
    SCOPED_TRACE(named);
    const double ours = idle_ms_of(run_child(named));
    const double alone = idle_ms_of(run_child(std::string(named) + " VKR_PARALLEL_NO_POLICY=1"));
    ASSERT_GE(ours, 0);
    ASSERT_GE(alone, 0);
    EXPECT_GT(ours, 4 * brief) << "CPU ms a loop: " << ours << " against " << brief
                               << " for the brief wait";
    EXPECT_GT(ours * 4, alone) << "CPU ms a loop: " << ours << " against " << alone
                               << " for libgomp alone";
  }
}

// Idle workers of the frame team sleep soon after a loop instead of spinning through the
// pause that follows, under env -i as anywhere: against the same loops without the call, in
// the same run.
TEST(ParallelWaitPolicy, IdleWorkersDoNotSpinBetweenFrames) {
  if (omp_get_num_procs() < 2) GTEST_SKIP() << "no workers on one processor";
  const double spinning = idle_ms_of(run_child("VKR_PARALLEL_NO_POLICY=1"));
  const double ours = idle_ms_of(run_child(""));
  ASSERT_GE(spinning, 0);
  ASSERT_GE(ours, 0);
  EXPECT_LT(ours * 4, spinning) << "CPU ms a loop: " << ours << " against " << spinning
                                << " for libgomp's default";
}

TEST(FrameThreads, BoundedByTheSettingTheProcessorsAndTheCallersCount) {
  const int processors = omp_get_num_procs();
  // OMP_NUM_THREADS bounds the caller's own count (the race-checking pass runs with one).
  const int all = std::min(processors, omp_get_max_threads());
  EXPECT_EQ(vkr::platform::frame_threads(), all);
  vkr::platform::set_frame_threads(1);
  EXPECT_EQ(vkr::platform::frame_threads(), 1);
  vkr::platform::set_frame_threads(processors + 5);
  EXPECT_EQ(vkr::platform::frame_threads(), all);
  vkr::platform::set_frame_threads(0);
  EXPECT_EQ(vkr::platform::frame_threads(), all);
  // A preload worker runs its loops on its own share of the processors.
  const int saved = omp_get_max_threads();
  omp_set_num_threads(2);
  EXPECT_EQ(vkr::platform::frame_threads(), std::min(2, processors));
  omp_set_num_threads(saved);
}

TEST(FrameThreads, ChunksOfAboutSixtyFourKibiPixels) {
  EXPECT_EQ(vkr::platform::frame_chunk_rows(1920), 34);
  EXPECT_EQ(vkr::platform::frame_chunk_rows(3840), 17);
  EXPECT_EQ(vkr::platform::frame_chunk_rows(100000), 1);
  EXPECT_EQ(vkr::platform::frame_chunk_rows(0), 1);
}

}  // namespace
