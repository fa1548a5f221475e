// Loaders by source kind: each opens its source through the source context, attaches it and
// sets what follows from it; also reopening, embedding and the RTV frame read.
#include "layers/source_loaders.h"

#include <array>
#include <new>

#include "audio/wave_file.h"
#include "foundation/diagnostics.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "foundation/swizzle.h"
#include "layers/layer_arith.h"
#include "layers/track_info.h"
#include "sources/avi_context.h"
#include "sources/cine_context.h"
#include "sources/dshow_context.h"
#include "sources/qt_context.h"
#include "sources/r3d_context.h"
#include "sources/rtv_context.h"
#include "sources/shm_context.h"
#include "sources/video_input_context.h"
#include "sources/zova_context.h"

namespace loader_arith {

// Scaling before rounding keeps two decimals of the rate: 23.976 becomes 2397.6 and then 2398.
std::int32_t rate_x100(double fps) { return layer_arith::round_away(fps * 100.0); }

std::int64_t directshow_frame_time(std::int64_t frame_duration, std::int32_t rate) {
  if (frame_duration != 0) return frame_duration;
  // A second holds 10^7 units and the rate carries a factor of 100, hence 10^9: a rate of 2500
  // gives 400000 units, or 40 ms. Replacing a rate of zero or below also keeps the division
  // defined.
  return 1000000000 / (rate > 0 ? rate : 2500);
}

std::int32_t directshow_frame_count(std::int64_t duration, std::int64_t frame_time) {
  // directshow_frame_time replaces only a duration of 0, so a negative one can still arrive here;
  // it counts as one frame instead of giving a negative count.
  if (frame_time <= 0) return 1;
  // The division drops a partial last frame: 100000000 / 333667 is 299.7 and counts as 299.
  const std::int32_t n = layer_arith::narrow(duration / frame_time);
  return n < 1 ? 1 : n;
}

// A 0 here tells "no rate of its own" apart from a real rate. The quotient is cut, not rounded:
// 333667 units give 2997.
std::int32_t directshow_native_rate(std::int64_t frame_duration) {
  return frame_duration > 0 ? layer_arith::narrow(1000000000 / frame_duration) : 0;
}

std::int32_t movie_frame_count(std::int64_t duration, std::int32_t time_scale,
                               std::int32_t native_rate, std::int32_t rate) {
  // A movie without a time scale would divide by zero: it counts as one frame.
  if (time_scale <= 0) return 1;
  // A native rate of 0 means the movie reported none, so its length is counted at the
  // composition's rate.
  const std::int64_t r = native_rate != 0 ? native_rate : rate;
  const std::int64_t per_second = std::int64_t{time_scale} * 100;
  // Adding half the divisor rounds to the nearest frame: 6000 units at scale 600 and rate 2997
  // give (17982000 + 30000) / 60000 = 300, where plain division would give 299. The products are
  // formed in 64 bits, as both operands were widened first.
  const std::int32_t n = layer_arith::narrow((duration * r + per_second / 2) / per_second);
  return n < 1 ? 1 : n;
}

std::int32_t wave_frame_count(std::int32_t rate, double seconds) {
  // The rate is per 100 seconds, hence the division by 100: 2500 * 2.5 / 100 is 62.5, cut to 62.
  const std::int32_t n = layer_arith::truncate(rate * seconds / 100.0);
  return n < 1 ? 1 : n;
}

std::int32_t rtv_native_rate(double fps, bool fields) {
  // With fields, two stored frames make one picture, so the factor is 50: 59.94 gives 2997,
  // against 5994 without fields.
  return layer_arith::round_away(fps * (fields ? 50.0 : 100.0));
}

std::int32_t ratio_rate_x100(std::uint32_t numerator, std::uint32_t denominator) {
  if (denominator == 0) return 0;
  // The numerator becomes a double before it is scaled, because times 100 it could overflow 32
  // bits. 30000 / 1001 gives 2997.
  return layer_arith::round_away(static_cast<double>(numerator) * 100.0 / denominator);
}

}  // namespace loader_arith

using namespace loader_arith;

namespace {

// The code open_avi hands back for a file that opens but has no frames. The hexadecimal value lies
// above the largest int32, so the cast makes it negative.
constexpr std::int32_t avi_without_frames = static_cast<std::int32_t>(0xA00F0001u);

// Adding 511 before the division carries a partial block up to a whole one: 1 becomes 512, 512
// stays 512 and 0 stays 0.
std::size_t round_up_512(std::uint64_t n) {
  return static_cast<std::size_t>((n + 511) / 512 * 512);
}

}  // namespace

// Loaders call this only after their source has been accepted, so a failed open leaves the
// placement and name alone. What a kind wants different must be set after the call, as open_rtv
// does with the alpha mode, or put back, as open_wave does with visibility.
void track_info::reset_to_source(std::int32_t source_kind, std::int32_t n,
                                 const std::string& source) {
  start_frame = 0;
  length_scale = 1.0;
  in_fraction = 0.0;
  out_fraction = 1.0;
  name = path_filename(source);
  alpha_mode = img::alpha_type::ignore;
  blend_mode = img::blend_type::normal;
  visible = true;
  kind = source_kind;
  // A negative count is raised to 0 here, because the cast to size_t on the next line would turn
  // it into a huge size.
  source_frame_count = n < 0 ? 0 : n;
  frame_states.assign(static_cast<std::size_t>(source_frame_count), fs_unknown);
  path = source;
  scan_versions();
}

bool track_info::open_r3d(const std::string& source) {
  std::int32_t code = 0;
  r3d_context::pointer clip = r3d_context::create(source, code);
  if (!clip) {
    report_open_error_code(source, code);
    return false;
  }
  // No member is assigned before this point, so a clip that fails to open leaves the layer as it
  // was.
  r3d_source = clip;
  native_rate = rate_x100(r3d_context::frame_rate(clip));
  reset_to_source(st_r3d, r3d_context::frame_count(clip), source);
  // Clips open at half resolution with the sidecar's look.
  r3d_resolution = 2;
  // The shift halves the full size to match the resolution set above: 4096 x 2160 becomes 2048 x
  // 1080, and an odd size loses its last half pixel.
  width = r3d_context::width(clip) >> 1;
  height = r3d_context::height(clip) >> 1;
  r3d_settings.preset = 3;
  r3d_context::color_settings(clip, r3d_settings);
  reset_frame_states();
  release_images();
  return true;
}

bool track_info::open_zova(const std::string& source, std::int32_t composition_rate) {
  int code = 0;
  zova_context_ptr z = zova_open_shared(source, code);
  if (!z) {
    report_open_error_code(source, code);
    return false;
  }
  std::array<std::uint8_t, zova_header_bytes> header;
  zova_copy_header(header.data(), z.get());
  const std::uint32_t n = zova_header_u32(header.data(), zova_field::frame_count);
  // Tested before the first member is assigned, so a file that opens but holds nothing leaves the
  // layer unchanged.
  if (n == 0) {
    report_open_error_text(source, "file has zero frames");
    return false;
  }
  zova = z;
  rate = composition_rate;
  native_rate = ratio_rate_x100(zova_header_u32(header.data(), zova_field::rate_numerator),
                                zova_header_u32(header.data(), zova_field::rate_denominator));
  reset_to_source(st_zova, layer_arith::narrow(n), source);
  width = layer_arith::narrow(zova_header_u32(header.data(), zova_field::width));
  height = layer_arith::narrow(zova_header_u32(header.data(), zova_field::height));
  // The sound loads in the background through a context of its own, in a buffer never
  // larger than the file.
  audio.reset();
  // Any header value but 1 leaves the layer without a track, since the old one was dropped just
  // before. The loader is given source_frame_count, so reset_to_source has to run first.
  if (zova_header_u32(header.data(), zova_field::audio) == 1)
    audio = zova_load_audio(source, static_cast<std::uint32_t>(source_frame_count));
  // Sound is only ever switched on here; a movie without a track leaves audible as it stood.
  if (audio) audible = true;
  return true;
}

bool track_info::open_directshow(const std::string& source, std::int32_t composition_rate,
                                 std::int32_t& code) {
  std::uint32_t result = 0;
  std::shared_ptr<dshow_context> d = dshow_context::open(source, result);
  // Handed over before the result is tested, so the caller has the code after a failure too. This
  // loader prints nothing itself.
  code = static_cast<std::int32_t>(result);
  if (!d) return false;
  // The source's own duration is kept apart from the one used for counting: when it is 0, c falls
  // back to the composition's rate while native_rate must stay 0.
  const std::int64_t own = d->frame_duration();
  const std::int64_t c = directshow_frame_time(own, composition_rate);
  directshow = d;
  reset_to_source(st_directshow, directshow_frame_count(d->duration(), c), source);
  rate = composition_rate;
  native_rate = directshow_native_rate(own);
  width = source_width(d);
  height = source_height(d);
  frame_duration = c;
  // The sound is looked for through the AVI reader first, and the DirectShow one is tried only
  // when that finds none.
  audio = open_avi_audio(source);
  if (!audio) audio = open_dshow_audio(source);
  if (audio) audible = true;
  return true;
}

bool track_info::open_avi(const std::string& source, std::int32_t composition_rate,
                          std::int32_t& code) {
  std::shared_ptr<avi_context> a = avi_context::open(source, code);
  if (!a) return false;
  const std::int32_t n = a->frame_count();
  if (n <= 0) {
    // The open itself succeeded, so code holds no failure yet; without a value here the caller
    // would see false with nothing to explain it.
    code = avi_without_frames;
    return false;
  }
  avi = a;
  reset_to_source(st_avi, n, source);
  width = source_width(a);
  height = source_height(a);
  rate = composition_rate;
  native_rate = rate_x100(a->frame_rate());
  audio = open_avi_audio(source);
  if (!audio) audio = open_dshow_audio(source);
  if (audio) audible = true;
  return true;
}

bool track_info::open_movie(const std::string& source, std::int32_t composition_rate,
                            std::int32_t& code) {
  std::shared_ptr<qt_context> m = qt_context::open(source, code);
  // A null movie stops at the left operand, and the code set by the open stays for the caller.
  return m && attach_movie(std::move(m), source, composition_rate);
}

// Kept apart from open_movie so that a reader which is already running can be attached; open_movie
// ends here too.
bool track_info::attach_movie(std::shared_ptr<qt_context> m, const std::string& source,
                              std::int32_t composition_rate) {
  if (!m) return false;
  movie = m;
  rate = composition_rate;
  // Must come before the frame count below, which uses native_rate and falls back to the
  // composition's rate when it is 0.
  native_rate = rate_x100(m->frame_rate());
  reset_to_source(st_quicktime,
                  movie_frame_count(m->duration(), m->time_scale(), native_rate, composition_rate),
                  source);
  width = m->width();
  height = m->height();
  audio = qt_context::open_audio(m);
  if (audio) audible = true;
  return true;
}

bool track_info::open_wave(const std::string& source, std::int32_t composition_rate) {
  wave_context_ptr sound;
  // Handlers are tried in order, so the one for std::exception stands last; placed earlier it
  // would also take std::bad_alloc, which derives from it. Each handler reports and returns before
  // the layer is changed.
  try {
    sound = open_wave_layer(source);
  } catch (const io::exception& error) {
    report_io_error(error);
    return false;
  } catch (const std::bad_alloc&) {
    report_out_of_memory(source);
    return false;
  } catch (const std::exception& error) {
    report_exception(source, error);
    return false;
  }
  if (!sound) return false;
  audio = sound;
  rate = composition_rate;
  // A sound has no frame rate of its own; its length in frames follows from the composition's rate
  // alone.
  native_rate = 0;
  // Saved because reset_to_source turns visible on.
  const bool shown = visible;  // a sound layer keeps its visibility
  reset_to_source(st_wave, wave_frame_count(composition_rate, sound->duration()), source);
  visible = shown;
  audible = true;
  return true;
}

bool track_info::open_rtv(const std::string& source) {
  if (!rtv_library_present()) {
    // The loader's own codes tell its failures apart: -1 for no library, -2 for no frames, -3 for
    // properties that cannot be read.
    report_open_error_code(source, -1);
    return false;
  }
  const std::int32_t n = ReadRTVNumberOfFrames(source);
  if (n <= 0) {
    report_open_error_code(source, -2);
    return false;
  }
  std::uint8_t reserved1 = 0, fields = 0, alpha = 0, reserved2 = 0;
  std::int32_t w = 0, h = 0;
  double fps = 0;
  std::int64_t reserved3 = 0;
  if (!GetRTVProperties(source, &reserved1, &w, &h, &fps, &fields, &alpha, &reserved2,
                        &reserved3)) {
    report_open_error_code(source, -3);
    return false;
  }
  reset_to_source(st_rtv, n, source);
  // Has to follow reset_to_source, which sets the alpha mode to ignore.
  if (alpha) alpha_mode = img::alpha_type::pm;
  width = w;
  // With fields the file states the height of one field, so the picture is twice as high: 243
  // becomes 486. The product is formed in 64 bits before it is narrowed.
  height = fields ? layer_arith::narrow(std::int64_t{h} * 2) : h;
  native_rate = rtv_native_rate(fps, fields != 0);
  rtv_fields = fields != 0;
  rtv_alpha = alpha != 0;
  return true;
}

bool track_info::open_cine(const std::string& source) {
  std::int32_t code = 0;
  cine_source c = cine_open(source, code);
  if (!c) {
    report_open_error_code(source, code);
    return false;
  }
  cine = c;
  // The library gives whole frames per second; widening first keeps a high camera rate from
  // overflowing, and 2400 becomes 240000.
  native_rate = layer_arith::narrow(std::int64_t{cine_frame_rate(c)} * 100);
  reset_to_source(st_ph_cine, cine_frame_count(c), source);
  width = cine_width(c);
  height = cine_height(c);
  return true;
}

// Sets the fields itself instead of calling reset_to_source, because the name is the block's, the
// alpha mode is the caller's and the length comes from still_length.
bool track_info::open_shared_memory(const std::string& source, double still_length,
                                    img::alpha_type alpha) {
  constexpr std::string_view prefix = "shm:/";
  // A path without the prefix is turned down silently, before any block is looked up.
  if (source.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string block = source.substr(prefix.size());
  shmem_context_ptr s;
  try {
    s = shmem_context::open(block);
  } catch (const io::exception& e) {
    // A picture above the budget, said like the open errors of the other sources.
    report_io_error(e);
    return false;
  }
  if (!s) return false;
  shared_memory = s;
  start_frame = 0;
  in_fraction = 0.0;
  out_fraction = 1.0;
  name = block;
  width = s->width();
  height = s->height();
  // Kept with its prefix, because reopen passes path through the prefix check again.
  path = source;
  alpha_mode = alpha;
  blend_mode = img::blend_type::normal;
  visible = true;
  kind = st_shmem;
  source_frame_count = 1;
  frame_states.assign(1, fs_unknown);
  set_length_scale(still_length);
  // The render tells how its pixels are encoded.
  const int space = s->color_space_code();
  // Only codes 1 and 2 are passed on; with any other the layer keeps the colour space it had.
  if (space == 1 || space == 2) set_color_space(space);
  return true;
}

bool track_info::attach_video_input(const std::shared_ptr<video_input_device>& device,
                                    const std::string& layer_name, double still_length) {
  const std::string device_label = video_input_device_name(device);
  std::shared_ptr<video_input_context> v = video_input_context::open(device);
  if (!v) return false;
  // Assigned only once the device has started, so a failed start does not leave its label on the
  // layer.
  device_name = device_label;
  video_input = v;
  start_frame = 0;
  in_fraction = 0.0;
  out_fraction = 1.0;
  name = layer_name;
  width = v->width();
  height = v->height();
  alpha_mode = img::alpha_type::ignore;
  blend_mode = img::blend_type::normal;
  visible = true;
  kind = st_video;
  source_frame_count = 1;
  frame_states.assign(1, fs_unknown);
  set_length_scale(still_length);
  return true;
}

// Runs the loader of the layer's kind again on the stored path and rate. The loaders reset the
// placement, so start and trim go back to their defaults, while visible and audible are put back
// afterwards, whether or not the open succeeded.
void track_info::reopen() {
  const bool shown = visible;
  const bool heard = audible;
  const std::int32_t had = kind;
  std::int32_t code = 0;
  bool opened = false;
  switch (kind) {
    case st_rtv:
      opened = open_rtv(path);
      break;
    case st_avi:
      opened = open_avi(path, rate, code);
      break;
    case st_directshow:
      opened = open_directshow(path, rate, code);
      break;
    case st_quicktime:
      opened = open_movie(path, rate, code);
      break;
    case st_wave:
      opened = open_wave(path, rate);
      break;
    case st_shmem:
      // The earlier still length and alpha mode are not carried over: the block comes back one
      // frame long with its alpha ignored.
      opened = open_shared_memory(path, 1.0, img::alpha_type::ignore);
      break;
    case st_ph_cine:
      opened = open_cine(path);
      break;
    case st_video:
      opened = open_capture_device();
      break;
    case st_r3d:
      opened = open_r3d(path);
      break;
    case st_zova:
      opened = open_zova(path, rate);
      break;
    default:
      // Kinds without a loader here leave at once, with their placement untouched.
      return;
  }
  if (!opened) {
    // The layer stays in place without a source, and previous_kind keeps what it was.
    kind = st_none;
    previous_kind = had;
  }
  visible = shown;
  audible = heard;
}

bool track_info::embed() {
  // Taken first, because display_name depends on kind and image_layer, and both are changed below.
  const std::string shown_name = display_name();
  if (kind == st_image) {
    // The file is read into a fresh image, which becomes the layer's picture only when the import
    // succeeds; a throw leaves the layer as it was.
    auto still = std::make_shared<img::image>();
    try {
      img::import_image(*still, frame_name(0).c_str(), nullptr, &image_layer);
    } catch (const std::exception&) {
      return false;
    }
    picture = std::move(still);
    kind = st_clipboard_image;
    // The picture now holds just the image layer that was read, so the choice of layer and the
    // file versions no longer apply.
    image_layer = img::layer{};
    image_layers.clear();
    version.clear();
    versions.clear();
  } else if (kind == st_wave) {
    // Only a whole decoded track can stand in for the file.
    if (!audio || audio->loading() || audio->loaded_bytes() < audio->samples().size()) return false;
    kind = st_embedded_audio;
  } else {
    return false;
  }
  name = "[" + shown_name + "]";
  return true;
}

std::string track_info::display_name() const {
  // Only stills and sequences carry the suffix; a leftover image_layer on another kind is ignored.
  if ((kind == st_image || kind == st_sequence) && image_layer.kind != 0)
    return name + " [" + image_layer.name + "]";
  return name;
}

bool track_info::read_rtv_frame(std::int32_t s, img::image& out) const {
  if (!rtv_library_present() || s < 0) return false;
  const std::int32_t w = width;
  const std::int32_t h = height;
  const bool f = rtv_fields;
  const bool a = rtv_alpha;
  // Throws std::length_error for a size no picture can hold, before anything is allocated.
  const std::uint64_t pixels = img::plane_size(8, w, h);
  // An empty picture ends here, before buffers are made or the library is called.
  if (pixels == 0) return false;
  // 4:2:2 colour takes two bytes a pixel, but each field holds half the rows, so with fields one
  // buffer needs pixels bytes. Alpha takes one byte a pixel and halves the same way: a 4 x 4 frame
  // with fields needs 16 colour and 8 alpha bytes a field, each raised to 512.
  std::vector<std::uint8_t> colour1(round_up_512(f ? pixels : pixels * 2));
  std::vector<std::uint8_t> colour2(f ? round_up_512(pixels) : 0);
  std::vector<std::uint8_t> alpha1(a ? round_up_512(f ? pixels / 2 : pixels) : 0);
  std::vector<std::uint8_t> alpha2(a && f ? round_up_512(pixels / 2) : 0);
  // data() of an empty vector need not be null, so a buffer that is not wanted is turned into a
  // null pointer explicitly.
  auto at = [](std::vector<std::uint8_t>& v) { return v.empty() ? nullptr : v.data(); };
  if (!ReadRTVFile(path, s, at(colour1), at(colour2), at(alpha1), at(alpha2), 0, false))
    return false;
  // Created only after the read has succeeded, so a failed read leaves out as it was. The fourth
  // plane exists only with alpha.
  out.create(a ? "BGRA" : "BGR", 8, w, h);
  const std::size_t row = static_cast<std::size_t>(w);
  auto plane_row = [&](int p, std::size_t y) { return out.planes[p].data() + y * row; };
  if (!f) {
    img::yuv422_to_planes(colour1.data(), out.planes[0].data(), out.planes[1].data(),
                          out.planes[2].data(), pixels);
  } else {
    // Row j of a field goes to picture row 2 * j + field, so in a picture of 4 rows the first
    // field fills 0 and 2 and the second 1 and 3. open_rtv doubled the height, so h is even here.
    for (std::size_t j = 0; j < static_cast<std::size_t>(h / 2); ++j) {
      for (int field = 0; field < 2; ++field) {
        // A source row is 2 * row bytes long, while a plane row is row bytes.
        const std::uint8_t* from = (field ? colour2 : colour1).data() + j * 2 * row;
        const std::size_t y = 2 * j + field;
        img::yuv422_to_planes(from, plane_row(0, y), plane_row(1, y), plane_row(2, y), row);
      }
    }
  }
  if (a) {
    if (!f) {
      // Copies pixels bytes rather than the whole vector, whose size was rounded up and may exceed
      // the plane.
      std::copy_n(alpha1.begin(), pixels, out.planes[3].begin());
    } else {
      for (std::size_t j = 0; j < static_cast<std::size_t>(h / 2); ++j) {
        std::copy_n(alpha1.data() + j * row, row, plane_row(3, 2 * j));
        std::copy_n(alpha2.data() + j * row, row, plane_row(3, 2 * j + 1));
      }
    }
  }
  out.center[0] = w / 2;
  out.center[1] = h / 2;
  return true;
}
