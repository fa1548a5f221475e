// The parallel-loop wait policy: the program started again with passive waiting in force, and
// a policy named by the environment left alone.
#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs this test program alone on the child test below, with the given environment settings,
// and returns what it prints (libgomp describes its settings as it loads).
std::string run_child(const std::string& environment) {
  std::array<char, 4096> self{};
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return {};
  const std::string command =
      "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT OMP_DISPLAY_ENV=verbose "
      "VKR_PARALLEL_CHILD=1 " +
      environment + " '" + std::string(self.data(), n) +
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

// The settings libgomp printed last: those of the program that ran the test.
std::string last_settings(const std::string& out) {
  const auto at = out.rfind("OPENMP DISPLAY ENVIRONMENT BEGIN");
  return at == std::string::npos ? std::string() : out.substr(at);
}

TEST(ParallelWaitPolicy, Child) {
  if (!std::getenv("VKR_PARALLEL_CHILD")) GTEST_SKIP() << "run by the tests below";
  vkr::platform::set_parallel_wait_policy();
  int sum = 0;
#pragma omp parallel reduction(+ : sum)
  sum += 1;
  std::printf("child ran %d workers, policy %s\n", sum,
              std::getenv("OMP_WAIT_POLICY") ? std::getenv("OMP_WAIT_POLICY") : "none");
}

TEST(ParallelWaitPolicy, StartsTheProgramAgainWithPassiveWaiting) {
  const std::string out = run_child("");
  const std::string settings = last_settings(out);
  EXPECT_NE(settings.find("GOMP_SPINCOUNT = '0'"), std::string::npos) << out;
  EXPECT_NE(settings.find("child ran"), std::string::npos) << out;
  EXPECT_NE(settings.find("policy passive"), std::string::npos) << out;
  EXPECT_NE(settings.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(ParallelWaitPolicy, LeavesAPolicyOfTheEnvironment) {
  const std::string out = run_child("GOMP_SPINCOUNT=1234");
  // Started once: libgomp described its settings once, with the spin count given.
  EXPECT_EQ(out.find("OPENMP DISPLAY ENVIRONMENT BEGIN"),
            out.rfind("OPENMP DISPLAY ENVIRONMENT BEGIN"))
      << out;
  EXPECT_NE(last_settings(out).find("GOMP_SPINCOUNT = '1234'"), std::string::npos) << out;
  EXPECT_NE(out.find("policy none"), std::string::npos) << out;
}

}  // namespace
