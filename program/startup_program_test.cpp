// The program's start: one start, with the environment it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program_test_kit.h"

namespace {

using namespace vkr::testing::program;

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The parallel loops' brief wait comes from the size of the program's team, not from its
// environment: the runtime reads what it was given (its spin count default), once.
TEST(startup_program, starts_once_with_the_environment_it_was_given) {
  program_home home;
  // As a shell starts it, with no policy named: libgomp describes its settings as it loads.
  std::vector<std::string> env;
  for (const std::string& v : home.environment(""))
    if (v.rfind("OMP_", 0) != 0 && v.rfind("GOMP_", 0) != 0 && v.rfind("SHLVL=", 0) != 0)
      env.push_back(v);
  env.push_back("SHLVL=1");
  env.push_back("OMP_DISPLAY_ENV=verbose");
  const started s = start_program_in(home, {"--exit"}, env, "start");
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 30000), 0);
  const std::string out = s.text();
  EXPECT_EQ(count_of(out, "OPENMP DISPLAY ENVIRONMENT BEGIN"), 1u) << out;
  EXPECT_NE(out.find("GOMP_SPINCOUNT = '300000'"), std::string::npos) << out;
}

}  // namespace
