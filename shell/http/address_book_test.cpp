// Who makes room past the cap: only the largest holder's connection idle longest, only
// for a newcomer whose address holds fewer; never another address's.
#include "shell/http/address_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vkr::http::address_book;
using verdict = address_book::verdict;

// The book uses these as plain keys. Their order matters only in a tie, where the higher one
// counts as the largest holder.
constexpr std::uint32_t flood = 0x7f000002, honest = 0x7f000003, other = 0x7f000004;

// A step of a session with the book: add, touch, hold, release, remove; or ask.
struct step {
  // ask uses the address and the expectation, add the id and the address, the others only the id.
  enum { add, touch, hold, release, remove, ask } what;
  std::uint64_t id;
  std::uint32_t address;
  verdict expected = verdict::admit;
  // Left at 0, the victim is not compared.
  std::uint64_t victim = 0;
};

TEST(address_book, the_largest_holder_makes_room_for_the_others_only) {
  // Two cases traced: in "by last progress", the order 1, 2, 3 becomes 2, 3, 1 after touching 1,
  // so 2 is the victim, and touching 2 then leaves 3 first. In "counts follow removals", removing
  // 1 leaves two connections under a cap of 3; once 4 is added, honest holds two against flood's
  // one, so flood's newcomer displaces 3. The tie case names no victim for the third address, as
  // either holder would do.
  const struct {
    const char* label;
    std::size_t cap;
    std::vector<step> steps;
  } cases[] = {
      {"room below the cap",
       3,
       {{step::add, 1, flood}, {step::add, 2, flood}, {step::ask, 0, flood, verdict::admit}}},
      {"the largest holder's own newcomer is refused",
       2,
       {{step::add, 1, flood}, {step::add, 2, flood}, {step::ask, 0, flood, verdict::refuse}}},
      {"another address displaces the largest holder's idle-longest",
       3,
       {{step::add, 1, flood},
        {step::add, 2, flood},
        {step::add, 3, honest},
        {step::ask, 0, honest, verdict::displace, 1},
        {step::ask, 0, other, verdict::displace, 1}}},
      {"by last progress, not by age",
       3,
       {{step::add, 1, flood},
        {step::add, 2, flood},
        {step::add, 3, flood},
        {step::touch, 1, 0},
        {step::ask, 0, honest, verdict::displace, 2},
        {step::touch, 2, 0},
        {step::ask, 0, honest, verdict::displace, 3}}},
      {"a tie for the most: neither makes room for the other",
       4,
       {{step::add, 1, flood},
        {step::add, 2, flood},
        {step::add, 3, honest},
        {step::add, 4, honest},
        {step::ask, 0, flood, verdict::refuse},
        {step::ask, 0, honest, verdict::refuse},
        {step::ask, 0, other, verdict::displace}}},
      {"a held connection is never displaced",
       3,
       {{step::add, 1, flood},
        {step::add, 2, flood},
        {step::add, 3, honest},
        {step::hold, 1, 0},
        {step::ask, 0, honest, verdict::displace, 2},
        {step::hold, 2, 0},
        {step::ask, 0, honest, verdict::refuse},
        {step::release, 1, 0},
        {step::ask, 0, honest, verdict::displace, 1}}},
      {"counts follow removals",
       3,
       {{step::add, 1, flood},
        {step::add, 2, flood},
        {step::add, 3, honest},
        {step::remove, 1, 0},
        {step::ask, 0, honest, verdict::admit},
        {step::add, 4, honest},
        {step::ask, 0, flood, verdict::displace, 3},
        {step::remove, 3, 0},
        {step::remove, 4, 0},
        {step::remove, 2, 0},
        {step::ask, 0, flood, verdict::admit}}},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty book, so ids can be used again.
    address_book book;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const step& s = c.steps[i];
      switch (s.what) {
        case step::add:
          book.add(s.id, s.address);
          break;
        case step::touch:
          book.touch(s.id);
          break;
        case step::hold:
          book.hold(s.id, true);
          break;
        // Letting go is the same call with false, which also moves the connection to the end of
        // its address's order.
        case step::release:
          book.hold(s.id, false);
          break;
        case step::remove:
          book.remove(s.id);
          break;
        // Asking does not change the book, so several asks in a row meet the same state, and a
        // displace here removes nothing: the case has to do that with a step of its own.
        case step::ask: {
          const address_book::decision d = book.consider(s.address, c.cap);
          // The label and the step's index from 0 point to the failing row of the table.
          EXPECT_EQ(d.is, s.expected) << c.label << ", step " << i;
          if (s.expected == verdict::displace && s.victim != 0) {
            EXPECT_EQ(d.victim, s.victim) << c.label << ", step " << i;
          }
          break;
        }
      }
    }
  }
}

TEST(address_book, counts_by_address) {
  address_book book;
  // Ids 1 to 3 go to flood, 4 and 5 to honest.
  for (std::uint64_t id = 1; id <= 5; ++id) book.add(id, id <= 3 ? flood : honest);
  // The id decides, not the address: 5 stays with honest, and flood's count stays 3.
  book.add(5, flood);  // already in: ignored
  EXPECT_EQ(book.count(), 5u);
  EXPECT_EQ(book.count(flood), 3u);
  EXPECT_EQ(book.count(honest), 2u);
  EXPECT_EQ(book.count(other), 0u);
  // Held first, so that the removal takes the path without a place in the idle order.
  book.hold(2, true);
  book.remove(2);
  // The second removal, like that of an unknown id, must not lower a count again: flood goes from
  // 3 to 2, not to 1.
  book.remove(2);
  book.remove(99);
  EXPECT_EQ(book.count(flood), 2u);
  EXPECT_FALSE(book.contains(2));
  EXPECT_TRUE(book.contains(1));
}

}  // namespace
