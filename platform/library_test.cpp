#include "platform/library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace vkr::platform;

// Built beside the tests as libVkrSample.so.
const std::string sample = VKR_SAMPLE_LIBRARY;

// Sets an environment variable for one scope.
class scoped_env {
 public:
  scoped_env(std::string name, const std::string& value) : name_(std::move(name)) {
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~scoped_env() { unsetenv(name_.c_str()); }

 private:
  std::string name_;
};

TEST(library, names_on_this_platform) {
  const struct {
    const char* name;
    const char* file;
    const char* variable;
  } cases[] = {
      {"PhFile.dll", "libPhFile.so", "VKR_PHFILE_LIBRARY"},
      {"RTVLib2.DLL", "libRTVLib2.so", "VKR_RTVLIB2_LIBRARY"},
      {"newtek-rtme.Dll", "libnewtek-rtme.so", "VKR_NEWTEK_RTME_LIBRARY"},
      {"Plain", "libPlain.so", "VKR_PLAIN_LIBRARY"},
      {"dll", "libdll.so", "VKR_DLL_LIBRARY"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library::file_name(c.name), c.file) << c.name;
    EXPECT_EQ(library::environment_variable(c.name), c.variable) << c.name;
  }
}

TEST(library, binds_exported_functions_and_reports_missing_ones) {
  const library lib = library::open_file(sample);
  ASSERT_TRUE(lib.loaded()) << lib.error_text();
  EXPECT_EQ(lib.load_error(), 0);
  auto* answer = lib.entry<int()>("vkr_sample_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(lib.symbol("vkr_sample_missing"), nullptr);
}

TEST(library, an_absent_library_answers_the_not_found_code) {
  library lib = library::load("VkrNoSuchVendor.dll");
  EXPECT_FALSE(lib.loaded());
  EXPECT_EQ(lib.load_error(), static_cast<std::int32_t>(0x8007007E));
  EXPECT_FALSE(lib.error_text().empty());
  EXPECT_EQ(lib.symbol("vkr_sample_answer"), nullptr);

  // A moved-from library is none, and assigning a loaded one takes its handle.
  lib = library::open_file(sample);
  ASSERT_TRUE(lib.loaded());
  library other = std::move(lib);
  EXPECT_FALSE(lib.loaded());
  EXPECT_TRUE(other.loaded());
}

TEST(library, loads_by_platform_name_or_from_the_environment) {
  // The name goes to the system's search as libName.so: zlib's development link is
  // installed with the project's packages.
  const library z = library::load("z.dll");
  ASSERT_TRUE(z.loaded()) << z.error_text();
  EXPECT_NE(z.symbol("zlibVersion"), nullptr);
  EXPECT_NE(library::load("VkrElsewhere.dll").error_text().find("libVkrElsewhere.so"),
            std::string::npos);
  {
    // The variable overrides the name, with a path or with another file name.
    scoped_env env("VKR_VKRELSEWHERE_LIBRARY", sample);
    EXPECT_TRUE(library::load("VkrElsewhere.dll").loaded());
  }
  {
    scoped_env env("VKR_Z_LIBRARY", "/nonexistent/libz.so");
    EXPECT_FALSE(library::load("z.dll").loaded());
  }
  {
    scoped_env env("VKR_Z_LIBRARY", "");  // empty means unset
    EXPECT_TRUE(library::load("z.dll").loaded());
  }
  EXPECT_FALSE(library::load("VkrElsewhere.dll").loaded());
}

}  // namespace
