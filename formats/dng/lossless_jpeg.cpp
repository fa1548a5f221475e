// Lossless JPEG decoding: markers, Huffman tables, the seven predictors and
// restart intervals, with every table and size checked.
#include "formats/dng/lossless_jpeg.h"

#include <array>
#include <cstring>

#include "formats/dng/dng_error.h"

namespace img::dng {

namespace {

// Turns one lossless JPEG stream into interleaved 16-bit samples. decode_lossless_jpeg walks the
// marker segments, collecting Huffman tables and frame settings, until a scan header leaves p at
// the entropy-coded data. A bit_reader then runs over that data, and decode_diff draws one signed
// difference per sample from it, which is added to a prediction made from samples already decoded.
// Samples must be decoded in stored order, because both the bit position and the predictions
// depend on what came before.
struct huffman {
  bool defined = false;
  // Canonical decoding: per code length the largest code and the index of
  // its first value; lookahead table for codes of up to 9 bits.
  std::array<std::int32_t, 18> max_code{};
  std::array<std::int32_t, 17> val_offset{};
  std::array<std::uint8_t, 256> values{};
  std::array<std::uint16_t, 512> fast{};  // (length << 8) | value, 0 = slow path
};

// Assigns canonical codes in order of length. counts holds 16 entries and vals holds total bytes;
// the caller has checked that total is their sum and at most 256, which bounds the copy into
// values.
void build_huffman(huffman& h, const std::uint8_t* counts, const std::uint8_t* vals, int total) {
  h = huffman();
  h.defined = true;
  std::memcpy(h.values.data(), vals, std::size_t(total));
  int code = 0, k = 0;
  for (int len = 1; len <= 16; ++len) {
    // Adding this to a code of this length gives its index in values. With one 2-bit code and two
    // 3-bit codes, the 3-bit codes start at 2 while k is 1, so the offset is -1 and code 2 finds
    // values[1].
    h.val_offset[len] = k - code;
    for (int i = 0; i < counts[len - 1]; ++i, ++code, ++k) {
      // An over-full table would run its codes past the lookahead table.
      if (code >= (1 << len)) bad_format("bad Huffman table");
      if (len <= 9) {
        // A short code owns every 9-bit index that begins with it: 3-bit code 2 has shift 6 and
        // fills entries 128 to 191.
        const int shift = 9 - len;
        for (int j = 0; j < (1 << shift); ++j)
          h.fast[(code << shift) | j] = std::uint16_t(len << 8 | vals[k]);
      }
    }
    // The -1 makes any prefix compare greater, so the search in decode_diff passes over lengths
    // that have no codes.
    h.max_code[len] = counts[len - 1] ? code - 1 : -1;
    if (code > (1 << len)) bad_format("bad Huffman table");
    code <<= 1;
  }
  h.max_code[17] = 0x7FFFFFFF;
}

// Serves bits most significant first. The low count_ bits of bits_ are still unread; anything
// above them is already used and gets masked off.
class bit_reader {
 public:
  bit_reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

  // After a restart marker the bit buffer starts afresh.
  void restart() {
    bits_ = 0;
    count_ = 0;
    marker_ = false;
    // Skip to the marker and past it.
    while (p_ + 1 < end_ && !(p_[0] == 0xFF && p_[1] >= 0xD0 && p_[1] <= 0xD7)) ++p_;
    if (p_ + 1 < end_) p_ += 2;
  }

  std::uint32_t peek16() {
    fill();
    return std::uint32_t(bits_ >> (count_ - 16)) & 0xFFFF;
  }
  // Needs a preceding peek16, which guarantees at least 16 buffered bits, so count_ cannot go
  // negative for a code length.
  void skip(int n) { count_ -= n; }
  std::uint32_t get(int n) {
    if (n == 0) return 0;
    fill();
    count_ -= n;
    return std::uint32_t(bits_ >> count_) & ((1u << n) - 1);
  }

 private:
  void fill() {
    // Tops the buffer up to between 41 and 48 bits, enough for any 16-bit request and well within
    // 64.
    while (count_ <= 40) {
      std::uint32_t byte = 0;
      if (!marker_ && p_ < end_) {
        byte = *p_;
        if (byte == 0xFF) {
          if (p_ + 1 < end_ && p_[1] == 0x00) {
            // A data byte of FF is stored as FF 00, so the zero is dropped. At a real marker p_
            // stays put instead, which lets restart() find it even though bits are read ahead.
            p_ += 2;
          } else {
            // A marker ends the entropy-coded data: zeros from here on.
            marker_ = true;
            byte = 0;
          }
        } else {
          ++p_;
        }
      }
      bits_ = bits_ << 8 | byte;
      count_ += 8;
    }
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  bool marker_ = false;
};

// Reads a Huffman code for the size of the difference, then that many extra bits. Size 16 has no
// extra bits and stands for 32768 directly.
int decode_diff(bit_reader& br, const huffman& h) {
  const std::uint32_t look = br.peek16();
  int len, ssss;
  const std::uint16_t f = h.fast[look >> 7];
  if (f) {
    len = f >> 8;
    ssss = f & 0xFF;
  } else {
    // Codes of up to 9 bits were all caught by the fast table, so the search starts at 10. The
    // first length whose largest code is not below the prefix is the right one. The comparison is
    // signed because max_code may be -1.
    len = 10;
    while (len <= 16 && std::int32_t(look >> (16 - len)) > h.max_code[len]) ++len;
    if (len > 16) bad_format("bad Huffman code");
    ssss = h.values[std::uint8_t(std::int32_t(look >> (16 - len)) + h.val_offset[len])];
  }
  br.skip(len);
  if (ssss == 0) return 0;
  if (ssss == 16) return 32768;
  if (ssss > 16) bad_format("bad difference size");
  int v = int(br.get(ssss));
  // A leading 0 bit marks a negative value. For size 3, bits 101 stay 5, while 010 is 2, below 4,
  // and becomes 2 - 7 = -5.
  if (v < (1 << (ssss - 1))) v -= (1 << ssss) - 1;
  return v;
}

}  // namespace

lossless_jpeg_image decode_lossless_jpeg(const std::uint8_t* data, std::size_t size,
                                         std::uint64_t max_samples) {
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  // Big-endian and without a bounds check: each use comes after a length check.
  auto u16 = [&](const std::uint8_t* q) { return unsigned(q[0] << 8 | q[1]); };
  if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) bad_format("no JPEG start marker");
  p += 2;

  lossless_jpeg_image img;
  std::array<huffman, 4> tables;
  std::array<int, 4> comp_id{}, comp_table{};
  unsigned restart_interval = 0;
  int predictor = 1, point_transform = 0;
  bool have_frame = false;

  for (;;) {
    // Find the next marker.
    while (p < end && *p != 0xFF) ++p;
    while (p < end && *p == 0xFF) ++p;
    if (p >= end) bad_format("JPEG data ends before the scan");
    const std::uint8_t marker = *p++;
    if (marker == 0xD9) bad_format("JPEG without a scan");
    // These markers carry no length field, so reading one would misplace every later segment.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (end - p < 2) bad_format("JPEG segment cut short");
    const unsigned len = u16(p);
    if (len < 2 || std::size_t(end - p) < len) bad_format("JPEG segment cut short");
    const std::uint8_t* seg = p + 2;
    const unsigned seg_len = len - 2;
    // Moved on before the segment is handled, so that after the scan header p already points at
    // the first entropy-coded byte.
    p += len;

    if (marker == 0xC3) {
      if (seg_len < 6) bad_format("bad frame header");
      img.precision = seg[0];
      img.height = u16(seg + 1);
      img.width = u16(seg + 3);
      img.components = seg[5];
      if (img.precision < 2 || img.precision > 16 || img.width == 0 || img.height == 0 ||
          img.components < 1 || img.components > 4 || seg_len < 6 + 3 * img.components)
        bad_format("bad frame header");
      for (unsigned c = 0; c < img.components; ++c) {
        comp_id[c] = seg[6 + 3 * c];
        if (seg[7 + 3 * c] != 0x11) fail(error_code::not_yet_implemented, "JPEG subsampling");
      }
      have_frame = true;
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      bad_format("not a lossless Huffman JPEG");
    } else if (marker == 0xC4) {
      unsigned i = 0;
      while (i < seg_len) {
        if (seg_len - i < 17) bad_format("bad Huffman table");
        const unsigned id = seg[i];
        if ((id >> 4) != 0 || (id & 15) > 3) bad_format("bad Huffman table id");
        int total = 0;
        for (int k = 0; k < 16; ++k) total += seg[i + 1 + k];
        // Sixteen counts can add up to 4080, far more than values holds, so the sum is checked
        // before build_huffman copies anything.
        if (total > 256 || seg_len - i - 17 < unsigned(total)) bad_format("bad Huffman table");
        build_huffman(tables[id & 15], seg + i + 1, seg + i + 17, total);
        i += 17 + unsigned(total);
      }
    } else if (marker == 0xDD) {
      if (seg_len < 2) bad_format("bad restart interval");
      restart_interval = u16(seg);
    } else if (marker == 0xDA) {
      if (!have_frame) bad_format("scan before frame");
      if (seg_len < 1) bad_format("bad scan header");
      const unsigned ns = seg[0];
      // A single scan must carry all components, since the loop below decodes them interleaved,
      // pixel by pixel.
      if (ns != img.components || seg_len < 1 + 2 * ns + 3) bad_format("bad scan header");
      for (unsigned c = 0; c < ns; ++c) {
        if (seg[1 + 2 * c] != comp_id[c]) bad_format("scan components out of order");
        comp_table[c] = seg[2 + 2 * c] >> 4;
        if (comp_table[c] > 3 || !tables[comp_table[c]].defined) bad_format("no Huffman table");
      }
      predictor = seg[1 + 2 * ns];
      point_transform = seg[3 + 2 * ns] & 15;
      if (predictor < 1 || predictor > 7) bad_format("bad predictor");
      // Keeps the shift that forms the initial prediction from going negative.
      if (point_transform >= int(img.precision)) bad_format("bad point transform");
      break;
    }
  }

  const std::uint64_t row_samples = std::uint64_t(img.width) * img.components;
  const std::uint64_t total = row_samples * img.height;
  // Checked before the allocation, so a small stream cannot claim a huge frame.
  if (total > max_samples) bad_format("JPEG frame larger than its tile");
  // The interval counts pixels here, as there is no subsampling. At width 100, an interval of 200
  // restarts every 2 rows.
  if (restart_interval && restart_interval % img.width != 0)
    fail(error_code::not_yet_implemented, "restart inside a row");
  img.samples.assign(total, 0);

  bit_reader br(p, end);
  const unsigned nc = img.components;
  // Half the range of the coded samples: 14 bits with no point transform give 8192.
  const int initial = 1 << (img.precision - point_transform - 1);
  const unsigned rows_per_restart = restart_interval ? restart_interval / img.width : img.height;
  std::uint16_t* out = img.samples.data();
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const bool first_row = y % rows_per_restart == 0;
    if (first_row && y != 0) br.restart();
    std::uint16_t* row = out + y * row_samples;
    const std::uint16_t* up = row - row_samples;
    for (std::uint32_t x = 0; x < img.width; ++x) {
      for (unsigned c = 0; c < nc; ++c) {
        const std::size_t i = std::size_t(x) * nc + c;
        int pred;
        // The first row after a restart predicts from the left whatever the predictor is, so no
        // restart interval depends on the one above.
        if (first_row) {
          pred = x == 0 ? initial : row[i - nc];
        } else if (x == 0) {
          // There is no left neighbour in column 0, so the sample above is used for every
          // predictor.
          pred = up[i];
        } else {
          const int ra = row[i - nc], rb = up[i], rc = up[i - nc];
          switch (predictor) {
            case 1:
              pred = ra;
              break;
            case 2:
              pred = rb;
              break;
            case 3:
              pred = rc;
              break;
            case 4:
              pred = ra + rb - rc;
              break;
            case 5:
              pred = ra + ((rb - rc) >> 1);
              break;
            case 6:
              pred = rb + ((ra - rc) >> 1);
              break;
            default:
              pred = (ra + rb) >> 1;
              break;
          }
        }
        // The sum wraps modulo 65536, so 65535 plus a difference of 1 gives 0. For the same reason
        // a difference of 32768 needs no sign.
        row[i] = std::uint16_t(pred + decode_diff(br, tables[comp_table[c]]));
      }
    }
  }
  // Applied only after all rows are done, because predictions work on the unshifted values.
  if (point_transform)
    for (std::uint16_t& s : img.samples) s = std::uint16_t(s << point_transform);
  return img;
}

}  // namespace img::dng
