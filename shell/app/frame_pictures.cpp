// The selected layer's frame and whole picture files.
#include "shell/app/frame_pictures.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "color/display_transfer.h"
#include "formats/format.h"
#include "foundation/half_kernels.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "layers/track_info.h"

namespace vkr::app {

namespace {

const track_info* selected_layer(const vkr::state& s) {
  // An index at or beyond the layer count means that no single layer is selected, and becomes null
  // here.
  const std::size_t i = s.selected_layer_index();
  return i < s.layer_count() ? &s.layer_at(i) : nullptr;
}

// The kinds whose frames come from the layer's decoder; layer_source_frame reads the others from a
// picture file or from memory.
bool is_movie_kind(std::int32_t kind) {
  switch (kind) {
    case track_info::st_avi:
    case track_info::st_directshow:
    case track_info::st_quicktime:
    case track_info::st_ph_cine:
    case track_info::st_r3d:
    case track_info::st_zova:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string selected_frame_path(const vkr::state& s) {
  const track_info* layer = selected_layer(s);
  return layer ? layer->source_file_at(s.display_frame(), true) : std::string();
}

bool selected_layer_frame(const vkr::state& s, img::image& picture, std::string& why) {
  const track_info* layer = selected_layer(s);
  if (!layer) {
    why = "Select one layer";
    return false;
  }
  const double f = layer->source_frame_at(s.display_frame());
  // Written as a negated range so that a NaN is refused too, as every comparison with it is false.
  // With 10 frames, 9.7 passes and is floored to 9, while 10.0 and -0.3 are refused.
  if (!(f >= 0 && f < layer->source_frame_count)) {
    why = "No frame is shown";
    return false;
  }
  return layer_source_frame(*layer, static_cast<std::int32_t>(std::floor(f)), picture, why);
}

// Converts into a picture of its own first, because the conversion can yield planes the result has
// no place for, then copies the colour planes and an alpha into the 8-bit result. Throws when the
// converted planes do not fit, which layer_source_frame turns into its reason text.
void display_picture(const track_info& layer, const img::image& frame, img::image& picture) {
  img::image shown;
  img::convert_with_transfer(shown, frame, layer.transfer);
  // A grey picture shows its one plane in all three colours.
  const bool colour = shown.channels[1] && shown.channels[2];
  // The search for an alpha starts behind the colour planes: at plane 3 for a colour picture, at
  // plane 1 for a grey one.
  const int first_extra = colour ? 3 : 1;
  int alpha = -1;
  // The first 'A' plane of 8 or 16 bits wins. An alpha of another depth is passed over, and the
  // result is then plain "BGR".
  for (int p = first_extra; p < 8 && alpha < 0; ++p)
    if (shown.channels[p] == 'A' && (shown.bits[p] == 8 || shown.bits[p] == 16)) alpha = p;
  picture.create(alpha >= 0 ? "BGRA" : "BGR", 8, shown.width, shown.height);
  picture.copy_attributes(shown);
  // Widened before multiplying, so that a very large picture does not overflow an int.
  const std::size_t pixels = std::size_t(shown.width) * std::size_t(shown.height);
  for (int c = 0; c < 3; ++c) {
    const int p = colour ? c : 0;
    const img::plane_data& from = shown.planes[p];
    // A plane may be larger than the picture, as only its first width times height bytes are
    // copied, but never smaller.
    if (shown.bits[p] != 8 || from.size() < pixels)
      throw std::runtime_error("The frame cannot be converted for display");
    std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(pixels),
              picture.planes[c].begin());
  }
  if (alpha < 0) return;
  const img::plane_data& a = shown.planes[alpha];
  // Plane sizes are in bytes, so a 16-bit alpha of 1920 by 1080 needs 4147200 of them, twice its
  // pixel count.
  if (a.size() < pixels * (shown.bits[alpha] / 8))
    throw std::runtime_error("The frame cannot be converted for display");
  if (shown.bits[alpha] == 8) {
    std::copy(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(pixels),
              picture.planes[3].begin());
  } else {
    // A half alpha, as a half colour picture's alpha comes through the conversion.
    const auto* half = reinterpret_cast<const std::uint16_t*>(a.data());
    // 64 bits wide, so that the row offset y * w is not computed in 32 bits. Each row writes only
    // its own part of the output, which lets the rows run in parallel.
    const std::int64_t w = shown.width;
    std::uint8_t* out = picture.planes[3].data();
#pragma omp parallel for schedule(static)
    for (std::int32_t y = 0; y < shown.height; ++y)
      img::row_half_to_byte(half + y * w, out + y * w, static_cast<std::size_t>(w));
  }
}

bool layer_source_frame(const track_info& layer, std::int32_t s, img::image& picture,
                        std::string& why) {
  // Errors from reading and from converting both end as text in why. After false the picture may
  // already have been created anew, so its content must not be used.
  try {
    img::image frame;
    // This picture is held in memory and is the same for every frame, so s is not looked at.
    if (layer.kind == track_info::st_clipboard_image && layer.picture) {
      display_picture(layer, *layer.picture, picture);
      return true;
    }
    if (is_movie_kind(layer.kind)) {
      if (layer.read_source_frame(s, frame)) {
        display_picture(layer, frame, picture);
        return true;
      }
      why = "The frame cannot be decoded";
      return false;
    }
    std::string file;
    if (layer.kind == track_info::st_image)
      file = layer.path;
    else if (layer.kind == track_info::st_sequence && s >= 0 &&
             static_cast<std::size_t>(s) < layer.file_names.size())
      file = layer.path + layer.file_names[static_cast<std::size_t>(s)];
    // Reached by the kinds without a picture file and by a sequence frame outside the list of
    // names.
    if (file.empty()) {
      why = "The layer has no frame to save";
      return false;
    }
    img::import_image(frame, file.c_str(), nullptr, &layer.image_layer);
    display_picture(layer, frame, picture);
    return true;
  } catch (const io::exception& e) {
    why = std::string(e.name()) + ": " + e.message();
  } catch (const std::exception& e) {
    why = e.what();
  }
  return false;
}

namespace {

// The last run of digits in the stem of a file name: its start and length.
bool frame_digits(const std::string& name, std::size_t& start, std::size_t& length) {
  // Digits in the extension must not count. For "shot2.0101.jp2" the stem is "shot2.0101", which
  // gives start 6 and length 4; the start also holds in the full name, since the stem is its
  // beginning.
  const std::string stem = path_stem(name);
  std::size_t end = stem.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(stem[end - 1]))) --end;
  std::size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(stem[begin - 1]))) --begin;
  // Start and length are left untouched when the name has no digits.
  if (begin == end) return false;
  start = begin;
  length = end - begin;
  return true;
}

// Quotes for the script's strings: backslashes and quotes escaped, brackets too, since
// the script would evaluate them.
std::string script_string(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // A name such as a[1].exr becomes "a\[1\].exr".
    if (ch == '\\' || ch == '"' || ch == '[' || ch == ']' || ch == '$') out += '\\';
    out += ch;
  }
  return out + "\"";
}

}  // namespace

std::string color_correction_text(const track_info& layer) {
  const img::transfer& t = layer.transfer;
  std::string text;
  // Writes the name, each value after a space, and a line end: "lift" with 1, 2 and 3 gives "lift
  // 1 2 3".
  const auto line = [&text](const char* name, auto... values) {
    text += name;
    ((text += ' ', text += std::to_string(values)), ...);
    text += '\n';
  };
  const auto channels = [&](const char* name, std::int32_t (img::transfer::*get)(int) const) {
    line(name, (t.*get)(0), (t.*get)(1), (t.*get)(2));
  };
  line("color_space", t.color_space_code());
  // Built by hand because the helper turns its values into text as numbers, which a name is not.
  text += "lookup_table_name " + t.lookup_table_name() + "\n";
  channels("exposure", &img::transfer::exposure);
  line("temperature", t.temperature());
  channels("lift", &img::transfer::lift);
  channels("gamma", &img::transfer::gamma);
  channels("gain", &img::transfer::gain);
  channels("brightness", &img::transfer::brightness);
  channels("contrast", &img::transfer::contrast);
  line("soft_clip", t.soft_clip());
  channels("hue", &img::transfer::hue);
  channels("saturation", &img::transfer::saturation);
  line("cc_disabled", int(t.cc_disabled()));
  return text;
}

std::string read_node_text(const track_info& layer) {
  std::string file = layer.source_file_path();
  if (file.empty()) return {};
  // A layer that reports no frames still gets the range 1 to 1.
  long first = 1, last = std::max<std::int32_t>(layer.source_frame_count, 1);
  std::size_t start = 0, length = 0;
  if (layer.kind == track_info::st_sequence && !layer.file_names.empty() &&
      frame_digits(layer.file_names.front(), start, length)) {
    const std::string& front = layer.file_names.front();
    const std::string& back = layer.file_names.back();
    first = std::stol(front.substr(start, length));
    std::size_t back_start = 0, back_length = 0;
    // The last number is read from the last file's name, so gaps do not shorten the range: files
    // 1, 2 and 10 end at 10, where counting them would give 3. Counting is used only when that
    // name has no digits.
    last = frame_digits(back, back_start, back_length)
               ? std::stol(back.substr(back_start, back_length))
               : first + static_cast<long>(layer.file_names.size()) - 1;
    // The digit count of the first name sets the padding: "shot.0101.exr" becomes "shot.%04d.exr".
    file = layer.path + front.substr(0, start) + "%0" + std::to_string(length) + "d" +
           front.substr(start + length);
  }
  return "Read {\n inputs 0\n file " + script_string(file) + "\n first " + std::to_string(first) +
         "\n last " + std::to_string(last) + "\n name " + "Read1\n}\n";
}

bool add_picture_layer(vkr::state& s, const platform::clipboard_picture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || (picture.channels != 3 && picture.channels != 4))
    return false;
  // Each plane must hold exactly one byte a pixel, without row padding, because the planes are
  // taken over whole below.
  const std::size_t size = static_cast<std::size_t>(picture.width) * picture.height;
  for (int c = 0; c < picture.channels; ++c)
    if (picture.planes[c].size() != size) return false;
  img::image still(picture.channels == 4 ? "BGRA" : "BGR", 8, picture.width, picture.height);
  for (int c = 0; c < picture.channels; ++c)
    still.planes[c].assign(picture.planes[c].begin(), picture.planes[c].end());
  return s.add_layer_from_clipboard(still);
}

bool write_picture_file(const img::image& picture, const std::string& path, std::string& why) {
  std::string extension = path_extension(path);
  // The extension comes with its dot, which the format lookup does not take.
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !img::is_supported(path.c_str(), extension.c_str())) {
    why = "No image format writes \"" + path_filename(path) + "\"";
    return false;
  }
  // Beside the target, so that the rename never crosses file systems.
  const std::string partial = path + ".partial-" + std::to_string(::getpid());
  try {
    // The format is passed explicitly, as the partial name no longer ends in the picture's
    // extension.
    img::export_image(picture, partial.c_str(), extension.c_str());
  } catch (const io::exception& e) {
    std::error_code ignored;
    // The form with an error code does not throw, so a failed clean-up cannot hide the reason for
    // the failed export.
    std::filesystem::remove(partial, ignored);
    why = e.message();
    return false;
  } catch (const std::exception& e) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    why = e.what();
    return false;
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    // Read before the removal below, which may change errno.
    why = std::strerror(errno);
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return false;
  }
  return true;
}

}  // namespace vkr::app
