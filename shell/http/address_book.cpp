// The connections by address: their counts, ordered so that the largest holder is found
// at once, and each address's connections in the order they last progressed.
#include "shell/http/address_book.h"

namespace vkr::http {

address_book::decision address_book::consider(std::uint32_t address, std::size_t cap) const {
  if (members_.size() < cap) return {verdict::admit, 0};
  if (by_count_.empty()) return {verdict::refuse, 0};
  // The pairs sort by count and then by address, so the last is the largest holder; among equal
  // counts the highest address is taken.
  const auto& [most, largest] = *by_count_.rbegin();
  // Equal is not enough: at 2 against 2 the newcomer would only turn the tie around. The largest
  // holder itself also ends here.
  if (count(address) >= most) return {verdict::refuse, 0};
  const holder& h = holders_.at(largest);
  // Its connections are all held; no smaller holder is tried instead.
  if (h.idle_order.empty()) return {verdict::refuse, 0};
  return {verdict::displace, h.idle_order.front()};
}

void address_book::recount(std::uint32_t address, std::size_t before, std::size_t after) {
  // The set finds an entry by its exact pair, so before must be the count stored there. A count of
  // 0 is not stored.
  if (before > 0) by_count_.erase({before, address});
  if (after > 0) by_count_.insert({after, address});
}

void address_book::add(std::uint64_t id, std::uint32_t address) {
  if (members_.count(id)) return;
  holder& h = holders_[address];
  h.idle_order.push_back(id);
  // A list iterator stays valid while other elements come and go, so the member can keep its
  // place.
  members_.emplace(id, member{address, false, std::prev(h.idle_order.end())});
  recount(address, h.count, h.count + 1);
  ++h.count;
}

void address_book::remove(std::uint64_t id) {
  const auto it = members_.find(id);
  if (it == members_.end()) return;
  const member& m = it->second;
  const auto at = holders_.find(m.address);
  holder& h = at->second;
  // A held member has no place in the list; its iterator must not be used.
  if (!m.held) h.idle_order.erase(m.place);
  recount(m.address, h.count, h.count - 1);
  // Copied out because m refers into the entry erased next.
  const std::uint32_t address = m.address;
  members_.erase(it);
  if (--h.count == 0) holders_.erase(address);
}

void address_book::touch(std::uint64_t id) {
  const auto it = members_.find(id);
  if (it == members_.end() || it->second.held) return;
  holder& h = holders_.at(it->second.address);
  // Splicing moves the node itself, so the stored place stays valid.
  h.idle_order.splice(h.idle_order.end(), h.idle_order, it->second.place);
}

void address_book::hold(std::uint64_t id, bool held) {
  const auto it = members_.find(id);
  if (it == members_.end() || it->second.held == held) return;
  member& m = it->second;
  holder& h = holders_.at(m.address);
  if (held) {
    h.idle_order.erase(m.place);
  } else {
    // Joins at the end: the time spent answering counts as progress.
    h.idle_order.push_back(id);
    m.place = std::prev(h.idle_order.end());
  }
  m.held = held;
}

std::size_t address_book::count(std::uint32_t address) const {
  const auto it = holders_.find(address);
  return it == holders_.end() ? 0 : it->second.count;
}

}  // namespace vkr::http
