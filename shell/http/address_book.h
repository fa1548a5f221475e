// Who holds the server's connections, by the address they came from, and which one a
// newcomer may take the place of once they are as many as the server holds: only one of
// the address that holds the most, only for a newcomer whose own address holds fewer, and
// of those the one idle longest. One host that floods the server then displaces its own
// connections, never another's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <unordered_map>
#include <utility>

namespace vkr::http {

// Not thread-safe: its owner guards it.
class address_book {
 public:
  enum class verdict { admit, displace, refuse };
  struct decision {
    verdict is = verdict::admit;
    std::uint64_t victim = 0;  // with displace
  };

  // What a newcomer from the address meets while at most cap connections may be held:
  // room; or the connection of the largest holder that has made no progress for longest,
  // when the newcomer's own address holds fewer; else refusal, also when every one of
  // the largest holder's connections is held by an answering thread.
  decision consider(std::uint32_t address, std::size_t cap) const;

  // The connection counts from now, as the one of its address that progressed last.
  void add(std::uint64_t id, std::uint32_t address);
  // It no longer counts; an id not in the book is ignored.
  void remove(std::uint64_t id);
  // It made progress (bytes received or sent): the last of its address to be displaced.
  void touch(std::uint64_t id);
  // While held (by an answering thread) it counts but is never displaced; let go, it is
  // the last of its address to be displaced.
  void hold(std::uint64_t id, bool held);

  std::size_t count() const { return members_.size(); }
  std::size_t count(std::uint32_t address) const;
  bool contains(std::uint64_t id) const { return members_.count(id) != 0; }

 private:
  struct holder {
    std::size_t count = 0;
    std::list<std::uint64_t> idle_order;  // those not held, least recent progress first
  };
  struct member {
    std::uint32_t address;
    bool held = false;
    std::list<std::uint64_t>::iterator place;  // in its holder's idle_order unless held
  };

  void recount(std::uint32_t address, std::size_t before, std::size_t after);

  std::unordered_map<std::uint64_t, member> members_;
  std::unordered_map<std::uint32_t, holder> holders_;
  std::set<std::pair<std::size_t, std::uint32_t>> by_count_;  // the largest holder last
};

}  // namespace vkr::http
