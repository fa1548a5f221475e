// The layers' information text, caption, display name and frame number from the file name.
#include "layers/layer_info.h"

#include <cmath>
#include <cstdio>

#include "audio/wave_context.h"
#include "foundation/format.h"
#include "foundation/path.h"
#include "foundation/string_table.h"
#include "foundation/text.h"
#include "layers/layer_paths.h"
#include "layers/track_info.h"
#include "sources/avi_context.h"
#include "sources/qt_context.h"
#include "sources/shm_context.h"

namespace {

// Builds the texts a user reads about a layer, from the layer's own fields and its audio, movie or
// shared-memory object. info_text appends section after section to one string, and each section
// brings its own leading separator, so an absent section leaves no gap but reordering changes the
// layout. caption makes a single line, with bracketed additions that each depend on a condition.
// The small helpers turn raw values into labels, and the two share render_time_parts and the
// channel and codec names. frame_number_from_name stands apart and reads digits from the file name
// of the current frame.
template <class... Args>
std::u16string printf16(const char* format, Args... args) {
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n <= 0) return {};
  // snprintf returns the length the full text would have had, so the count is capped at 127, the
  // characters stored before the terminator. Longer output is cut.
  return utf8_to_utf16(std::string_view(buffer, std::min<std::size_t>(n, sizeof buffer - 1)));
}

const char* kind_key(std::int32_t kind) {
  // The position is the kind's numeric value, so the order must follow the kind values. Kind 15
  // has a null entry, which callers must test for.
  static const char* const keys[track_info::kind_limit] = {"ti_st_none",
                                                           "ti_st_image",
                                                           "ti_st_sequence",
                                                           "ti_st_rtv",
                                                           "ti_st_avi",
                                                           "ti_st_directshow",
                                                           "ti_st_quicktime",
                                                           "ti_st_wave",
                                                           "ti_st_clipboard_image",
                                                           "ti_st_shmem",
                                                           "ti_st_adjustment",
                                                           "ti_st_brush",
                                                           "ti_st_brush_sequence",
                                                           "ti_st_ph_cine",
                                                           "ti_st_text",
                                                           nullptr,
                                                           "ti_st_video",
                                                           "ti_st_embedded_audio",
                                                           "ti_st_r3d",
                                                           "ti_st_zova"};
  return kind >= 0 && kind < track_info::kind_limit ? keys[kind] : nullptr;
}

// log10 has no finite value at 0, so silence is shown as -96 dB. The smallest non-zero 16-bit
// peak, 1/32767, gives about -90.3 dB and stays above that floor.
double decibels(double fraction) { return fraction > 0 ? 20.0 * std::log10(fraction) : -96.0; }

// Other kinds may still carry an image_layer from earlier use, so the kind is tested as well as
// the image layer.
bool has_image_layer_name(const track_info& layer) {
  return (layer.kind == track_info::st_image || layer.kind == track_info::st_sequence) &&
         layer.image_layer.kind != 0;
}

// The minutes, seconds and hundredths of a render time in milliseconds.
struct render_time_parts {
  // 61230 ms gives 1 minute, 1 second and 23 hundredths. The remainder is cut, not rounded, and
  // minutes run past 59 because there is no hours part.
  std::int32_t minutes, seconds, hundredths;
  explicit render_time_parts(std::uint32_t r)
      : minutes(static_cast<std::int32_t>(r / 60000)),
        seconds(static_cast<std::int32_t>((r / 1000) % 60)),
        hundredths(static_cast<std::int32_t>((r % 1000) / 10)) {}
};

}  // namespace

std::string trailing_digits(const std::string& path) {
  const std::string stem = path_stem(path);
  // Walks back from the end, so only the last run counts: "take2_b17" gives "17". A stem of digits
  // alone stops at 0 and is returned whole.
  std::size_t start = stem.size();
  while (start > 0 && stem[start - 1] >= '0' && stem[start - 1] <= '9') --start;
  return stem.substr(start);
}

std::string codec_characters(const char code[4]) {
  // The explicit length matters: the four bytes have no terminator, and a zero byte among them
  // must become "." instead of ending the text.
  std::string text(code, 4);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '.';
  return text;
}

std::string codec_characters(std::uint32_t code) {
  // Shifting makes the order independent of the machine's byte order: 0x6a706567 gives "jpeg".
  const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                         static_cast<char>(code >> 8), static_cast<char>(code)};
  return codec_characters(bytes);
}

const char* view_short_name(std::int32_t view) {
  // Indexed by the view value. Several values share a label, so a label can't be turned back into
  // a view. The bound 13 below is the length of this table.
  static const char* const names[] = {"B", "B",  "RG",  "G", "G", "RB", "R",
                                      "R", "GB", "RGB", "A", "L", "Z"};
  return view >= 0 && view < 13 ? names[view] : "";
}

// The time t only selects the file shown in the last section; res and caching_off only go into the
// size query.
std::u16string track_info::info_text(double t, std::int32_t res, bool caching_off) const {
  std::u16string text = utf8_to_utf16(name);
  if (const char* key = kind_key(kind)) text += u", " + translate(key);
  if (source_frame_count > 1)
    text += printf16(", %d ", source_frame_count) + translate("ti_frames");

  // Sound kinds take this branch even without an audio object, so they never show a picture size
  // or frame rate.
  if (kind == st_wave || kind == st_embedded_audio) {
    if (audio) {
      const wave_format f = audio->format();
      text += printf16("\n%d kHz, %d bit, ", f.samples_per_second / 1000, f.bits_per_sample);
      text += translate(f.channels == 1 ? "ti_wave_mono" : "ti_wave_stereo");
      const double d = audio->duration();
      // The whole seconds are split first: 83.5 gives s = 83, hence 0 hours, 1 minute, 23 seconds,
      // and the remaining 0.5 becomes 50 hundredths.
      const auto s = static_cast<std::int64_t>(d);
      text += printf16(", %d:%02d:%02d.%02d", static_cast<int>(s / 3600),
                       static_cast<int>(s / 60 - 60 * (s / 3600)), static_cast<int>(s % 60),
                       static_cast<int>((d - static_cast<double>(s)) * 100));
    }
  } else if (kind != st_adjustment) {
    const std::int32_t w = display_width(res, caching_off);
    const std::int32_t h = display_height(res, caching_off);
    if (w > 0 && h > 0) text += printf16(", %dx%d", w, h);
    // native_rate is in hundredths of a frame per second, so 2500 reads as 25.00. Zero means no
    // rate is shown.
    if (native_rate != 0) text += printf16(", %.2f fps", native_rate / 100.0);
  }

  std::string codec;
  if (kind == st_avi && avi) {
    char code[4];
    // The bytes in code are read only after codec_type reports success, since nothing initialises
    // them before.
    if (avi->codec_type(code)) codec = codec_characters(code);
  } else if (kind == st_quicktime && movie && movie->codec_type() != 0) {
    codec = codec_characters(static_cast<std::uint32_t>(movie->codec_type()));
  }
  if (!codec.empty()) text += u", codec: " + utf8_to_utf16(codec);

  // Not tied to the sound kinds: any layer with an audio object gets its peak lines.
  if (audio) {
    const std::int32_t p = audio->compute_peak();
    text += u"\n\n";
    text += lib::format(translate("ti_peak_audio_volume"), p / 32767.0, decibels(p / 32767.0));
    if (audible && volume != 100) {
      // Widened to 64 bits before multiplying so that the product can't overflow. A peak of 32767
      // at volume 50 gives 16383, about -6 dB.
      const auto q = static_cast<std::int32_t>(static_cast<std::int64_t>(p) * volume / 100);
      text += lib::format(translate("ti_peak_audio_volume2"), q / 32767.0, decibels(q / 32767.0),
                          volume);
    }
  }

  if (kind == st_shmem && shared_memory) {
    const img::shm_frame_header header = shared_memory->header();
    const std::string project = header.scene_name;
    // Records whether this section has begun. Its first line needs an extra newline to leave one
    // empty line above it; later lines follow directly.
    bool lines = false;
    if (!project.empty()) {
      text += u"\n\n" + lib::format(translate("ti_shm_project"), utf8_to_utf16(project));
      lines = true;
    }
    if (header.frame_number != -1) {
      if (!lines) text += u"\n";
      text += u"\n" + lib::format(translate("ti_shm_frame"), header.frame_number);
      lines = true;
    }
    if (header.render_time != 0) {
      if (!lines) text += u"\n";
      const render_time_parts r(header.render_time);
      text += u"\n" + lib::format(translate("ti_shm_rtime"), r.minutes, r.seconds, r.hundredths);
    }
  }

  const std::int32_t s = source_index_at(t);
  // A time with no source frame leaves out the path.
  if (s >= 0 && s < source_frame_count) {
    std::string path_shown;
    switch (kind) {
      case st_sequence:
        if (static_cast<std::size_t>(s) < file_names.size()) path_shown = path + file_names[s];
        break;
      // These kinds show no path. A st_shmem layer goes to the default case instead and shows its
      // path when that isn't empty.
      case st_clipboard_image:
      case st_adjustment:
      case st_brush:
      case st_brush_sequence:
      case st_text:
      case 15:
      case st_video:
      case st_embedded_audio:
        break;
      default:
        path_shown = path;
    }
    if (!path_shown.empty()) text += u"\n\n" + utf8_to_utf16(path_shown);
  }
  return text;
}

std::u16string track_info::caption(double t) const {
  if (kind == st_shmem && shared_memory) {
    const img::shm_frame_header header = shared_memory->header();
    const std::string project = header.scene_name;
    // The project and the frame number must both be present for the live caption; otherwise the
    // layer's name stands alone, without the bracketed additions below.
    if (!project.empty() && header.frame_number != -1) {
      std::u16string text = utf8_to_utf16(project);
      text += lib::format(translate("ti_shm_caption_frame"), header.frame_number);
      if (header.render_time != 0) {
        const render_time_parts r(header.render_time);
        text += lib::format(translate("ti_shm_caption_rtime"), r.minutes, r.seconds, r.hundredths);
      }
      return text;
    }
  }
  if (kind == st_shmem) return utf8_to_utf16(name);

  std::string c = name;
  if (kind == st_sequence) {
    const std::int32_t s = source_index_at(t);
    // An index outside the list keeps the layer's name. Otherwise the folder's last component and
    // the file are joined, as in "plate_v002/plate.0003.exr".
    if (s >= 0 && static_cast<std::size_t>(s) < file_names.size())
      c = path_filename(path_strip_separator(path)) + "/" + file_names[s];
  }
  if (has_image_layer_name(*this)) c += " [" + image_layer.name + "]";
  if (layer_view != vkr::view_rgb) c += std::string(" [") + view_short_name(layer_view) + "]";
  // The version is shown only when there is more than one to choose from, and shortened to its
  // token: "v003_comp" reads "v003". A version without a token is shown whole.
  if (versions.size() > 1) {
    std::string token = version;
    std::string prefix, suffix;
    if (split_version_token(version, prefix, token, suffix))
      c += " [" + token + "]";
    else
      c += " [" + version + "]";
  }
  return utf8_to_utf16(c);
}

std::string track_info::frame_number_from_name(double display_frame) const {
  if (kind != st_image && kind != st_sequence) return "";
  // The display frame is first mapped to a source frame, so the digits belong to the file behind
  // it. A negative result has no file.
  const auto s = static_cast<std::int32_t>(source_frame_at(display_frame));
  if (s < 0) return "";
  return trailing_digits(frame_name(s));
}
