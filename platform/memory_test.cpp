// Memory load: the meminfo and cgroup arithmetic, the cgroup folder search, and the
// whole measurement over a fake tree of kernel files.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

using namespace vkr::platform;
namespace fs = std::filesystem;

// The mapping of /proc/self/smaps that holds an address: its range and its VmFlags words;
// a range of 0, 0 when no mapping holds it.
struct mapping {
  std::uintptr_t start = 0, end = 0;
  std::string flags;
};

mapping mapping_of(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  mapping found;
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream words(line);
    // A range line starts with "start-end" in hex; field lines start with a name and ':'.
    if (line.find(':') > line.find(' ') && (words >> std::hex >> start >> dash >> end) &&
        dash == '-') {
      inside = start <= at && at < end;
      if (inside) found.start = start, found.end = end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      found.flags = line.substr(8) + " ";
    }
  }
  return found;
}

TEST(memory, machine_load_from_meminfo) {
  const struct {
    const char* text;
    std::int32_t load;
  } cases[] = {
      {"MemTotal:       1000 kB\nMemFree:  10 kB\nMemAvailable:    100 kB\n", 90},
      {"MemTotal: 1000 kB\nMemAvailable: 95 kB\n", 91},  // a partly used per cent counts
      {"MemTotal: 1000 kB\nMemAvailable: 1000 kB\n", 0},
      {"MemTotal: 1000 kB\nMemAvailable: 0 kB\n", 100},
      {"MemTotal: 1000 kB\nMemAvailable: 5000 kB\n", 0},
      {"MemTotal: 1000 kB\nMemFree: 300 kB\n", 70},  // old kernels: MemFree
      {"SwapTotal: 1000 kB\nMemTotal: 400 kB\nMemAvailable: 100 kB\n", 75},
      {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", -1},
      {"MemTotal: kB\nMemAvailable: 1 kB\n", -1},
      {"XMemTotal: 1000 kB\nMemAvailable: 1 kB\n", -1},  // names start a line
      {"", -1},
      {"MemTotal: 99999999999999999999999 kB\nMemAvailable: 1 kB\n", -1},
      {"MemTotal: 18446744073709551615 kB\nMemAvailable: 184467440737095516 kB\n", 99},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::machine_load_percent(c.text), c.load) << c.text;
}

TEST(memory, cgroup_load_counts_the_working_set) {
  const struct {
    const char* current;
    const char* max;
    const char* stat;
    std::int32_t load;
  } cases[] = {
      {"500\n", "1000\n", "", 50},
      {"500\n", "1000\n", "anon 1\ninactive_file 300\nactive_file 100\n", 20},
      {"500\n", "1000\n", "inactive_file 900\n", 0},
      {"1500\n", "1000\n", "", 100},  // briefly above the limit
      {"500\n", "max\n", "", -1},
      {"x\n", "1000\n", "", -1},
      {"500\n", "0\n", "", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::cgroup_load_percent(c.current, c.max, c.stat), c.load)
        << c.current << c.max << c.stat;
}

TEST(memory, cgroup_folders_from_mountinfo) {
  const std::string v1 =
      "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
  const std::string unified =
      "41 31 0:38 / /sys/fs/cgroup rw,relatime shared:9 - cgroup2 cgroup2 rw\n";
  const std::string escaped = "41 31 0:38 / /mnt/c\\040g rw - cgroup2 cgroup2 rw\n";
  const std::string subtree = "41 31 0:38 /user.slice /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
  using folders = std::vector<std::string>;
  EXPECT_EQ(detail::cgroup_folders(v1 + unified, "4:memory:/x\n0::/a/b.scope\n"),
            (folders{"/sys/fs/cgroup/a/b.scope", "/sys/fs/cgroup/a", "/sys/fs/cgroup"}));
  EXPECT_EQ(detail::cgroup_folders(unified, "0::/\n"), folders{"/sys/fs/cgroup"});
  EXPECT_EQ(detail::cgroup_folders(escaped, "0::/a\n"), (folders{"/mnt/c g/a", "/mnt/c g"}));
  EXPECT_EQ(detail::cgroup_folders(subtree, "0::/user.slice/u1\n"),
            (folders{"/sys/fs/cgroup/u1", "/sys/fs/cgroup"}));
  EXPECT_TRUE(detail::cgroup_folders(subtree, "0::/system.slice\n").empty());
  EXPECT_TRUE(detail::cgroup_folders(subtree, "0::/user.slicer\n").empty());
  EXPECT_TRUE(detail::cgroup_folders(v1, "0::/a\n").empty());
  EXPECT_TRUE(detail::cgroup_folders(unified, "4:memory:/x\n").empty());
  EXPECT_TRUE(detail::cgroup_folders("", "").empty());
  EXPECT_TRUE(detail::cgroup_folders("- cgroup2\n", "0::/\n").empty());
}

// Blocks start on a huge page and are zero; the kernel is asked for huge pages where it
// has them ("hg" among the mapping's flags), and the whole block goes back when unmapped.
TEST(memory, large_blocks_ask_for_huge_pages) {
  const bool kernel_has_them = fs::exists("/sys/kernel/mm/transparent_hugepage/enabled");
  for (const std::size_t bytes :
       {std::size_t(1), std::size_t(4096), huge_page_bytes, 3 * huge_page_bytes + 100}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<std::uint8_t*>(map_large_block(bytes));
    ASSERT_NE(block, nullptr);
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    EXPECT_EQ(at % huge_page_bytes, 0u);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[bytes - 1], 0);
    std::memset(block, 0xab, bytes);
    const mapping m = mapping_of(block);
    EXPECT_LE(m.start, at);
    EXPECT_GE(m.end, at + bytes);
    if (kernel_has_them) {
      EXPECT_NE(m.flags.find(" hg "), std::string::npos) << m.flags;
    }
    unmap_large_block(block, bytes);
    EXPECT_EQ(mapping_of(block).end, 0u);
  }
  // Without the request the block has ordinary pages.
  auto* plain = static_cast<std::uint8_t*>(map_large_block(huge_page_bytes, false));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(mapping_of(plain).flags.find(" hg "), std::string::npos);
  unmap_large_block(plain, huge_page_bytes);
  // More than any machine has: refused, not a crash.
  EXPECT_EQ(map_large_block(SIZE_MAX / 2), nullptr);
  EXPECT_EQ(map_large_block(SIZE_MAX), nullptr);
}

// The kernel's answer: the machine's mode, then the process's own switch, which leaves a
// request for huge pages succeeding and ignored.
TEST(memory, huge_pages_granted_by_the_mode_and_the_process) {
  const struct {
    const char* enabled;
    bool grants;
  } modes[] = {
      {"[always] madvise never\n", true},
      {"always [madvise] never\n", true},
      {"always madvise [never]\n", false},
      {"", false},
      {"garbage", false},
  };
  for (const auto& m : modes) EXPECT_EQ(detail::thp_mode_grants(m.enabled), m.grants) << m.enabled;

  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string text((std::istreambuf_iterator<char>(mode)), std::istreambuf_iterator<char>());
  EXPECT_EQ(huge_pages_granted(), detail::thp_mode_grants(text));
  ASSERT_TRUE(set_process_huge_pages(false));
  EXPECT_EQ(::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 1);
  EXPECT_FALSE(huge_pages_granted());
  ASSERT_TRUE(set_process_huge_pages(true));
  EXPECT_EQ(huge_pages_granted(), detail::thp_mode_grants(text));
}

TEST(memory, first_touch_is_measured_for_both_kinds_of_pages) {
  const first_touch_seconds t = measure_first_touch(2 * huge_page_bytes, 2);
  EXPECT_GT(t.ordinary, 0);
  EXPECT_GT(t.huge, 0);
  EXPECT_LT(t.ordinary, 10);
  EXPECT_LT(t.huge, 10);
}

TEST(memory, populated_pages_are_in_place_before_their_first_write) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t pages = 64;
  void* mapped = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto resident = [&] {
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(::mincore(mapped, pages * page, in.data()), 0);
    std::size_t n = 0;
    for (const unsigned char c : in) n += c & 1;
    return n;
  };
  ASSERT_EQ(resident(), 0u);
  // A range that starts and ends inside a page: the pages wholly within it come in.
  auto* bytes = static_cast<std::uint8_t*>(mapped);
  populate_pages(bytes + page / 2, 40 * page);
  EXPECT_EQ(resident(), 39u);
  populate_pages(bytes, pages * page);
  EXPECT_EQ(resident(), pages);
  populate_pages(nullptr, page);
  populate_pages(bytes, 0);
  ::munmap(mapped, pages * page);
}

TEST(memory, load_is_the_largest_share) {
  const fs::path root = fs::temp_directory_path() / ("vkr_memory_" + std::to_string(::getpid()));
  fs::create_directories(root / "leaf");
  const auto put = [](const fs::path& path, const char* text) { std::ofstream(path) << text; };
  put(root / "meminfo", "MemTotal: 1000 kB\nMemAvailable: 400 kB\n");
  const std::string meminfo = (root / "meminfo").string();
  const std::vector<std::string> folders{(root / "leaf").string(), root.string()};

  // No limit files: the machine's share.
  EXPECT_EQ(detail::memory_load_percent(meminfo.c_str(), folders), 60);
  put(root / "leaf" / "memory.max", "max\n");
  put(root / "leaf" / "memory.current", "900\n");
  EXPECT_EQ(detail::memory_load_percent(meminfo.c_str(), folders), 60);
  // A limit on the parent level counts too.
  put(root / "memory.max", "1000\n");
  put(root / "memory.current", "800\n");
  put(root / "memory.stat", "inactive_file 100\n");
  EXPECT_EQ(detail::memory_load_percent(meminfo.c_str(), folders), 70);
  put(root / "leaf" / "memory.max", "950\n");
  EXPECT_EQ(detail::memory_load_percent(meminfo.c_str(), folders), 95);
  // Nothing readable: 0.
  EXPECT_EQ(detail::memory_load_percent((root / "none").c_str(), {}), 0);
  fs::remove_all(root);

  const std::int32_t load = memory_load_percent();
  EXPECT_GE(load, 1);
  EXPECT_LE(load, 100);
}

}  // namespace
