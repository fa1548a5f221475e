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

#include "formats/format.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "layers/track_info.h"

namespace vkr::app {

namespace {

const track_info* selected_layer(const vkr::state& s) {
  const std::size_t i = s.selected_layer_index();
  return i < s.layer_count() ? &s.layer_at(i) : nullptr;
}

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
  if (!(f >= 0 && f < layer->source_frame_count)) {
    why = "No frame is shown";
    return false;
  }
  return layer_source_frame(*layer, static_cast<std::int32_t>(std::floor(f)), picture, why);
}

bool layer_source_frame(const track_info& layer, std::int32_t s, img::image& picture,
                        std::string& why) {
  try {
    if (layer.kind == track_info::st_clipboard_image && layer.picture) {
      picture = *layer.picture;
      return true;
    }
    if (is_movie_kind(layer.kind)) {
      if (layer.read_source_frame(s, picture)) return true;
      why = "The frame cannot be decoded";
      return false;
    }
    std::string file;
    if (layer.kind == track_info::st_image)
      file = layer.path;
    else if (layer.kind == track_info::st_sequence && s >= 0 &&
             static_cast<std::size_t>(s) < layer.file_names.size())
      file = layer.path + layer.file_names[static_cast<std::size_t>(s)];
    if (file.empty()) {
      why = "The layer has no frame to save";
      return false;
    }
    img::import_image(picture, file.c_str(), nullptr, &layer.image_layer);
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
  const std::string stem = path_stem(name);
  std::size_t end = stem.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(stem[end - 1]))) --end;
  std::size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(stem[begin - 1]))) --begin;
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
    if (ch == '\\' || ch == '"' || ch == '[' || ch == ']' || ch == '$') out += '\\';
    out += ch;
  }
  return out + "\"";
}

}  // namespace

std::string color_correction_text(const track_info& layer) {
  const img::transfer& t = layer.transfer;
  std::string text;
  const auto line = [&text](const char* name, auto... values) {
    text += name;
    ((text += ' ', text += std::to_string(values)), ...);
    text += '\n';
  };
  const auto channels = [&](const char* name, std::int32_t (img::transfer::*get)(int) const) {
    line(name, (t.*get)(0), (t.*get)(1), (t.*get)(2));
  };
  line("color_space", t.color_space_code());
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
  long first = 1, last = std::max<std::int32_t>(layer.source_frame_count, 1);
  std::size_t start = 0, length = 0;
  if (layer.kind == track_info::st_sequence && !layer.file_names.empty() &&
      frame_digits(layer.file_names.front(), start, length)) {
    const std::string& front = layer.file_names.front();
    const std::string& back = layer.file_names.back();
    first = std::stol(front.substr(start, length));
    std::size_t back_start = 0, back_length = 0;
    last = frame_digits(back, back_start, back_length)
               ? std::stol(back.substr(back_start, back_length))
               : first + static_cast<long>(layer.file_names.size()) - 1;
    file = layer.path + front.substr(0, start) + "%0" + std::to_string(length) + "d" +
           front.substr(start + length);
  }
  return "Read {\n inputs 0\n file " + script_string(file) + "\n first " + std::to_string(first) +
         "\n last " + std::to_string(last) + "\n name " + "Read1\n}\n";
}

bool add_picture_layer(vkr::state& s, const platform::clipboard_picture& picture) {
  if (picture.width <= 0 || picture.height <= 0 || (picture.channels != 3 && picture.channels != 4))
    return false;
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
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !img::is_supported(path.c_str(), extension.c_str())) {
    why = "No image format writes \"" + path_filename(path) + "\"";
    return false;
  }
  // Beside the target, so that the rename never crosses file systems.
  const std::string partial = path + ".partial-" + std::to_string(::getpid());
  try {
    img::export_image(picture, partial.c_str(), extension.c_str());
  } catch (const io::exception& e) {
    std::error_code ignored;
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
    why = std::strerror(errno);
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return false;
  }
  return true;
}

}  // namespace vkr::app
