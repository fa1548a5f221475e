// The parallel-loop wait policy: passive waiting in force from the program's one start, a
// policy named by the environment left alone; and the bounded team of the per-frame loops.
#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

// Runs this test program alone on the child test below, with the given environment settings,
// and returns what it prints (libgomp describes its settings as it loads).
std::string run_child(const std::string& environment) {
  std::array<char, 4096> self{};
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return {};
  // Only the given variables: which of them the program finds decides the case.
  const std::string command = "env -i OMP_DISPLAY_ENV=verbose VKR_PARALLEL_CHILD=1 " + environment +
                              " '" + std::string(self.data(), n) +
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

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ParallelWaitPolicy, Child) {
  if (!std::getenv("VKR_PARALLEL_CHILD")) GTEST_SKIP() << "run by the tests below";
  vkr::platform::set_parallel_wait_policy();
  int sum = 0;
#pragma omp parallel reduction(+ : sum)
  sum += 1;
  const char* shell_level = std::getenv("SHLVL");
  const char* other = std::getenv("KEEP");
  std::size_t policies = 0;
  for (char** e = environ; *e; ++e) policies += std::strncmp(*e, "OMP_WAIT_POLICY=", 16) == 0;
  std::printf("child ran %d workers, policy '%s' (%zu), SHLVL '%s', KEEP '%s'\n", sum,
              vkr::platform::parallel_wait_policy(), policies, shell_level ? shell_level : "",
              other ? other : "");
}

// What the environment named, and the spin count libgomp then runs with; the variable whose
// entry held the policy while the libraries started is back, and nothing else came or went.
// The program is started once in every case: libgomp described its settings once.
TEST(ParallelWaitPolicy, InForceFromTheOneStartUnlessTheEnvironmentNamesOne) {
  const struct {
    const char* environment;
    const char* spin_count;
    const char* seen;
  } cases[] = {
      {"KEEP=1 SHLVL=3", "GOMP_SPINCOUNT = '0'", "policy 'passive' (1), SHLVL '3', KEEP '1'"},
      {"PWD=/tmp SHLVL=2 KEEP=2", "GOMP_SPINCOUNT = '0'",
       "policy 'passive' (1), SHLVL '2', KEEP '2'"},
      {"SHLVL=3 GOMP_SPINCOUNT=1234 KEEP=3", "GOMP_SPINCOUNT = '1234'",
       "policy '' (0), SHLVL '3', KEEP '3'"},
      {"SHLVL=3 OMP_WAIT_POLICY=active KEEP=4", "OMP_WAIT_POLICY = 'ACTIVE'",
       "policy 'active' (1), SHLVL '3', KEEP '4'"},
      // No entry to hold the policy: the runtime's default, and the environment as it was.
      {"KEEP=5", "GOMP_SPINCOUNT = '300000'", "policy '' (0), SHLVL '', KEEP '5'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    const std::string out = run_child(c.environment);
    EXPECT_EQ(count_of(out, "OPENMP DISPLAY ENVIRONMENT BEGIN"), 1u) << out;
    EXPECT_NE(out.find(c.spin_count), std::string::npos) << out;
    EXPECT_NE(out.find("child ran"), std::string::npos) << out;
    EXPECT_NE(out.find(c.seen), std::string::npos) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  }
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
