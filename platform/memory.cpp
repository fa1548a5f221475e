// Memory load from /proc/meminfo and the cgroup v2 files, read with plain system calls
// into stack buffers: the frame cache asks on every touch of a cached frame.
#include "platform/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace vkr::platform {
namespace {

// The whole of a small kernel file, cut to the buffer; empty when it cannot be read.
std::string_view read_small_file(const char* path, char* buffer, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t used = 0;
  while (used < size) {
    const ssize_t n = ::read(fd, buffer + used, size - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {buffer, used};
}

// The whole of a kernel file of any length (mountinfo grows with the mounts).
std::string read_whole_file(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

namespace detail {
namespace {

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The number after "name" at the start of a line ("MemTotal:", "inactive_file ").
std::optional<std::uint64_t> field(std::string_view text, std::string_view name) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.substr(0, name.size()) == name) return parse_number(line.substr(name.size()));
    at = end + 1;
  }
  return std::nullopt;
}

// 100 - free x 100 / total, the form that counts a partly used per cent as used.
std::int32_t used_percent(std::uint64_t total, std::uint64_t free) {
  if (free >= total) return 0;
  // Totals are below 2^64 / 100 on any machine; the division keeps huge ones safe.
  const std::uint64_t share = total > UINT64_MAX / 100 ? free / (total / 100) : free * 100 / total;
  return static_cast<std::int32_t>(100 - std::min<std::uint64_t>(share, 100));
}

// Undoes the octal escapes (\040 for a space) of a mountinfo path.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < line.size();) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace

bool thp_mode_grants(std::string_view enabled) {
  return enabled.find("[always]") != std::string_view::npos ||
         enabled.find("[madvise]") != std::string_view::npos;
}

std::int32_t machine_load_percent(std::string_view meminfo) {
  const auto total = field(meminfo, "MemTotal:");
  auto available = field(meminfo, "MemAvailable:");
  if (!available) available = field(meminfo, "MemFree:");
  if (!total || *total == 0 || !available) return -1;
  return used_percent(*total, *available);
}

std::int32_t cgroup_load_percent(std::string_view current, std::string_view max,
                                 std::string_view stat) {
  const auto limit = parse_number(max);  // "max" is no number: no limit
  const auto used = parse_number(current);
  if (!limit || !used || *limit == 0) return -1;
  const std::uint64_t reclaimable = field(stat, "inactive_file ").value_or(0);
  const std::uint64_t working = *used > reclaimable ? *used - reclaimable : 0;
  return used_percent(*limit, working < *limit ? *limit - working : 0);
}

std::vector<std::string> cgroup_folders(std::string_view mountinfo, std::string_view self_cgroup) {
  // The unified hierarchy's entry is "0::/path".
  std::string_view own;
  bool found = false;
  for (std::size_t at = 0; at < self_cgroup.size() && !found;) {
    const std::size_t end = std::min(self_cgroup.find('\n', at), self_cgroup.size());
    const std::string_view line = self_cgroup.substr(at, end - at);
    if (line.substr(0, 3) == "0::") {
      own = line.substr(3);
      found = true;
    }
    at = end + 1;
  }
  if (!found || own.empty() || own[0] != '/') return {};

  // mountinfo: id parent dev root mount-point options [optional...] - type source ...
  for (std::size_t at = 0; at < mountinfo.size();) {
    const std::size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
    const std::vector<std::string_view> w = words(mountinfo.substr(at, end - at));
    at = end + 1;
    const auto dash = std::find(w.begin(), w.end(), std::string_view("-"));
    if (w.size() < 5 || dash == w.end() || dash + 1 == w.end() || dash[1] != "cgroup2") continue;
    const std::string root = unescape(w[3]);
    const std::string mount = unescape(w[4]);
    // The mount shows the subtree below root; the process must lie inside it.
    std::string_view below = own;
    if (root != "/") {
      if (below.substr(0, root.size()) != root ||
          (below.size() > root.size() && below[root.size()] != '/'))
        continue;
      below.remove_prefix(root.size());
    }
    std::vector<std::string> folders;
    std::string relative(below);
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    for (;;) {
      folders.push_back(mount + relative);
      if (relative.empty()) break;
      relative.erase(relative.rfind('/'));
    }
    return folders;
  }
  return {};
}

std::int32_t memory_load_percent(const char* meminfo_path,
                                 const std::vector<std::string>& folders) {
  char buffer[8192];
  std::int32_t load = machine_load_percent(read_small_file(meminfo_path, buffer, sizeof buffer));
  char max_text[64], current_text[64], path[4096];
  // The file's path in the stack buffer; false when it would not fit.
  const auto file = [&path](const std::string& folder, const char* name) {
    const std::size_t length = std::strlen(name);
    if (folder.size() + length + 1 > sizeof path) return false;
    std::memcpy(path, folder.data(), folder.size());
    std::memcpy(path + folder.size(), name, length + 1);
    return true;
  };
  for (const std::string& folder : folders) {
    if (!file(folder, "/memory.max")) continue;
    const std::string_view max = read_small_file(path, max_text, sizeof max_text);
    if (!parse_number(max) || !file(folder, "/memory.current")) continue;
    const std::string_view current = read_small_file(path, current_text, sizeof current_text);
    const std::string_view stat =
        file(folder, "/memory.stat") ? read_small_file(path, buffer, sizeof buffer) : "";
    load = std::max(load, cgroup_load_percent(current, max, stat));
  }
  return std::max(load, 0);
}

}  // namespace detail

namespace {

// The levels of this process's cgroup that can hold a limit (those with a memory.max
// file), found once: a process does not move between cgroups while it plays.
const std::vector<std::string>& limit_folders() {
  static const std::vector<std::string> folders = [] {
    const std::vector<std::string> all = detail::cgroup_folders(
        read_whole_file("/proc/self/mountinfo"), read_whole_file("/proc/self/cgroup"));
    std::vector<std::string> with_limit;
    for (const std::string& folder : all)
      if (::access((folder + "/memory.max").c_str(), R_OK) == 0) with_limit.push_back(folder);
    return with_limit;
  }();
  return folders;
}

}  // namespace

std::int32_t memory_load_percent() {
  return detail::memory_load_percent("/proc/meminfo", limit_folders());
}

void release_free_memory() { ::malloc_trim(0); }

namespace {

std::size_t system_page() {
  static const std::size_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : std::size_t(4096);
  }();
  return page;
}

// bytes rounded up to whole pages of the system; 0 when that overflows.
std::size_t whole_pages(std::size_t bytes) {
  const std::size_t page = system_page();
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX - (page - 1)) return 0;
  return (bytes + page - 1) & ~(page - 1);
}

}  // namespace

namespace {

// Set when the kernel refused a request for huge pages.
std::atomic<bool> huge_pages_refused{false};

bool thp_mode_grants_them() {
  // The mode is the machine's, set by its administrator; a process reads it once.
  static const bool grants = [] {
    char buffer[256];
    return detail::thp_mode_grants(
        read_small_file("/sys/kernel/mm/transparent_hugepage/enabled", buffer, sizeof buffer));
  }();
  return grants;
}

}  // namespace

bool huge_pages_granted() noexcept {
  return thp_mode_grants_them() && ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 0 &&
         !huge_pages_refused.load(std::memory_order_relaxed);
}

bool set_process_huge_pages(bool allowed) noexcept {
  return ::prctl(PR_SET_THP_DISABLE, allowed ? 0 : 1, 0, 0, 0) == 0;
}

void* map_large_block(std::size_t bytes, bool huge_pages) noexcept {
  const std::size_t length = whole_pages(bytes);
  // A huge page covers an aligned 2 MiB of a mapping: map a huge page more than asked
  // and give back the ends around the aligned block.
  const std::size_t slack = huge_page_bytes - system_page();
  if (length == 0 || length > SIZE_MAX - slack) return nullptr;
  void* mapped =
      ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* wide = static_cast<std::uint8_t*>(mapped);
  const auto at = reinterpret_cast<std::uintptr_t>(wide);
  auto* block = wide + (((at + huge_page_bytes - 1) & ~std::uintptr_t(huge_page_bytes - 1)) - at);
  const std::size_t head = static_cast<std::size_t>(block - wide);
  if (head) ::munmap(wide, head);
  if (slack > head) ::munmap(block + length, slack - head);
  // Refused by a kernel without transparent huge pages: ordinary pages serve, and the
  // refusal is remembered.
  if (huge_pages && ::madvise(block, length, MADV_HUGEPAGE) != 0)
    huge_pages_refused.store(true, std::memory_order_relaxed);
  return block;
}

void unmap_large_block(void* block, std::size_t bytes) noexcept {
  if (block) ::munmap(block, whole_pages(bytes));
}

void populate_pages(void* start, std::size_t bytes) noexcept {
  if (!start || bytes == 0) return;
  const std::uintptr_t page = system_page();
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  // The pages wholly inside; a page at either end is reached by the writes anyway.
  const std::uintptr_t first = (at + page - 1) & ~(page - 1);
  const std::uintptr_t end = (at + bytes) & ~(page - 1);
  if (end <= first) return;
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
  static std::atomic<bool> refused{false};
  if (!refused.load(std::memory_order_relaxed)) {
    if (::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0) return;
    // An older kernel does not know the advice; any other failure (no memory) is left to
    // the writes that come.
    if (errno != EINVAL) return;
    refused.store(true, std::memory_order_relaxed);
  }
  for (std::uintptr_t p = first; p < end; p += page) *reinterpret_cast<volatile char*>(p) = 0;
}

first_touch_seconds measure_first_touch(std::size_t bytes, int rounds) noexcept {
  rounds = std::clamp(rounds, 1, 8);
  // Every block stays mapped until the end, so that no fill finds memory that another
  // one freed: each measures pages new to the process.
  std::array<void*, 16> blocks{};
  int mapped = 0;
  // The seconds of one fill of a new block; negative when the system gives no block.
  const auto fill = [&](bool huge) {
    auto* block = static_cast<std::uint8_t*>(map_large_block(bytes, huge));
    if (!block) return -1.0;
    blocks[mapped++] = block;
    // In the "always" mode the ordinary block would get huge pages unasked.
    if (!huge) ::madvise(block, whole_pages(bytes), MADV_NOHUGEPAGE);
    const auto start = std::chrono::steady_clock::now();
    std::memset(block, 1, bytes);
    // The fill must happen although the block is only unmapped afterwards.
    asm volatile("" : : "r"(block) : "memory");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  first_touch_seconds least{1e30, 1e30};
  for (int r = 0; r < rounds; ++r) {
    // Alternating the order, so that neither kind always runs first.
    const bool huge_first = r % 2 != 0;
    const double a = fill(huge_first), b = fill(!huge_first);
    if (a < 0 || b < 0) break;
    least.huge = std::min(least.huge, huge_first ? a : b);
    least.ordinary = std::min(least.ordinary, huge_first ? b : a);
  }
  for (int i = 0; i < mapped; ++i) unmap_large_block(blocks[i], bytes);
  if (least.ordinary > 1e29) return {};
  return least;
}

}  // namespace vkr::platform
