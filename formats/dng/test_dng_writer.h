// Test-only: a small TIFF/DNG writer and a lossless JPEG encoder that build
// fixture files in memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace img::dng::testing {

// Builds small files in memory: callers add directories and set their tags, and build() then lays
// everything out and returns the bytes. Values are put in the file's byte order as they are set,
// but offsets of image data and sub-directories are unknown until then, so their entries hold
// zeros of the right size that build() replaces. The lossless JPEG encoder is separate and
// produces pieces that can be handed to data().
class tiff_builder {
 public:
  struct entry {
    std::uint16_t type = 0;
    // Counts values, not bytes: three shorts have count 3 and 6 bytes of data.
    std::uint32_t count = 0;
    std::vector<std::uint8_t> data;  // already in the file's byte order
    int blob_offsets = -1;           // strip/tile offsets: index of the blob list
    bool sub_ifds = false;
  };
  struct ifd {
    // The map keeps tags in ascending order, as TIFF requires, and setting a tag twice keeps the
    // later value.
    std::map<std::uint16_t, entry> tags;
  };

  explicit tiff_builder(bool big_endian = false) : be_(big_endian) {}

  int add_ifd() {
    ifds_.emplace_back();
    return int(ifds_.size()) - 1;
  }
  // The reference may dangle after add_ifd(), which can move the directories; the index stays
  // valid.
  ifd& at(int i) { return ifds_[i]; }

  void shorts(int i, std::uint16_t tag, std::vector<std::uint32_t> v) { put_ints(i, tag, 3, 2, v); }
  void longs(int i, std::uint16_t tag, std::vector<std::uint32_t> v) { put_ints(i, tag, 4, 4, v); }
  void bytes(int i, std::uint16_t tag, std::vector<std::uint8_t> v, std::uint16_t type = 1) {
    entry e;
    e.type = type;
    e.count = std::uint32_t(v.size());
    e.data = std::move(v);
    ifds_[i].tags[tag] = std::move(e);
  }
  void ascii(int i, std::uint16_t tag, const std::string& s) {
    std::vector<std::uint8_t> v(s.begin(), s.end());
    // The closing zero is part of the count, so "Test Camera" has count 12.
    v.push_back(0);
    bytes(i, tag, v, 2);
  }
  // Rationals from doubles with a fixed denominator.
  void rationals(int i, std::uint16_t tag, std::vector<double> v, bool is_signed = true,
                 std::int32_t denominator = 1000000) {
    std::vector<std::pair<std::int32_t, std::int32_t>> r;
    // 0.5 becomes 500000/1000000. With the default denominator the numerator fits 32 bits only for
    // magnitudes up to about 2147.
    for (double x : v) r.push_back({std::int32_t(std::llround(x * denominator)), denominator});
    ratios(i, tag, r, is_signed);
  }
  void ratios(int i, std::uint16_t tag, std::vector<std::pair<std::int32_t, std::int32_t>> v,
              bool is_signed = true) {
    entry e;
    e.type = is_signed ? 10 : 5;
    e.count = std::uint32_t(v.size());
    for (auto [n, d] : v) {
      word(e.data, std::uint32_t(n), 4);
      word(e.data, std::uint32_t(d), 4);
    }
    ifds_[i].tags[tag] = std::move(e);
  }
  void floats(int i, std::uint16_t tag, const std::vector<float>& v) {
    entry e;
    e.type = 11;
    e.count = std::uint32_t(v.size());
    for (float f : v) {
      std::uint32_t w;
      // Takes the float's bit pattern as an integer so that word() can order its bytes.
      std::memcpy(&w, &f, 4);
      word(e.data, w, 4);
    }
    ifds_[i].tags[tag] = std::move(e);
  }
  // The image data of a directory as strips (or tiles), placed after the directories.
  void data(int i, std::vector<std::vector<std::uint8_t>> pieces, bool tiles = false) {
    const int list = int(blobs_.size());
    std::vector<std::uint32_t> counts;
    for (auto& p : pieces) counts.push_back(std::uint32_t(p.size()));
    blobs_.push_back(std::move(pieces));
    entry e;
    e.type = 4;
    e.count = std::uint32_t(counts.size());
    // The size must already be final, as the layout is computed from it: one piece fits inside the
    // entry, two need 8 bytes elsewhere.
    e.data.assign(std::size_t(e.count) * 4, 0);
    e.blob_offsets = list;
    ifds_[i].tags[tiles ? 324 : 273] = e;
    longs(i, tiles ? 325 : 279, counts);
  }
  // Makes the directories listed the SubIFDs of directory i.
  void sub_ifds(int i, std::vector<int> subs) {
    entry e;
    e.type = 4;
    e.count = std::uint32_t(subs.size());
    e.data.assign(std::size_t(e.count) * 4, 0);
    e.sub_ifds = true;
    ifds_[i].tags[330] = e;
    subs_[i] = std::move(subs);
  }
  // Directories in the main chain after IFD0 (by default only IFD0 is in it).
  void chain(std::vector<int> next) { chain_ = std::move(next); }

  // Works in two passes: the first assigns positions from sizes alone, the second writes in
  // exactly the same order with the same padding. A change to one pass must be mirrored in the
  // other, or the offsets point to the wrong bytes.
  std::vector<std::uint8_t> build() {
    // Layout: header, each directory followed by its values, then the data.
    std::vector<std::uint32_t> ifd_pos(ifds_.size());
    std::uint32_t pos = 8;
    for (std::size_t i = 0; i < ifds_.size(); ++i) {
      ifd_pos[i] = pos;
      // A directory takes 2 bytes for the count, 12 per entry and 4 for the next offset: 42 bytes
      // for three entries. Longer values follow it, padded to an even length.
      pos += 2 + 12 * std::uint32_t(ifds_[i].tags.size()) + 4;
      for (auto& [tag, e] : ifds_[i].tags)
        if (e.data.size() > 4) pos += std::uint32_t(e.data.size() + (e.data.size() & 1));
    }
    std::vector<std::vector<std::uint32_t>> blob_pos(blobs_.size());
    for (std::size_t b = 0; b < blobs_.size(); ++b)
      for (auto& piece : blobs_[b]) {
        blob_pos[b].push_back(pos);
        pos += std::uint32_t(piece.size() + (piece.size() & 1));
      }
    std::vector<std::uint8_t> out;
    out.push_back(be_ ? 'M' : 'I');
    out.push_back(be_ ? 'M' : 'I');
    word(out, 42, 2);
    word(out, ifd_pos.empty() ? 0 : ifd_pos[0], 4);
    for (std::size_t i = 0; i < ifds_.size(); ++i) {
      auto& tags = ifds_[i].tags;
      // Offsets are filled in before the entries are written. Each list is rebuilt at its
      // placeholder's size, so the positions computed above still hold.
      for (auto& [tag, e] : tags) {
        if (e.blob_offsets >= 0) {
          e.data.clear();
          for (std::uint32_t p : blob_pos[e.blob_offsets]) word(e.data, p, 4);
        }
        if (e.sub_ifds) {
          e.data.clear();
          for (int s : subs_[int(i)]) word(e.data, ifd_pos[s], 4);
        }
      }
      word(out, std::uint32_t(tags.size()), 2);
      std::uint32_t values = ifd_pos[i] + 2 + 12 * std::uint32_t(tags.size()) + 4;
      std::vector<std::uint8_t> value_bytes;
      for (auto& [tag, e] : tags) {
        word(out, tag, 2);
        word(out, e.type, 2);
        word(out, e.count, 4);
        // Values of up to 4 bytes sit in the entry itself, first byte first and padded with zeros;
        // for longer ones the field holds their offset.
        if (e.data.size() <= 4) {
          std::vector<std::uint8_t> inline_bytes = e.data;
          inline_bytes.resize(4, 0);
          out.insert(out.end(), inline_bytes.begin(), inline_bytes.end());
        } else {
          word(out, values, 4);
          value_bytes.insert(value_bytes.end(), e.data.begin(), e.data.end());
          if (e.data.size() & 1) value_bytes.push_back(0);
          values += std::uint32_t(e.data.size() + (e.data.size() & 1));
        }
      }
      // Zero ends the chain. With chain_ holding 1 and 2, directory 0 points to 1, 1 to 2, and 2
      // to nothing; sub-directories are reached only through their tag.
      std::uint32_t next = 0;
      if (i == 0 && !chain_.empty()) next = ifd_pos[chain_[0]];
      for (std::size_t c = 0; c + 1 < chain_.size(); ++c)
        if (int(i) == chain_[c]) next = ifd_pos[chain_[c + 1]];
      word(out, next, 4);
      out.insert(out.end(), value_bytes.begin(), value_bytes.end());
    }
    for (auto& list : blobs_)
      for (auto& piece : list) {
        out.insert(out.end(), piece.begin(), piece.end());
        if (piece.size() & 1) out.push_back(0);
      }
    return out;
  }

  bool big_endian() const { return be_; }
  // Appends a value in the file's byte order.
  void word(std::vector<std::uint8_t>& out, std::uint32_t v, int size) const {
    // As two bytes, 0x0102 gives 01 02 in big-endian order and 02 01 in little-endian; bits above
    // the given size are dropped.
    for (int k = 0; k < size; ++k) {
      const int shift = be_ ? 8 * (size - 1 - k) : 8 * k;
      out.push_back(std::uint8_t(v >> shift));
    }
  }

 private:
  void put_ints(int i, std::uint16_t tag, std::uint16_t type, int size,
                const std::vector<std::uint32_t>& v) {
    entry e;
    e.type = type;
    e.count = std::uint32_t(v.size());
    for (std::uint32_t x : v) word(e.data, x, size);
    ifds_[i].tags[tag] = std::move(e);
  }

  bool be_;
  std::vector<ifd> ifds_;
  // One list per data() call, each holding the bytes of its pieces; entries refer to a list by
  // index.
  std::vector<std::vector<std::vector<std::uint8_t>>> blobs_;
  std::map<int, std::vector<int>> subs_;
  std::vector<int> chain_;
};

// Lossless JPEG with predictor 1 and one Huffman table in which every
// difference category has a 5-bit code.
inline std::vector<std::uint8_t> encode_lossless_jpeg(const std::vector<std::uint16_t>& samples,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t components,
                                                      std::uint32_t precision) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  auto u16 = [&](unsigned v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
  };
  // DHT: 17 codes of length 5.
  out.push_back(0xFF);
  out.push_back(0xC4);
  u16(2 + 17 + 17);
  out.push_back(0x00);
  // Canonical codes count up from 00000, and the categories are listed in order, so the code for
  // category n is simply n in 5 bits.
  for (int len = 1; len <= 16; ++len) out.push_back(len == 5 ? 17 : 0);
  for (int v = 0; v <= 16; ++v) out.push_back(std::uint8_t(v));
  // SOF3.
  out.push_back(0xFF);
  out.push_back(0xC3);
  u16(8 + 3 * components);
  out.push_back(std::uint8_t(precision));
  u16(height);
  u16(width);
  out.push_back(std::uint8_t(components));
  for (std::uint32_t c = 0; c < components; ++c) {
    out.push_back(std::uint8_t(c + 1));
    // Sampling factors of 1 by 1: all components have full resolution.
    out.push_back(0x11);
    out.push_back(0);
  }
  // SOS, predictor 1.
  out.push_back(0xFF);
  out.push_back(0xDA);
  u16(6 + 2 * components);
  out.push_back(std::uint8_t(components));
  for (std::uint32_t c = 0; c < components; ++c) {
    out.push_back(std::uint8_t(c + 1));
    out.push_back(0x00);
  }
  out.push_back(1);
  out.push_back(0);
  out.push_back(0);

  std::uint64_t acc = 0;
  int bits = 0;
  auto emit = [&](std::uint32_t v, int n) {
    for (int k = n - 1; k >= 0; --k) {
      acc = acc << 1 | ((v >> k) & 1);
      if (++bits == 8) {
        out.push_back(std::uint8_t(acc));
        // A zero byte follows each 0xFF in the coded data, so a decoder does not take it for a
        // marker.
        if (std::uint8_t(acc) == 0xFF) out.push_back(0);
        acc = 0;
        bits = 0;
      }
    }
  };
  const std::size_t row = std::size_t(width) * components;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint32_t c = 0; c < components; ++c) {
        const std::size_t i = y * row + std::size_t(x) * components + c;
        int pred;
        // The first sample of each component is predicted as half the range, 32768 at 16 bits. The
        // rest of the first row uses the left neighbour, later rows start from the sample above,
        // and neighbours are always of the same component.
        if (y == 0)
          pred = x == 0 ? 1 << (precision - 1) : samples[i - components];
        else
          pred = x == 0 ? samples[i - row] : samples[i - components];
        int diff = int(samples[i]) - pred;
        // Differences wrap modulo 65536 into -32768..32767: going from 65535 to 0 is coded as 1,
        // which a decoder adding modulo 65536 undoes.
        diff = ((diff + 32768) & 0xFFFF) - 32768;
        int ssss = 0;
        // The category is the bit length of the magnitude: 5 and -5 both give 3.
        for (int a = diff < 0 ? -diff : diff; a; a >>= 1) ++ssss;
        emit(std::uint32_t(ssss), 5);
        // Negative values are offset to start with a 0 bit: in category 3, 5 is sent as 101 and -5
        // as 010. Category 16 stands for -32768 alone and has no extra bits.
        if (ssss && ssss < 16) emit(std::uint32_t(diff < 0 ? diff + (1 << ssss) - 1 : diff), ssss);
      }
  // Fills the last byte with ones, through emit() so that the zero after 0xFF still applies.
  if (bits) emit(0x7F, 8 - bits);
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

}  // namespace img::dng::testing
