// Allocation retry: a failing allocation calls the eviction hook after each of
// its attempts, then fails; the hook is not re-entered from inside itself.
#include "foundation/allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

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
