// Numbered image sequences: patterns, frame numbers and names, natural order, and the
// scans that turn a pattern, a folder or a frame range into a layer.
#include "layers/image_sequence.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "cache/frame_cache.h"
#include "cache/frame_key.h"
#include "foundation/diagnostics.h"
#include "foundation/file_utils.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "layers/track_info.h"

namespace {

constexpr std::int64_t int32_low = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32_high = std::numeric_limits<std::int32_t>::max();

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_wildcard(char c) { return c == '?' || c == '*'; }
// The byte at i, the terminating zero past the end.
signed char at(std::string_view s, std::size_t i) {
  return static_cast<signed char>(i < s.size() ? s[i] : '\0');
}

}  // namespace

bool printf_pattern_to_marks(const std::string& stem, std::string& converted) {
  const std::size_t percent = stem.find('%');
  if (percent == std::string::npos) return false;
  std::size_t i = percent + 1;
  std::int32_t width = 0;
  while (i < stem.size() && is_digit(stem[i]) && width <= 32)
    width = width * 10 + (stem[i++] - '0');
  if (i == percent + 1 || width < 1 || width > 32 || i >= stem.size() || stem[i] != 'd')
    return false;
  converted = stem.substr(0, percent) + std::string(static_cast<std::size_t>(width), '?') +
              stem.substr(i + 1);
  return true;
}

bool name_to_pattern(std::string& path) {
  std::string folder, stem, extension;
  path_split(path, folder, stem, extension);
  if (stem.empty()) return false;
  if (stem.find_first_of("?*") != std::string::npos) return true;
  if (!is_file(path)) {
    std::string converted;
    if (printf_pattern_to_marks(stem, converted)) {
      path = folder + converted + extension;
      return true;
    }
    if (stem.find('#') != std::string::npos) {
      std::replace(stem.begin(), stem.end(), '#', '?');
      path = folder + stem + extension;
      return true;
    }
  }
  std::size_t first = stem.size();
  while (first > 0 && is_digit(stem[first - 1])) --first;
  const std::size_t digits = stem.size() - first;
  if (digits == 0) return false;
  bool padded = digits > 1;
  if (padded && stem[first] != '0') {
    // Zero-padded names of the same width would show that the width is fixed.
    const std::string sibling =
        stem.substr(0, first) + "0" + std::string(digits - 1, '?') + extension;
    std::vector<std::string> found;
    list_directory(folder, sibling, &found, nullptr);
    padded = !found.empty();
  }
  stem.replace(first, digits, padded ? std::string(digits, '?') : std::string("*"));
  path = folder + stem + extension;
  return true;
}

std::int32_t match_frame_pattern(std::string_view name, std::string_view pattern) {
  std::size_t i = 0, j = 0;
  // Kept in 64 bits and capped just past the 32-bit range, so that a long digit run is
  // refused rather than wrapped.
  std::int64_t value = 0;
  bool negative = false, sign_allowed = true;
  const auto take = [&](char c) {
    value = std::min<std::int64_t>(value * 10 + (c - '0'), int32_high + 2);
  };
  for (;;) {
    const char q = at(pattern, j);
    if (!is_wildcard(q)) {
      const char c = at(name, i);
      if (lower(c) != lower(q)) return no_frame_number;
      if (c == '\0') {
        const std::int64_t v = negative ? -value : value;
        // The smallest number is the no-match answer and cannot be a frame.
        if (v <= int32_low || v > int32_high) return no_frame_number;
        return static_cast<std::int32_t>(v);
      }
      ++i, ++j;
      continue;
    }
    const char c = at(name, i);
    if (sign_allowed && (c == '+' || c == '-')) {
      negative = c == '-';
      sign_allowed = false;
    } else if (is_digit(c)) {
      take(c);
    } else {
      return no_frame_number;
    }
    ++i;
    if (q == '*')
      while (is_digit(at(name, i))) take(name[i++]);
    ++j;
  }
}

std::string frame_file_name(std::string_view pattern, std::int32_t n) {
  std::string out(pattern);
  // The magnitude in 64 bits: -2147483648 has no 32-bit one.
  std::int64_t v = n < 0 ? -std::int64_t{n} : std::int64_t{n};
  std::size_t leftmost = std::string::npos;
  for (std::size_t k = out.size(); k-- > 0;) {
    if (!is_wildcard(out[k])) continue;
    out[k] = static_cast<char>('0' + v % 10);
    v /= 10;
    leftmost = k;
  }
  if (leftmost == std::string::npos) return out;
  bool inserted = false;
  while (v != 0) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(leftmost),
               static_cast<char>('0' + v % 10));
    v /= 10;
    inserted = true;
  }
  if (n < 0) {
    if (!inserted && out[leftmost] == '0')
      out[leftmost] = '-';
    else
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(leftmost), '-');
  }
  return out;
}

std::string pattern_display_name(const std::string& pattern) {
  if (pattern.find('#') != std::string::npos) return pattern;
  std::string out = pattern;
  std::replace(out.begin(), out.end(), '?', '#');
  return out;
}

bool natural_less(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < shorter && lower(a[i]) == lower(b[i])) ++i;
  std::size_t ea = i, eb = i;
  while (ea < a.size() && is_alnum(a[ea])) ++ea;
  while (eb < b.size() && is_alnum(b[eb])) ++eb;
  if (ea == eb) return at(a, i) < at(b, i);
  while (i > 0 && is_digit(a[i - 1])) --i;
  std::size_t ja = i, jb = i;
  while (ea - ja < eb - jb) {
    if (b[jb] != '0') return true;
    ++jb;
  }
  while (ea - ja > eb - jb) {
    if (a[ja] != '0') return false;
    ++ja;
  }
  return at(a, ja) < at(b, jb);
}

namespace {

// One step of natural_order: a run of letters and digits compared like a number (its
// leading zeros dropped, the shorter first, then byte by byte lower-cased), or one other byte.
// Runs rank where '0' would among the other bytes, as natural_less has them.
struct order_token {
  std::string_view run;  // empty for a byte
  signed char byte = 0;
};

order_token next_token(std::string_view s, std::size_t& i) {
  order_token t;
  if (is_alnum(s[i])) {
    std::size_t k = i;
    while (k < s.size() && is_alnum(s[k])) ++k;
    std::size_t first = i;
    while (first < k && s[first] == '0') ++first;
    t.run = s.substr(first, k - first);
    t.byte = '0';
    i = k;
    return t;
  }
  t.byte = static_cast<signed char>(s[i]);
  ++i;
  return t;
}

int compare_tokens(const order_token& x, const order_token& y) {
  if (x.byte != y.byte) return x.byte < y.byte ? -1 : 1;
  if (x.byte != '0') return 0;  // '0' stands only for a run
  if (x.run.size() != y.run.size()) return x.run.size() < y.run.size() ? -1 : 1;
  for (std::size_t k = 0; k < x.run.size(); ++k) {
    const auto cx = static_cast<signed char>(lower(x.run[k]));
    const auto cy = static_cast<signed char>(lower(y.run[k]));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  return 0;
}

}  // namespace

bool natural_order(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const int c = compare_tokens(next_token(a, i), next_token(b, j));
    if (c != 0) return c < 0;
  }
  // The end reads as a zero byte, which bytes of 0x80 and above precede.
  if (i < a.size() && j == b.size()) return next_token(a, i).byte < 0;
  if (j < b.size() && i == a.size()) return next_token(b, j).byte > 0;
  // Equivalent by value and case: the raw bytes give the one order.
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    if (a[k] != b[k]) return static_cast<signed char>(a[k]) < static_cast<signed char>(b[k]);
  return a.size() < b.size();
}

void sort_natural(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(),
            [](const std::string& x, const std::string& y) { return natural_order(x, y); });
}

namespace {

// Whether the display picture of a stored one has a fourth channel: a packed picture (one
// plane of 32-bit words) keeps its further planes right after the words, and the display
// picture, with its three colour planes, puts them from the fourth on.
bool shows_fourth_channel(const img::image& stored) {
  if (stored.channels[0] != 0 && stored.bits[0] == 32) return stored.channels[1] != 0;
  return stored.channels[3] != 0;
}

}  // namespace

image_probe probe_image_file(const std::string& path, const track_info& layer) {
  image_probe probe;
  const img::transfer transfer;
  // The key of the layer's own first fetch of the file (its camera-raw fields are part of
  // every key), so that the fetch finds this read in the cache: the frame is decoded once
  // on the way to the screen. Only the stored picture is asked for: its size and channels
  // are all the probe needs, and the fetch makes the display picture.
  const frame_key key = make_cache_request(path, img::layer{}, layer.r3d_resolution,
                                           layer.r3d_settings, cache_full, transfer);
  shared_image picture;
  try {
    if (const img::format* format = img::find_format(path.c_str())) {
      picture = cache_get_file_image(*format, key, false, transfer);
      cache_touch_image(picture);
    }
  } catch (const io::exception& error) {
    report_io_error(error);
  } catch (const std::bad_alloc&) {
    report_out_of_memory(path);
  } catch (const std::exception& error) {
    report_exception(path, error);
  } catch (...) {
    // Not a standard exception: nothing to report.
  }
  // An unreadable file is a picture of no size.
  if (picture) {
    probe.has_alpha = shows_fourth_channel(*picture);
    probe.width = picture->width;
    probe.height = picture->height;
  }
  try {
    img::list_layers(path.c_str(), nullptr, probe.layers);
  } catch (...) {
    // A file that cannot say its layers offers none.
    probe.layers.clear();
  }
  return probe;
}

namespace {

// The probe's facts of the list's first file, the blend mode, the frame count and states.
void finish_sequence(track_info& layer, img::alpha_type alpha) {
  const image_probe probe = probe_image_file(layer.path + layer.file_names.front(), layer);
  layer.width = probe.width;
  layer.height = probe.height;
  layer.image_layers = probe.layers;
  layer.alpha_mode = probe.has_alpha ? alpha : img::alpha_type::ignore;
  layer.blend_mode = img::blend_type::normal;
  layer.source_frame_count = static_cast<std::int32_t>(layer.file_names.size());
  layer.frame_states.assign(layer.file_names.size(), track_info::fs_unknown);
}

// The sequence part every scan starts from: timing, pattern, kind, folder, versions.
void start_sequence(const std::string& pattern_path, track_info& layer) {
  layer.start_frame = 0;
  layer.length_scale = 1.0;
  layer.in_fraction = 0.0;
  layer.out_fraction = 1.0;
  layer.pattern = path_filename(pattern_path);
  layer.visible = true;
  layer.kind = track_info::st_sequence;
  layer.source_frame_count = 0;
  layer.file_names.clear();
  layer.path = path_directory(pattern_path);
  layer.scan_versions();
}

}  // namespace

bool scan_sequence(const std::string& pattern_path, track_info& layer, double still_length,
                   img::alpha_type alpha, bool keep_list, const std::string& fallback_name) {
  start_sequence(pattern_path, layer);
  const std::string file = layer.pattern;
  const std::string folder = layer.path;
  std::size_t wildcards = 0;
  if (file == "*") {
    layer.name = path_filename(path_strip_separator(folder));
  } else {
    wildcards = static_cast<std::size_t>(std::count_if(file.begin(), file.end(), is_wildcard));
    layer.name = pattern_display_name(file);
  }
  layer.range_spec.clear();

  std::vector<std::string> listed, kept;
  list_directory(folder, file, &listed, nullptr);
  std::int64_t low = 0, high = 0;
  for (auto& n : listed) {
    if (!img::is_supported((folder + n).c_str())) continue;
    if (wildcards != 0) {
      const std::int32_t k = match_frame_pattern(n, file);
      if (k == no_frame_number) continue;
      if (kept.empty() || k < low) low = k;
      if (kept.empty() || k > high) high = k;
    }
    kept.push_back(std::move(n));
  }

  if (keep_list) {
    sort_natural(kept);
    if (kept.empty()) {
      layer.alpha_mode = alpha;
      layer.file_names = {fallback_name};
      layer.blend_mode = img::blend_type::normal;
      layer.source_frame_count = 1;
      layer.frame_states.assign(1, track_info::fs_unknown);
      return true;
    }
    layer.file_names = std::move(kept);
    finish_sequence(layer, alpha);
    return true;
  }
  if (kept.empty()) {
    report_no_images(pattern_path);
    return false;
  }
  if (kept.size() == 1) return open_single_image(folder + kept.front(), layer, still_length, alpha);

  // Dense numbering (at least 70 % of the span present) fills the gaps as missing frames.
  // The span is counted in 64 bits: the numbers may lie at both ends of the 32-bit range.
  const std::int64_t span = high - low + 1;
  const auto count = static_cast<std::int64_t>(kept.size());
  if (wildcards != 0 && count * 10 >= span * 7) {
    layer.file_names.reserve(static_cast<std::size_t>(span));
    for (std::int64_t k = low; k <= high; ++k)
      layer.file_names.push_back(frame_file_name(file, static_cast<std::int32_t>(k)));
  } else {
    sort_natural(kept);
    layer.file_names = std::move(kept);
  }
  finish_sequence(layer, alpha);
  return true;
}

bool open_single_image(const std::string& path, track_info& layer, double still_length,
                       img::alpha_type alpha) {
  layer.start_frame = 0;
  layer.length_scale = still_length;
  layer.in_fraction = 0.0;
  layer.out_fraction = 1.0;
  layer.name = path_filename(path);
  const image_probe probe = probe_image_file(path, layer);
  layer.width = probe.width;
  layer.height = probe.height;
  layer.image_layers = probe.layers;
  layer.alpha_mode = probe.has_alpha ? alpha : img::alpha_type::ignore;
  layer.blend_mode = img::blend_type::normal;
  layer.visible = true;
  layer.kind = track_info::st_image;
  layer.source_frame_count = 1;
  layer.path = path;
  layer.scan_versions();
  layer.frame_states.assign(1, track_info::fs_unknown);
  return true;
}

bool open_directory_as_sequence(const std::string& folder, track_info& layer, double still_length,
                                img::alpha_type alpha) {
  // A folder and a file name join with "/" here; stored paths with either separator still read.
  return scan_sequence(path_with_separator(folder, '/') + "*", layer, still_length, alpha, false, "");
}

namespace {

struct range_item {
  std::int64_t first, last, step;
};

// A number of the range text: an optional sign and decimal digits (none counts 0).
std::int64_t read_number(std::string_view ranges, std::size_t& i) {
  bool negative = false;
  if (i < ranges.size() && (ranges[i] == '+' || ranges[i] == '-')) negative = ranges[i++] == '-';
  std::int64_t v = 0;
  while (i < ranges.size() && is_digit(ranges[i])) {
    v = v * 10 + (ranges[i++] - '0');
    if (v > int32_high + 1) throw std::invalid_argument("Frame number out of range");
  }
  v = negative ? -v : v;
  if (v < int32_low || v > int32_high) throw std::invalid_argument("Frame number out of range");
  return v;
}

}  // namespace

void parse_frame_ranges(std::string_view ranges, const std::function<void(std::int32_t)>& frame) {
  // Read whole, and counted, before the first frame is given out: a mistyped end must not
  // build a list of thousands of millions of names.
  std::vector<range_item> items;
  std::int64_t total = 0;
  std::size_t i = 0;
  for (;;) {
    range_item r{};
    r.first = read_number(ranges, i);
    r.last = r.first;
    r.step = 1;
    bool ranged = false;
    if (i < ranges.size() && ranges[i] == '-') {
      ++i;
      r.last = read_number(ranges, i);
      ranged = true;
      if (i < ranges.size() && ranges[i] == '/') {
        ++i;
        r.step = std::max<std::int64_t>(read_number(ranges, i), 1);
      }
    }
    const std::int64_t n = !ranged ? 1 : r.last < r.first ? 0 : (r.last - r.first) / r.step + 1;
    total += n;
    if (total > max_range_frames) throw std::invalid_argument("Frame range names too many frames");
    if (n > 0) items.push_back(r);
    if (i < ranges.size() && ranges[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  // In 64 bits: an end within one step of the largest number must not wrap.
  for (const auto& r : items)
    for (std::int64_t k = r.first; k <= r.last; k += r.step) frame(static_cast<std::int32_t>(k));
}

bool scan_range_sequence(const std::string& pattern_path, track_info& layer,
                         const std::string& ranges, img::alpha_type alpha) {
  start_sequence(pattern_path, layer);
  layer.range_spec = ranges;
  layer.name = pattern_display_name(layer.pattern);
  try {
    parse_frame_ranges(ranges, [&](std::int32_t k) {
      layer.file_names.push_back(frame_file_name(layer.pattern, k));
    });
  } catch (const std::invalid_argument& e) {
    layer.file_names.clear();
    report_exception(ranges, e);
    return false;
  }
  if (layer.file_names.empty()) return false;
  finish_sequence(layer, alpha);
  return true;
}
