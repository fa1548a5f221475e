// The clip source of RED clips: open through the kit, presets, decode into packed log words.
#include "sources/r3d_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "formats/read_kit.h"
#include "foundation/curves.h"
#include "foundation/saturate.h"

namespace {

// Entry i stands for the value i / 4095, so index 0 is exactly 0.0 and index 4095 exactly 1.0. The
// sRGB variant first undoes the sRGB encoding, since linear_to_log_code expects linear light; both
// tables therefore end at the same code, 685.
std::array<std::int32_t, 4096> build_table(bool srgb) {
  std::array<std::int32_t, 4096> t{};
  for (int i = 0; i < 4096; ++i) {
    const double v = i / 4095.0;
    t[i] = img::linear_to_log_code(srgb ? img::srgb_to_linear(v) : v);
  }
  return t;
}

// Packs the samples at (x * step, y * step) of three planes of w x h samples into words
// R << 22 | G << 12 | B << 2, one row of the output per iteration.
template <class Code>
void pack_rows(const std::uint16_t* red, std::size_t w, std::size_t h, std::size_t step,
               std::uint8_t* out, int out_width, int out_height, Code code) {
  // The planes lie back to back without padding. w and h must be the size the kit decoded, not the
  // output size, or a halved output would find green and blue at wrong offsets.
  const std::uint16_t* green = red + w * h;
  const std::uint16_t* blue = green + w * h;
#pragma omp parallel for schedule(static)
  // Rows share no output bytes, so the iterations need no locking.
  for (int y = 0; y < out_height; ++y) {
    // With w = 40, step = 2 and y = 3 this is 240 samples, the start of source row 6.
    const std::size_t source = static_cast<std::size_t>(y) * step * w;
    const std::uint16_t* r = red + source;
    const std::uint16_t* g = green + source;
    const std::uint16_t* b = blue + source;
    std::uint8_t* row = out + static_cast<std::size_t>(y) * out_width * 4;
    for (int x = 0; x < out_width; ++x) {
      const std::size_t i = static_cast<std::size_t>(x) * step;
      // Each code must fit ten bits, or it would spill into its neighbour's field; the low two
      // bits stay zero. Codes 1023, 0 and 512 give 1023 << 22 | 512 << 2.
      const std::uint32_t word = code(r[i]) << 22 | code(g[i]) << 12 | code(b[i]) << 2;
      std::memcpy(row + static_cast<std::size_t>(x) * 4, &word, 4);
    }
  }
}

// A '.' as the third character, as in "01.00:00:03", marks the second of two pictures that share a
// timecode number and passes 1; "01:00:00:04" passes 0. The length test keeps empty or short text
// from being indexed.
void set_rate(img::timecode& tc, int rate, const std::string& text) {
  tc.set_rate(rate, text.size() > 2 && text[2] == '.' ? 1 : 0);
}

}  // namespace

// Built on the first call. Initialisation of a local static is thread-safe, so decodes on several
// threads may ask for it at once, and the reference stays valid afterwards.
const std::array<std::int32_t, 4096>& r3d_log_table_linear() {
  static const auto table = build_table(false);
  return table;
}

const std::array<std::int32_t, 4096>& r3d_log_table_srgb() {
  static const auto table = build_table(true);
  return table;
}

void r3d_sdk_version(int& major, int& minor) { r3d_kit::process()->version(major, minor); }

// ---- decode buffers

std::uint8_t* r3d_decode_buffer_pool::buffer::data() const {
  // An address 8 past a 16-byte boundary skips 8 bytes. The outer modulus turns the 16 of an
  // already aligned address into 0.
  const auto address = reinterpret_cast<std::uintptr_t>(bytes_.get());
  return bytes_.get() + ((16 - address % 16) % 16);
}

// Looks at the front buffer alone: a larger one further back is not searched for, and the front
// one grows instead.
r3d_decode_buffer_pool::buffer r3d_decode_buffer_pool::take(std::size_t size) {
  buffer b;
  {
    // The lock covers just the move out of the queue, so a slow allocation below does not hold up
    // other threads.
    std::lock_guard<std::mutex> hold(lock_);
    if (!idle_.empty()) {
      b = std::move(idle_.front());
      idle_.pop_front();
    }
  }
  if (b.size() < size) {
    // The old bytes are not needed: free them first instead of copying.
    b.bytes_.reset();
    // Cleared before the allocation, so that size() never describes freed bytes if new throws.
    b.capacity_ = 0;
    // Aligning skips at most 15 bytes, so 16 extra always leave the requested size: for 100 the
    // capacity is 116 and size() reports 100.
    b.bytes_.reset(new std::uint8_t[size + 16]);
    b.capacity_ = size + 16;
  }
  return b;
}

// Returned buffers queue at the end while take() uses the front, so the idle buffers are used in
// turn.
void r3d_decode_buffer_pool::give_back(buffer b) {
  std::lock_guard<std::mutex> hold(lock_);
  idle_.push_back(std::move(b));
}

std::size_t r3d_decode_buffer_pool::idle_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return idle_.size();
}

r3d_decode_buffer_pool& r3d_decode_buffer_pool::process() {
  static r3d_decode_buffer_pool pool;
  return pool;
}

// ---- the clip

r3d_context::~r3d_context() {
  // The clip is closed while kit_ still holds the kit. The member order gives the same guarantee,
  // because clip_ is declared after kit_; keep it that way.
  metadata_.clear();
  clip_.reset();  // the kit closes the clip
}

void r3d_context::iso_list(std::vector<int>& out) {
  out.clear();
  for (std::int32_t v : r3d_iso_ratings()) out.push_back(v);
}

r3d_context::pointer r3d_context::create(const std::string& path, std::int32_t& code) {
  return create(r3d_kit::process(), path, code);
}

r3d_context::pointer r3d_context::create(std::shared_ptr<r3d_kit> kit, const std::string& path,
                                         std::int32_t& code) {
  // A null kit reports library_not_found, while a kit that is there but not usable reports its own
  // load error.
  if (!kit || !kit->present()) {
    code = kit ? kit->load_error() : vkr::platform::library_not_found;
    return nullptr;
  }
  std::int32_t status = 0;
  std::unique_ptr<r3d_clip> clip = kit->open(path, status);
  if (!clip) {
    // A kit status of 7 becomes -7. The smallest 32-bit value has no positive counterpart and
    // negating it would overflow, so it passes unchanged.
    code = status == std::numeric_limits<std::int32_t>::min() ? status : -status;
    return nullptr;
  }
  // The constructor is private, which rules out std::make_shared here.
  pointer c(new r3d_context());
  c->kit_ = std::move(kit);
  // A negative count becomes 0, and decode() then rejects every frame number.
  c->frame_count_ = std::max(0, clip->frame_count());
  // Both looks are read once, at open. A later save_look() does not refresh them, so preset 3
  // keeps giving the look found here.
  clip->look(vkr_r3d_base_sidecar, c->sidecar_look_);
  clip->look(vkr_r3d_base_recorded, c->recorded_look_);
  const std::uint64_t n = clip->metadata_count();
  // Assigning through the key lets a later item replace an earlier one of the same name.
  for (std::uint64_t i = 0; i < n; ++i)
    c->metadata_[clip->metadata_key(i)] = clip->metadata_value(i);
  c->clip_ = std::move(clip);
  code = 0;
  return c;
}

int r3d_context::width(pointer c) { return c ? c->clip_->width() : 0; }
int r3d_context::height(pointer c) { return c ? c->clip_->height() : 0; }
int r3d_context::frame_count(pointer c) { return c ? c->frame_count_ : 0; }
float r3d_context::frame_rate(pointer c) { return c ? c->clip_->frame_rate() : 0.0f; }

int r3d_context::hdr_mode(pointer c) {
  if (!c) return 0;
  const std::string v = c->clip_->metadata("hdr_mode");
  return v == "2" ? 2 : 1;
}

void r3d_context::color_settings(pointer c, r3d_color_settings& settings) {
  if (c) c->fill_color_settings(settings);
}

// Goes through job_for() like a decode, so the saved base and look are the ones a decode with
// these settings would use.
void r3d_context::save_look(pointer c, const r3d_color_settings& settings) {
  if (!c) return;
  const r3d_decode_job job = c->job_for(settings);
  c->clip_->save_look(job.base, job.look);
}

bool r3d_context::decode_frame(pointer c, int frame, int mode, bool halve,
                               const r3d_color_settings& settings, img::image& out) {
  return c && c->decode(frame, mode, halve, settings, out);
}

// Writes the six look fields and leaves preset and video_track alone. Tint and exposure become
// whole hundredths, with halves rounded away from zero: a tint of -0.125 gives -13 and an exposure
// of 0.375 gives 38.
void r3d_context::fill_color_settings(r3d_color_settings& s) const {
  const auto set = [&s](std::int32_t kelvin, std::int32_t tint, std::int32_t iso,
                        std::int32_t exposure, std::int32_t space, std::int32_t curve) {
    s.kelvin = kelvin;
    s.tint = tint;
    s.iso = iso;
    s.exposure = exposure;
    s.color_space = space;
    s.gamma_curve = curve;
  };
  const auto from = [&set](const r3d_look& look) {
    set(lib::round_int32(look.kelvin), lib::round_int32(static_cast<double>(look.tint) * 100),
        look.iso, lib::round_int32(static_cast<double>(look.exposure) * 100), look.color_space,
        look.gamma_curve);
  };
  switch (s.preset) {
    case 0:
      from(recorded_look_);
      break;
    case 3:
      from(sidecar_look_);
      break;
    case 2:  // raw
      set(5000, 0, 320, 0, 0, 9);
      break;
    default:  // baseline: the clip's white balance only
      set(lib::round_int32(recorded_look_.kelvin), 0, 320, 0, 8, 9);
      break;
  }
}

// The reverse of fill_color_settings(): a tint of -250 goes to the kit as -2.5. The preset selects
// just the base; the look values come from the settings. Mode and buffer fields stay zero for
// decode() to fill.
r3d_decode_job r3d_context::job_for(const r3d_color_settings& s) const {
  r3d_decode_job job{};
  job.base = s.preset == 0   ? vkr_r3d_base_recorded
             : s.preset == 3 ? vkr_r3d_base_sidecar
                             : vkr_r3d_base_default;
  job.look.kelvin = static_cast<float>(s.kelvin);
  job.look.tint = static_cast<float>(s.tint / 100.0);
  job.look.iso = s.iso;
  job.look.exposure = static_cast<float>(s.exposure / 100.0);
  job.look.color_space = s.color_space;
  job.look.gamma_curve = s.gamma_curve;
  return job;
}

bool r3d_context::decode(int n, int mode, bool halve, const r3d_color_settings& settings,
                         img::image& out) const {
  if (n < 0 || n >= frame_count_ || mode < 0 || mode >= static_cast<int>(r3d_decode_modes.size()))
    return false;
  const r3d_decode_mode& m = r3d_decode_modes[mode];
  // Widened to 64 bits because the byte counts below can exceed 32 bits.
  const std::int64_t kit_width = clip_->width(), kit_height = clip_->height();
  // Division drops the remainder: a height of 2160 at divisor 16 is 135, and halving that gives
  // 67, leaving the last decoded row unread.
  const std::int64_t w = kit_width / m.divisor, h = kit_height / m.divisor;
  const std::int64_t out_width = halve ? w / 2 : w, out_height = halve ? h / 2 : h;
  // A clip smaller than the divisor has nothing to decode at this mode, and the packed
  // plane must fit the image record.
  if (out_width <= 0 || out_height <= 0 || w * h * 4 > img::read_kit::max_plane_bytes) return false;

  r3d_decode_buffer_pool& pool = r3d_decode_buffer_pool::process();
  // Three planes of two-byte samples at the decoded size, before any halving: 64 x 48 needs 18432
  // bytes.
  const std::size_t bytes = static_cast<std::size_t>(w * h * 6);
  r3d_decode_buffer_pool::buffer buffer = pool.take(bytes);
  r3d_decode_job job = job_for(settings);
  job.mode = m.kit_mode;
  job.pixel_type = r3d_pixel_type_planar16;
  job.buffer = buffer.data();
  job.buffer_size = bytes;
  job.row_bytes = static_cast<std::uint64_t>(w) * 2;
  // On failure the buffer goes back for reuse, and out has not been written yet; keep all writes
  // to out below this point.
  if (clip_->decode(settings.video_track, n, job) != 0) {
    pool.give_back(std::move(buffer));
    return false;
  }

  out.create("u", 32, static_cast<std::int32_t>(out_width), static_cast<std::int32_t>(out_height));
  out.center[0] = static_cast<std::int32_t>(out_width / 2);
  out.center[1] = static_cast<std::int32_t>(out_height / 2);
  out.metadata = metadata_;
  out.frame_number = n;
  // Hundredths of a frame per second; a rate that is not a number or out of range gives 0.
  const double rate = static_cast<double>(clip_->frame_rate()) * 100 + 0.5;
  // 23.976 gives 2398.1 and is cut to 2398. A NaN fails both comparisons and so never reaches the
  // cast, which would be undefined for it.
  out.rate_numerator = rate >= 0 && rate < 2147483647.0 ? static_cast<std::int32_t>(rate) : 0;
  out.rate_denominator = 100;

  std::string absolute, edge, preferred;
  {
    std::lock_guard<std::mutex> hold(timecode_lock_);
    absolute = clip_->timecode(n, vkr_r3d_timecode_absolute);
    edge = clip_->timecode(n, vkr_r3d_timecode_edge);
    preferred = clip_->timecode(n, vkr_r3d_timecode_default);
  }
  // Set after the metadata copy, so these values win over clip items with the same keys.
  out.metadata["absolute_timecode"] = absolute;
  out.metadata["edge_timecode"] = edge;
  // The second timecode is whichever of the two the clip does not prefer.
  const std::string& other = preferred == absolute ? edge : absolute;
  out.timecode = img::timecode::parse(preferred);
  set_rate(out.timecode, out.rate_numerator, preferred);
  out.timecode2 = img::timecode::parse(other);
  set_rate(out.timecode2, out.rate_numerator, other);

  const auto* samples = reinterpret_cast<const std::uint16_t*>(buffer.data());
  const std::size_t step = halve ? 2 : 1;
  std::uint8_t* plane = out.planes[0].data();
  const int ow = out.width, oh = out.height;
  const auto uw = static_cast<std::size_t>(w), uh = static_cast<std::size_t>(h);
  switch (settings.gamma_curve) {
    // The shift by 4 turns 65535 into 4095, so the index cannot pass the end of the table.
    case 0: {
      const std::int32_t* t = r3d_log_table_linear().data();
      pack_rows(samples, uw, uh, step, plane, ow, oh,
                [t](std::uint16_t s) { return static_cast<std::uint32_t>(t[s >> 4]); });
      break;
    }
    case 3:
    case 4:
    case 5:
    case 9:  // log curves: the kit's code already, top ten bits kept
      pack_rows(samples, uw, uh, step, plane, ow, oh,
                [](std::uint16_t s) { return static_cast<std::uint32_t>(s >> 6); });
      break;
    default: {
      const std::int32_t* t = r3d_log_table_srgb().data();
      pack_rows(samples, uw, uh, step, plane, ow, oh,
                [t](std::uint16_t s) { return static_cast<std::uint32_t>(t[s >> 4]); });
      break;
    }
  }
  // samples points into this buffer, so it may be given back only once packing is done.
  pool.give_back(std::move(buffer));
  return true;
}
