// RED clips (".r3d") through the R3D kit: one opened clip with its size, rate, metadata and
// looks, and the decode of a frame at a chosen resolution into packed 10-bit log pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cache/r3d_color_settings.h"
#include "foundation/image.h"
#include "sources/r3d_kit.h"

// A decode resolution: the kit's decode mode word and the divisor of the clip's size.
struct r3d_decode_mode {
  std::uint32_t kit_mode;
  int divisor;
};
// Modes 0 full premium, 1 half premium, 2 half, 3 quarter, 4 eighth; 5 sixteenth is used
// only for the reduced cache decodes.
inline constexpr std::array<r3d_decode_mode, 6> r3d_decode_modes{{
    {0x44465250u, 1},   // "PRFD"
    {0x44485250u, 2},   // "PRHD"
    {0x44485247u, 2},   // "GRHD"
    {0x44515247u, 4},   // "GRQD"
    {0x44455247u, 8},   // "GRED"
    {0x44535247u, 16},  // "GRSD"
}};
// 16-bit planar RGB: three planes R, G, B of width x height samples.
inline constexpr std::uint32_t r3d_pixel_type_planar16 = 0x52423650u;  // "P6BR"

// A code of the kit and the interface key that names it.
struct r3d_named_code {
  int code;
  const char* key;
};
inline constexpr std::array<r3d_named_code, 4> r3d_preset_names{{
    {0, "r3d_color_preset_clip"},
    {1, "r3d_color_preset_baseline"},
    {2, "r3d_color_preset_raw"},
    {3, "r3d_color_preset_rmd"},
}};
inline constexpr std::array<r3d_named_code, 5> r3d_decode_mode_names{{
    {0, "r3d_decode_full"},
    {1, "r3d_decode_half_premium"},
    {2, "r3d_decode_half"},
    {3, "r3d_decode_quarter"},
    {4, "r3d_decode_eighth"},
}};
inline constexpr std::array<r3d_named_code, 8> r3d_color_space_names{{
    {0, "ImageColorCameraRGB"},
    {1, "ImageColorRec709"},
    {2, "ImageColorREDspace"},
    {3, "ImageColorREDcolor"},
    {4, "ImageColorSRGB"},
    {5, "ImageColorAdobe1998"},
    {6, "ImageColorREDcolor2"},
    {8, "ImageColorREDcolor3"},
}};
inline constexpr std::array<r3d_named_code, 11> r3d_gamma_curve_names{{
    {0, "ImageGammaLinear"},
    {1, "ImageGammaRec709"},
    {2, "ImageGammaREDspace"},
    {3, "ImageGammaREDlog"},
    {4, "ImageGammaPDlog685"},
    {5, "ImageGammaPDlog985"},
    {7, "ImageGammaREDgamma"},
    {8, "ImageGammaSRGB"},
    {9, "ImageGammaREDlogFilm"},
    {10, "ImageGammaREDgamma2"},
    {11, "ImageGammaREDgamma3"},
}};

// The 10-bit log code of the top 12 bits of a 16-bit sample, for linear output and for
// sRGB-encoded output.
const std::array<std::int32_t, 4096>& r3d_log_table_linear();
const std::array<std::int32_t, 4096>& r3d_log_table_srgb();

// The process kit's version (0.0 without a kit).
void r3d_sdk_version(int& major, int& minor);

// Decode buffers, reused so that a playing clip allocates nothing per frame. A decode takes
// the front buffer, grows it when it is too small and gives it back to the end; buffers are
// never shrunk. A buffer dropped without being given back (an exception) is freed.
class r3d_decode_buffer_pool {
 public:
  class buffer {
   public:
    buffer() = default;
    // The first 16-byte-aligned byte; size() bytes from there are usable.
    std::uint8_t* data() const;
    std::size_t size() const { return capacity_ >= 16 ? capacity_ - 16 : 0; }

   private:
    friend class r3d_decode_buffer_pool;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
  };

  // A buffer of at least size usable bytes; throws std::bad_alloc.
  buffer take(std::size_t size);
  void give_back(buffer b);
  // Buffers waiting in the pool.
  std::size_t idle_count() const;

  // The pool of every clip of the process, freed at exit.
  static r3d_decode_buffer_pool& process();

 private:
  mutable std::mutex lock_;  // guards idle_, held only while a buffer moves
  std::deque<buffer> idle_;
};

// One opened clip, shared by a layer and its copies; nothing in it changes after open
// except the sidecar file, which the kit alone reads and writes.
class r3d_context {
 public:
  using pointer = std::shared_ptr<r3d_context>;

  ~r3d_context();
  r3d_context(const r3d_context&) = delete;
  r3d_context& operator=(const r3d_context&) = delete;

  // The 22 ISO ratings, ascending; the vector is cleared first.
  static void iso_list(std::vector<int>& out);

  // Opens the clip at path (bytes passed to the kit unchanged). Empty on failure, with
  // code = -(kit status), or the kit's load error when there is no kit; code 0 on success.
  static pointer create(const std::string& path, std::int32_t& code);
  static pointer create(std::shared_ptr<r3d_kit> kit, const std::string& path, std::int32_t& code);

  // Full-resolution size, frame count and frame rate; 0 for an empty pointer.
  static int width(pointer c);
  static int height(pointer c);
  static int frame_count(pointer c);
  static float frame_rate(pointer c);
  // 0 without a clip, 2 for a clip recorded with two exposure tracks, else 1.
  static int hdr_mode(pointer c);

  // Fills kelvin through gamma curve for the preset that settings names.
  static void color_settings(pointer c, r3d_color_settings& settings);
  // Writes the look into the clip's sidecar file; the kit's answer is not checked.
  static void save_look(pointer c, const r3d_color_settings& settings);
  // decode() on c; false for an empty pointer.
  static bool decode_frame(pointer c, int frame, int mode, bool halve,
                           const r3d_color_settings& settings, img::image& out);

  void fill_color_settings(r3d_color_settings& settings) const;
  // Decodes frame n at the mode's resolution (mode 0..5), halved once more with point
  // sampling when halve is set, into one plane "u" of packed 10-bit log words with the
  // clip's metadata, timecodes and rate. False, with out untouched, for a frame or mode
  // outside the clip, a size that is empty at this mode or too large, or a kit failure.
  bool decode(int n, int mode, bool halve, const r3d_color_settings& settings,
              img::image& out) const;

 private:
  r3d_context() = default;
  r3d_decode_job job_for(const r3d_color_settings& settings) const;

  std::shared_ptr<r3d_kit> kit_;
  std::unique_ptr<r3d_clip> clip_;
  mutable std::mutex timecode_lock_;  // serialises the kit's timecode queries
  int frame_count_ = 0;
  r3d_look sidecar_look_{};
  r3d_look recorded_look_{};
  std::map<std::string, std::string> metadata_;
};
