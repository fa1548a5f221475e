// Layers that do not come from opening a file (clipboard pictures among them), and the
// search for the other eye of a stereo pair: by image layer or by a left/right word in the
// file or folder name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format.h"
#include "foundation/image.h"

struct track_info;

namespace vkr {

class state;

// The shell's clipboard picture; tests use a fake.
class clipboard_image_source {
 public:
  virtual ~clipboard_image_source() = default;
  // False when the clipboard holds no picture.
  virtual bool get_image(img::image& picture) = 0;
};

// A layer of the clipboard's picture; false when it holds none.
bool paste_clipboard_picture(state& s, clipboard_image_source& clipboard);

// Fills the layer as a still of the picture lasting one second at fps frames per second.
void fill_clipboard_layer(const img::image& picture, track_info& layer, std::int32_t fps);

// Index-aligned left and right words.
inline constexpr std::array<std::string_view, 6> stereo_left_tokens{"left", "Left", "LEFT",
                                                                    "L",    "lf",   "LF"};
inline constexpr std::array<std::string_view, 6> stereo_right_tokens{"right", "Right", "RIGHT",
                                                                     "R",     "rt",    "RT"};
using stereo_word_table = std::array<std::string_view, 6>;

// The last position where the word stands alone (no ASCII letter or digit touches it).
std::optional<std::size_t> rfind_word(std::string_view text, std::string_view word);
// Up to n times, the rightmost word of from (the earlier entry on a tie) becomes its
// counterpart in to.
void replace_rightmost_words(std::string& text, const stereo_word_table& from,
                             const stereo_word_table& to, std::int32_t n);
bool strip_suffix(std::string_view text, std::string_view suffix, std::string& stem);
const img::layer* find_image_layer_by_name(const std::vector<img::layer>& layers,
                                           std::string_view name);

struct stereo_partner {
  std::int32_t own_view = 0;  // 0 left, 1 right
  std::string partner_path;
  std::int32_t partner_view = 1;
  std::int32_t replacements = 0;
};
// Replaces left words by right ones from the end of the path until an existing file is
// named, then the other way round.
std::optional<stereo_partner> find_stereo_partner_path(const std::string& path);

// Each makes the copy the other eye of the layer and sets both target views; false, with
// both unchanged, when no partner is found.
bool stereo_partner_by_image_layer(track_info& layer, track_info& copy);
bool stereo_partner_by_prefix(track_info& layer, track_info& copy, const std::string& prefix);
bool stereo_partner_by_file(track_info& layer, track_info& copy);
bool stereo_partner_by_sequence(track_info& layer, track_info& copy);

}  // namespace vkr
