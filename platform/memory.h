// Memory load of the machine and of the process's memory cgroup, standing in for the
// platform's memory-status call; the frame cache evicts and stops preloading by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vkr::platform {

// The memory load in per cent, 0..100, measured anew at every call: the larger of the
// machine's share in use (from MemTotal and MemAvailable of /proc/meminfo) and, for every
// cgroup v2 level of this process that sets memory.max, its working set (memory.current
// less the reclaimable inactive file pages) against memory.max. 0 when nothing can be read.
std::int32_t memory_load_percent();

// Asks the heap to hand its free memory back to the system (after the frame cache was
// emptied).
void release_free_memory();

// The size of the pages that the kernel backs large blocks with where it can.
inline constexpr std::size_t huge_page_bytes = std::size_t(2) << 20;

// Whether the kernel backs a block with huge pages when asked: transparent huge pages not
// set to "never" (/sys/kernel/mm/transparent_hugepage/enabled), not turned off for this
// process (PR_SET_THP_DISABLE, which leaves madvise succeeding and ignored), and no request
// for them refused since start. Asked anew at every call but for the mode, read once.
bool huge_pages_granted() noexcept;

// For benchmarks and tests: refuses this process huge pages (PR_SET_THP_DISABLE), as a
// container or a service manager may, or allows them again; false when the kernel refuses.
bool set_process_huge_pages(bool allowed) noexcept;

// A zero-filled block of its own for a large buffer, bytes rounded up to the system page,
// starting on a huge-page boundary; with huge_pages the kernel is asked to back it with huge
// pages, so that its first touch costs one fault for every 2 MiB instead of one for every
// 4 KiB. Where the kernel refuses, the block has ordinary pages. Null when the system refuses
// the mapping. The block goes back to the system at once when it is unmapped.
void* map_large_block(std::size_t bytes, bool huge_pages = true) noexcept;
// Gives back a block of map_large_block with the same byte count.
void unmap_large_block(void* block, std::size_t bytes) noexcept;

// Faults in the pages of a writable range ahead of its first write, in one call where the
// kernel can (MADV_POPULATE_WRITE), else by a write to each page: a fresh page otherwise
// costs a fault at the write that first reaches it, one after another in whatever writes
// the range, and ranges populated side by side share that cost out. The range's bytes are
// unspecified afterwards.
void populate_pages(void* start, std::size_t bytes) noexcept;

// What writing fresh memory costs: the least seconds, over rounds, for the first fill of
// bytes of new ordinary pages and of bytes of new huge pages (ordinary ones where the kernel
// gives none). On a virtual machine whose host takes freed memory back, a new huge page can
// cost more than its 512 small ones.
struct first_touch_seconds {
  double ordinary = 0, huge = 0;
};
first_touch_seconds measure_first_touch(std::size_t bytes, int rounds) noexcept;

namespace detail {

// Whether a text of /sys/kernel/mm/transparent_hugepage/enabled selects a mode that gives
// huge pages to a block that asks ("[always]" or "[madvise]").
bool thp_mode_grants(std::string_view enabled);

// 100 - MemAvailable x 100 / MemTotal of a /proc/meminfo text (MemFree where the kernel
// gives no MemAvailable); -1 when the text holds no usable total.
std::int32_t machine_load_percent(std::string_view meminfo);

// The same share for one cgroup: used = memory.current less inactive_file of memory.stat;
// -1 when memory.max is "max" or any text is not a number.
std::int32_t cgroup_load_percent(std::string_view current, std::string_view max,
                                 std::string_view stat);

// The folders of the process's cgroup v2 and of its ancestors up to the mount of the
// hierarchy, leaf first, from the texts of /proc/self/mountinfo and /proc/self/cgroup;
// empty without a cgroup v2 mount or entry.
std::vector<std::string> cgroup_folders(std::string_view mountinfo, std::string_view self_cgroup);

// memory_load_percent over the given meminfo file and cgroup folders.
std::int32_t memory_load_percent(const char* meminfo_path, const std::vector<std::string>& folders);

}  // namespace detail
}  // namespace vkr::platform
