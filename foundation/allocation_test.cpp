// Allocation retry: a failing allocation calls the eviction hook after each of
// its attempts, then fails; the hook is not re-entered from inside itself.
#include "foundation/allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "platform/memory.h"

namespace lib {
namespace {

// More than any allocator can give: malloc refuses it at once, touching no memory.
volatile std::size_t absurd = SIZE_MAX / 2;

std::atomic<int> evictions{0};
void counting_hook() { evictions.fetch_add(1); }

int nested_failures = 0;
void allocating_hook() {
  ++evictions;
  if (!::operator new(absurd, std::nothrow)) ++nested_failures;
}

void throwing_hook() {
  ++evictions;
  throw std::bad_alloc();
}

class AllocationRetry : public ::testing::Test {
 protected:
  void SetUp() override { evictions = 0; }
  void TearDown() override { set_eviction_hook(nullptr); }
};

TEST_F(AllocationRetry, EveryFormEvictsBeforeFailing) {
  set_eviction_hook(counting_hook);
  EXPECT_EQ(get_eviction_hook(), &counting_hook);
  struct form {
    const char* name;
    bool (*fails)();  // true when the allocation reported its failure
  };
  const form forms[] = {
      {"new",
       [] {
         try {
           (void)::operator new(absurd);
         } catch (const std::bad_alloc&) {
           return true;
         }
         return false;
       }},
      {"new[]",
       [] {
         try {
           (void)::operator new[](absurd);
         } catch (const std::bad_alloc&) {
           return true;
         }
         return false;
       }},
      {"aligned new",
       [] {
         try {
           (void)::operator new (absurd, std::align_val_t{64});
         } catch (const std::bad_alloc&) {
           return true;
         }
         return false;
       }},
      {"nothrow new", [] { return ::operator new(absurd, std::nothrow) == nullptr; }},
      {"nothrow new[]", [] { return ::operator new[](absurd, std::nothrow) == nullptr; }},
      {"aligned nothrow new",
       [] { return ::operator new (absurd, std::align_val_t{64}, std::nothrow) == nullptr; }},
      {"vector",
       [] {
         try {
           std::vector<std::uint8_t> v(absurd);
         } catch (const std::bad_alloc&) {
           return true;
         }
         return false;
       }},
      {"plane block",
       [] {
         try {
           (void)allocate_plane(absurd);
         } catch (const std::bad_alloc&) {
           return true;
         }
         return false;
       }},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    evictions = 0;
    EXPECT_TRUE(f.fails());
    EXPECT_EQ(evictions, allocation_attempts);
  }
}

TEST_F(AllocationRetry, NoHookJustFails) {
  EXPECT_EQ(::operator new(absurd, std::nothrow), nullptr);
  EXPECT_THROW((void)::operator new(absurd), std::bad_alloc);
}

TEST_F(AllocationRetry, HookIsNotReentered) {
  set_eviction_hook(allocating_hook);
  nested_failures = 0;
  EXPECT_EQ(::operator new(absurd, std::nothrow), nullptr);
  EXPECT_EQ(evictions, allocation_attempts);
  EXPECT_EQ(nested_failures, allocation_attempts);
}

TEST_F(AllocationRetry, ThrowingHookDoesNotEscapeNothrow) {
  set_eviction_hook(throwing_hook);
  EXPECT_EQ(::operator new(absurd, std::nothrow), nullptr);
  EXPECT_EQ(evictions, allocation_attempts);
}

TEST_F(AllocationRetry, SuccessfulAllocationsAndAlignment) {
  set_eviction_hook(counting_hook);
  for (std::size_t align : {16u, 64u, 4096u}) {
    void* p = ::operator new (100, std::align_val_t{align});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
    ::operator delete (p, std::align_val_t{align});
  }
  struct alignas(128) wide {
    char c[3];
  };
  auto* w = new wide[5];
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 128, 0u);
  delete[] w;
  void* zero = ::operator new(0);
  void* zero2 = ::operator new(0);
  EXPECT_NE(zero, nullptr);
  EXPECT_NE(zero, zero2);
  ::operator delete(zero);
  ::operator delete(zero2);
  ::operator delete(nullptr);
  EXPECT_EQ(evictions, 0);
}

TEST_F(AllocationRetry, ForcedFailuresOfOneThread) {
  set_eviction_hook(counting_hook);
  // Two failed requests, then the third attempt succeeds: two evictions.
  fail_next_allocations(2);
  void* p = ::operator new(64);
  EXPECT_EQ(evictions, 2);
  ::operator delete(p);
  // Every attempt failing is a shortage like any other.
  fail_next_allocations(allocation_attempts + 1);
  EXPECT_EQ(::operator new (64, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_EQ(evictions, 2 + allocation_attempts);
  fail_next_allocations(0);
  ::operator delete(::operator new(64));
  EXPECT_EQ(evictions, 2 + allocation_attempts);
  // The switch belongs to the thread that set it.
  std::thread([] { fail_next_allocations(5); }).join();
  ::operator delete(::operator new(64));
  EXPECT_EQ(evictions, 2 + allocation_attempts);
}

// A plane of block size asks for its block, then the heap, and only then evicts; a plane
// below that asks the heap alone. Every refusal is a request that failed, so the cache gives
// frames back only when neither has room.
TEST_F(AllocationRetry, PlanesFallBackToTheHeapThenEvict) {
  set_eviction_hook(counting_hook);
  constexpr std::size_t small = 64 << 10, large = 8 << 20;
  const struct {
    std::size_t bytes;
    bool blocks;
    int refused, evictions;
    bool own_block;
  } cases[] = {
      {large, true, 0, 0, true},  {large, true, 1, 0, false},  {large, true, 2, 1, true},
      {large, true, 3, 1, false}, {large, false, 0, 0, false}, {large, false, 2, 2, false},
      {small, true, 0, 0, false}, {small, true, 2, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " " << c.blocks << " " << c.refused);
    evictions = 0;
    set_plane_storage(c.blocks ? plane_storage::blocks : plane_storage::heap);
    fail_next_allocations(c.refused);
    auto* p = static_cast<std::uint8_t*>(allocate_plane(c.bytes));
    set_plane_storage(plane_storage::automatic);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(evictions, c.evictions);
    if (c.bytes == large) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 << 20) == 0, c.own_block);
    }
    p[0] = 1;
    p[c.bytes - 1] = 2;
    free_plane(p, c.bytes);
  }
  for (const std::size_t bytes : {small, large}) {
    evictions = 0;
    fail_next_allocations(2 * allocation_attempts);
    EXPECT_THROW((void)allocate_plane(bytes), std::bad_alloc);
    EXPECT_EQ(evictions, allocation_attempts);
    fail_next_allocations(0);
  }
}

// Which planes get a block of their own, and how long it is: whole huge pages where that
// adds at most 1/64, the plane itself from 2 MiB on, the heap below.
TEST(PlaneBlocks, Lengths) {
  constexpr std::size_t mib = std::size_t(1) << 20;
  const struct {
    std::size_t bytes, block;
  } cases[] = {
      {0, 0},
      {1, 0},
      {1036800, 0},                     // 960x540 half floats
      {2 * mib - 2 * mib / 65 - 1, 0},  // just too far from a whole page
      {2073600, 2 * mib},               // 1920x1080 bytes
      {2 * mib, 2 * mib},
      {2 * mib + 1, 2 * mib + 1},  // a whole second page would be nearly all waste
      {4147200, 4 * mib},          // 1920x1080 half floats
      {3 * mib, 3 * mib},
      {16588800, 16 * mib},  // 3840x2160 half floats
      {17694720, 17694720},  // 4096x2160 half floats: 7 % from 18 MiB
  };
  for (const auto& c : cases) EXPECT_EQ(plane_block_bytes(c.bytes), c.block) << c.bytes;
}

// The program's own choice: the heap until a measurement found fresh huge pages cheaper
// where the kernel grants them, and from then on blocks only while it still grants them.
TEST(PlaneBlocks, AutomaticStorageFollowsTheMeasurementAndTheKernel) {
  constexpr std::size_t hd_plane = 4147200;
  ASSERT_EQ(plane_storage_setting(), plane_storage::automatic);
  unsettle_plane_storage();
  EXPECT_FALSE(plane_blocks_in_use());
  void* p = allocate_plane(hd_plane);
  EXPECT_FALSE(plane_has_block(p, hd_plane));
  free_plane(p, hd_plane);
  settle_plane_storage();
  const bool in_use = plane_blocks_in_use();
  if (!vkr::platform::huge_pages_granted()) {
    EXPECT_FALSE(in_use);
  }
  p = allocate_plane(hd_plane);
  EXPECT_EQ(plane_has_block(p, hd_plane), in_use);
  free_plane(p, hd_plane);
  set_plane_storage(plane_storage::blocks);
  EXPECT_TRUE(plane_blocks_in_use());
  set_plane_storage(plane_storage::heap);
  EXPECT_FALSE(plane_blocks_in_use());
  set_plane_storage(plane_storage::automatic);
  unsettle_plane_storage();
}

// A measurement that found huge pages dearer may have met a moment of contention: it is
// taken again, three times at most, 5 s apart; one that found them cheaper stands.
TEST(PlaneBlocks, DearerIsMeasuredAgainLaterAndCheaperStands) {
  static int calls = 0;
  static bool huge_cheaper = false;
  const auto measure = [](double& huge, double& ordinary) {
    ++calls;
    ordinary = 1e-3;
    huge = huge_cheaper ? 2e-4 : 4e-3;
  };
  struct step {
    std::int64_t at_ms;
    bool cheaper;  // the measurement's answer, were it taken
    int calls;     // measurements so far
  };
  const struct {
    const char* name;
    std::vector<step> steps;
  } cases[] = {
      {"dearer every time: the first and three more, each 5 s after the last",
       {{1000, false, 1},
        {1000, false, 1},
        {5999, false, 1},
        {6000, false, 2},
        {9000, false, 2},
        {11000, false, 3},
        {16000, false, 4},
        {60000, false, 4}}},
      {"cheaper at the second: no more",
       {{1000, false, 1}, {7000, true, 2}, {20000, false, 2}, {90000, false, 2}}},
      {"cheaper at once", {{0, true, 1}, {10000, false, 1}}},
  };
  for (const auto& c : cases) {
    unsettle_plane_storage();
    calls = 0;
    for (const step& s : c.steps) {
      huge_cheaper = s.cheaper;
      detail::settle_plane_storage(measure, s.at_ms);
      EXPECT_EQ(calls, s.calls) << c.name << ", at " << s.at_ms << " ms";
    }
  }
  unsettle_plane_storage();
}

TEST_F(AllocationRetry, HookCalledFromAnyThread) {
  set_eviction_hook(counting_hook);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] { (void)::operator new(absurd, std::nothrow); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(evictions, 4 * allocation_attempts);
}

}  // namespace
}  // namespace lib
