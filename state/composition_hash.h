// The composition's 64-bit fingerprint: an archive that folds what it is given into one
// accumulator instead of writing it. Also the frame-counter number text, the frame key of
// a cache request and a predicate on a string member.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/frame_key.h"
#include "cache/r3d_color_settings.h"
#include "color/geometry.h"
#include "foundation/color.h"

struct track_info;
namespace img {
class transfer;
struct image;
}  // namespace img

namespace vkr {

inline constexpr std::uint64_t hash_seed = 0x9e3779b9;

std::uint64_t hash_combine(std::uint64_t h, std::uint64_t v);
std::uint64_t hash_double(double x);

// Every operation folds its markers and values into the accumulator; field names play no
// part and nothing is written anywhere.
class hash_archive {
 public:
  explicit hash_archive(std::uint64_t seed = hash_seed) : h_(seed) {}
  std::uint64_t value() const { return h_; }
  void add(std::uint64_t v) { h_ = hash_combine(h_, v); }

  void begin_record(std::int32_t version) {
    add(2);
    put(version);
  }
  void end_record() { add(3); }
  // Pairs and points: records without a class version.
  void begin_pair() { add(4); }
  void end_pair() { add(5); }
  void begin_sequence(std::size_t n) {
    add(6);
    put(static_cast<std::int32_t>(n));
  }
  void end_sequence() { add(7); }
  void begin_map(std::size_t n) {
    add(8);
    put(static_cast<std::int32_t>(n));
  }
  void end_map() { add(9); }
  void begin_entry() { add(10); }
  void end_entry() { add(11); }

  void put(std::int32_t v) { add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
  void put(std::int64_t v) { add(static_cast<std::uint64_t>(v)); }
  void put(bool v) { add(v ? 1 : 0); }
  void put(std::uint8_t v) { add(v); }
  void put(std::uint16_t v) { add(v); }
  void put(double v) { add(hash_double(v)); }
  void put(std::string_view s);
  void put(std::u16string_view s);
  void put_bytes(const std::uint8_t* data, std::size_t n);
  void put(const std::vector<std::uint8_t>& bytes) { put_bytes(bytes.data(), bytes.size()); }
  void put(const std::vector<std::string>& v);
  void put(const std::vector<std::uint16_t>& v);
  void put(const std::vector<double>& v);
  void put(const std::set<std::int32_t>& v);
  void put(const std::map<std::string, std::string>& m);
  void put(math::point2<std::int32_t> p);
  void put(math::point2<double> p);
  void put_pair(std::int32_t a, std::int32_t b);
  void put(lib::color c);  // record of version 0: a, r, g, b
  void put(const img::image& picture);

 private:
  std::uint64_t h_;
};

// The layer record's contribution: the program may install the composition file's own
// serialiser; the default feeds the layer's stored members in their stored order. Without
// memory content (the digest of what a stopped window shows, asked at every tick) the
// default stands whatever is installed, as it reads the members where the file's serialiser
// writes the record out first, and the pictures and sound a layer holds in memory count by
// hash_memory_identity, not by their bytes: a painted canvas holds megabytes.
using layer_record_hasher = std::function<void(hash_archive&, const track_info&)>;
void set_layer_record_hasher(layer_record_hasher hasher);
void hash_layer_record(hash_archive& out, const track_info& layer, bool memory_content = true);
// The sizes of what the layer holds in memory and its count of picture changes, which every
// change of a canvas passes through (it releases the pictures made from it).
void hash_memory_identity(hash_archive& out, const track_info& layer);

// "--" for -1, plain for other negatives, at least four digits otherwise.
std::string frame_number_text(std::int32_t frame);

// The frame cache's own: one key recipe for every caller.
using ::make_cache_request;

// Whether an element's string member equals the text exactly.
template <class T>
auto make_string_predicate(std::string T::*member, std::string text) {
  return [member, text = std::move(text)](const T& element) { return element.*member == text; };
}

}  // namespace vkr
