// One layer of the composition: its source, where it lies on the timeline, how it is
// placed, cropped, colour-corrected, keyed and blended, and the pictures it holds.
//
// A plain record with public members and value semantics: the player state holds layers
// by value, preload tasks and undo actions hold copies. A copy is the same layer (same id)
// and shares the source contexts and the held pictures; the canvases, the capture and
// direct-load images and the two derived transfers are its own. A layer belongs to the UI
// thread; preload workers read private copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cache/display_copies.h"
#include "cache/frame_key.h"
#include "cache/r3d_color_settings.h"
#include "color/blend_modes.h"
#include "color/geometry.h"
#include "color/text_attr.h"
#include "color/transfer.h"
#include "formats/format.h"
#include "foundation/channel_view.h"
#include "foundation/color.h"
#include "foundation/image.h"
#include "layers/color_key.h"

class avi_context;
class dshow_context;
class qt_context;
class wave_context;
class shmem_context;
class cine_file;
class r3d_context;
struct zova_load_context;
class video_input_context;
struct video_input_device;
class layer_state;

// The stereo eye(s) a layer shows in.
enum target_view_type : std::int32_t {
  tv_left = 0,
  tv_right = 1,
  tv_both = 2,
  tv_side_by_side_full = 3,  // the frame holds both eyes at full width
  tv_side_by_side_half = 4,
};

struct track_info {
  // Source kinds, as compositions store them; 15 is never produced.
  enum source_type : std::int32_t {
    st_none = 0,
    st_image = 1,
    st_sequence = 2,
    st_rtv = 3,
    st_avi = 4,
    st_directshow = 5,
    st_quicktime = 6,
    st_wave = 7,
    st_clipboard_image = 8,
    st_shmem = 9,
    st_adjustment = 10,
    st_brush = 11,
    st_brush_sequence = 12,
    st_ph_cine = 13,
    st_text = 14,
    st_video = 16,
    st_embedded_audio = 17,
    st_r3d = 18,
    st_zova = 19,
  };
  static constexpr std::int32_t kind_limit = 20;  // kinds are 0..19

  // One byte per source frame.
  enum frame_state : std::uint8_t {
    fs_unknown = 0,    // not looked up yet
    fs_missing = 1,    // not in the frame cache, or no picture held
    fs_available = 2,  // in the frame cache, or a canvas exists
    fs_failed = 3,     // the last fetch of the frame failed
  };

  // The file-time test of a shown still runs at most this often.
  static constexpr std::uint32_t file_check_interval_ms = 2000;

  // ---- members, in the record's order

  std::int32_t id;  // 1, 2, 3, ... in construction order; 0 names no layer
  std::int32_t kind = st_none;
  std::int32_t previous_kind = st_none;  // the kind before the last reopen
  std::int32_t source_frame_count = 0;   // 1 for still kinds
  // Frames per second x 100: the composition's rate passed to the loader (the rate frames
  // are counted in when the source has none), and the source's own (0 when it has none).
  std::int32_t rate = 0;
  std::int32_t native_rate = 0;
  // The file; a sequence's folder with its trailing separator; "shm:/" and a block name.
  std::string path;
  std::string pattern;     // a sequence's file-name pattern: '?' one digit, '*' any digits
  std::string range_spec;  // the frame list a sequence was opened with, when given
  std::vector<std::string> file_names;  // every source frame's file, relative to the folder

  // Timing: composition frames per source frame, and the in and out points as fractions
  // of the length (an out point above 1 loops).
  std::int32_t start_frame = 0;
  double length_scale = 1.0;
  double in_fraction = 0.0;
  double out_fraction = 1.0;

  std::string name;
  std::int32_t position_x = 0;  // where the layer's centre lies in the composition
  std::int32_t position_y = 0;

  img::alpha_type alpha_mode = img::alpha_type::ignore;
  img::blend_type blend_mode = img::blend_type::normal;
  img::depth_blend_type depth_mode = img::depth_blend_type::replace;
  bool visible = false;  // the loaders make a layer visible
  std::int32_t opacity = 100;
  bool invert_color = false;
  bool invert_alpha = false;
  bool invert_depth = false;

  // The alpha taken from another layer's picture.
  std::int32_t alpha_source_id = 0;       // 0 none
  std::int32_t alpha_source_channel = 3;  // 0..6 a plane, 7 luminance
  std::int32_t alpha_source_range = 0;    // 0 none, 1..3 a fixed curve
  bool alpha_source_invert = false;
  bool alpha_source_stretch = false;       // scale that picture to this layer's size
  std::int32_t alpha_source_mode = 0;      // 0 replace, 1 and 2 combine with our own channel
  std::int32_t alpha_source_channel2 = 3;  // our channel in modes 1 and 2

  img::transfer transfer;
  bool auto_update = false;  // re-read an image or sequence frame whose file changed
  bool caching_disabled = false;

  double pixel_aspect = 1.0;
  std::int32_t scale_x = 100;  // percent
  std::int32_t scale_y = 100;
  bool flip_x = false;
  bool flip_y = false;
  bool border = false;
  lib::color border_color{255, 58, 107, 139};
  // The crop rectangle in source pixels, its centre measured from the layer's centre.
  bool crop_enabled = false;
  std::int32_t crop_x = 0;
  std::int32_t crop_y = 0;
  std::int32_t crop_width = 0;
  std::int32_t crop_height = 0;

  // Whether the property panel edits the three channels of a correction together.
  bool lift_linked = true;
  bool gamma_linked = true;
  bool gain_linked = true;
  bool exposure_linked = true;
  bool brightness_linked = true;
  bool contrast_linked = true;
  bool hue_linked = true;
  bool saturation_linked = true;
  bool uniform_scale = true;

  // A full-resolution source frame's size (an R3D frame's at its decode resolution); set
  // by the user for adjustment and text layers.
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool rtv_fields = false;  // each frame is two fields: the height is twice a field's
  bool rtv_alpha = false;

  // Sources, shared by every copy of the layer; at most those of its kind are set.
  std::shared_ptr<avi_context> avi;
  std::shared_ptr<dshow_context> directshow;
  std::int64_t frame_duration = 0;  // DirectShow, in 100-nanosecond units
  std::shared_ptr<qt_context> movie;
  std::shared_ptr<wave_context> audio;  // the layer's sound, whatever its kind
  std::shared_ptr<img::image> picture;  // the still of a clipboard-image layer
  std::shared_ptr<shmem_context> shared_memory;
  img::image canvas;                            // a brush layer's own canvas
  std::map<std::int32_t, img::image> canvases;  // a brush sequence's canvas per source frame
  std::shared_ptr<cine_file> cine;
  std::shared_ptr<r3d_context> r3d_source;
  std::int32_t r3d_resolution = 2;  // 0 full premium, 1 half premium, 2 half, 3 quarter, 4 eighth
  r3d_color_settings r3d_settings;
  std::shared_ptr<zova_load_context> zova;
  std::shared_ptr<video_input_context> video_input;
  std::string device_name;  // the capture device of a video layer

  color_key primary_key;
  color_key secondary_key;
  // Derived from the transfer by every colour change: frames of a keyed layer are converted
  // with the correction off, keyed, then corrected without table and in colour space 0.
  img::transfer keying_transfer;
  img::transfer post_key_transfer;

  std::int32_t fade_in_frames = 0;
  std::int32_t fade_out_frames = 0;
  std::int32_t reserved = 0;  // stored in compositions only

  img::layer image_layer;                // inside a multi-layer file; {0, -1, ""} the whole
  std::vector<img::layer> image_layers;  // the layers the file offers
  std::string version;                   // the version token with the rest of its name
  std::vector<std::string> versions;     // tokens found beside the source, sorted
  target_view_type target_view = tv_both;
  bool safe_area = false;
  vkr::view_type layer_view = vkr::view_rgb;  // this layer's channel display
  std::int32_t group_id = 0;                  // layers selected together; 0 none
  bool audible = false;
  std::int32_t volume = 100;
  std::string original_name;  // the name before the user's first rename

  std::u16string layer_text;  // a text layer's text, with fields in braces
  text_attr layer_text_attr;
  std::u16string expanded_text;  // the text after the last field expansion

  // The display picture last fetched: borrowed by the viewer, possibly also held by the
  // frame cache or a copy of the layer, and then never written.
  std::shared_ptr<img::image> current_image;
  std::uint32_t last_file_check = 0;        // layer clock at the last file-time test
  std::shared_ptr<img::image> spare_image;  // a released picture kept for its memory
  // Names this layer's display (transfer and channel view) to the frame cache, which keeps
  // the display pictures of cached frames made for it; renewed whenever the pictures held are
  // released, which every change of the display does.
  display_owner display_id = new_display_owner();
  // Counts the releases of the pictures held: what the layer shows changes only with one.
  std::uint64_t picture_changes = 0;
  img::image capture_image;
  std::vector<std::uint8_t> frame_states;  // frame_state per source frame
  std::shared_ptr<void> folder_watch;      // a handle whose maker gives it its release
  // A one-frame memory of frames read without the frame cache.
  img::image direct_image;
  frame_key direct_key = default_direct_key();

  // ---- record

  // A layer of kind none with the defaults above and the next id.
  track_info();
  track_info(const track_info&) = default;
  track_info(track_info&&) = default;
  track_info& operator=(const track_info&) = default;
  track_info& operator=(track_info&&) = default;
  ~track_info() = default;

  // The next value of the id counter, for a copy that becomes a layer of its own.
  void renew_id();
  // Raises the counter past this layer's id (a layer read from a composition).
  void reserve_id() const;

  // The direct-load key that no read matches: empty path, the whole image, R3D decode
  // resolution 2 with the default look, full resolution, no 3-D table.
  static frame_key default_direct_key();

  // ---- timing (composition frames unless said; none of them fails)

  std::int32_t start() const { return start_frame; }
  std::int32_t length() const;     // max(1, n x scale rounded)
  std::int32_t in_point() const;   // 0..length - 1
  std::int32_t out_point() const;  // at least in_point + 1; beyond length the layer loops
  std::int32_t in_frame() const;
  std::int32_t out_frame() const;   // exclusive
  std::int32_t loop_count() const;  // out point / length, rounded up
  std::int32_t loop_end() const;

  // In and out points in layer frames; each stores both fractions as multiples of
  // 1 / length and answers the out point.
  std::int32_t set_in_point(std::int32_t f);
  std::int32_t set_out_point(std::int32_t f);
  std::int32_t set_in_out(std::int32_t a, std::int32_t b);
  std::int32_t set_in_frame(std::int32_t t) { return set_in_point(t - start_frame); }
  std::int32_t set_out_frame(std::int32_t t) { return set_out_point(t - start_frame); }
  void reset_in_point() { in_fraction = 0.0; }
  // Inside the layer: its end; looping: the nearest whole number of passes, a tie up.
  void reset_out_point();
  // At least 1 / n (0.001 without frames).
  void set_length_scale(double x);

  // The source frame shown at time t (fractional, looping), -1 outside in..out.
  double source_frame_at(double t) const;
  std::int32_t source_index_at(double t) const;
  // The opacity and the volume with the fade ramps; 0 outside in..out.
  std::int32_t opacity_at(double t) const;
  std::int32_t volume_at(double t) const;
  bool has_canvas_at(double t) const;
  bool can_paint_at(double t) const;

  // Kind groups.
  bool is_still() const;
  bool has_source_pixels() const;
  bool has_video() const;
  bool is_image_or_wave() const;
  bool is_r3d() const { return kind == st_r3d; }
  bool has_user_size() const;
  // Movies and clips: frames decoded from a source context, named by a kind letter.
  bool reads_source_frames() const;
  // Kinds whose frames the cache holds at its resolution (images, sequences and the above).
  bool has_cache_resolution() const;
  // Frames of this layer come through the frame cache.
  bool uses_frame_cache(bool caching_off) const;
  bool has_audio() const { return audio != nullptr; }

  // Movie time of the movie reader's requests. Without a rate to count in (no movie, no
  // time scale, or neither rate) the answer is 0.
  std::int32_t movie_time_of_frame(std::int32_t f) const;
  std::int32_t frame_of_movie_time(std::int32_t t) const;
  bool read_movie_frame(std::int32_t f, img::image& out) const;

  // ---- geometry (res: cache_resolution_type; caching_off: the composition's switch)

  // Frames of this layer are held reduced by 2 (half) or 4 (quarter), else 1.
  std::int32_t reduction_factor(std::int32_t res, bool caching_off) const;
  // Ratios num / den mapping a pixel of the current image to a display pixel.
  void scale_factors(double zoom_x, double zoom_y, std::int32_t res, bool caching_off,
                     std::int32_t& num_x, std::int32_t& den_x, std::int32_t& num_y,
                     std::int32_t& den_y) const;
  std::int32_t display_width(std::int32_t res, bool caching_off) const;
  std::int32_t display_height(std::int32_t res, bool caching_off) const;
  void display_size(double zoom_x, double zoom_y, std::int32_t res, bool caching_off,
                    std::int32_t& w, std::int32_t& h) const;
  // Composition pixels, right and bottom exclusive, cut by the crop when enabled.
  math::rect display_rect(std::int32_t res, bool caching_off) const;
  // Relative to the layer's position; independent of the cache resolution.
  math::rect crop_rect() const;
  void set_aspect(double a);         // at least 0.001
  void set_scale_x(std::int32_t s);  // at least 1
  void set_scale_y(std::int32_t s);
  void update_uniform_scale() { uniform_scale = scale_y == scale_x; }
  // User-sized kinds only: the size, the crop scaled along with it.
  void set_width(std::int32_t w);
  void set_height(std::int32_t h);
  void set_dimensions(std::int32_t w, std::int32_t h);

  // ---- per-frame fetch

  // The name of source frame s: the frame's file, or for movies and clips the source path,
  // a backslash, a kind letter, a comma and a number ("clip.r3d\E,7"). Empty for kinds that
  // read no file and for a sequence index outside the file list.
  std::string frame_name(std::int32_t s) const;
  // The file the layer reads: a sequence's first file, "" for kinds without a file.
  std::string source_file_path() const;
  // The file shown at time t.
  std::string source_file_at(double t, bool files_only) const;

  // ---- versions

  // Fills version and versions from the folders, innermost first, then the files beside
  // the source whose names differ only in a version token.
  void scan_versions();
  // Shows the given version part: a sequence's folder and file names are rewritten, other
  // kinds reopen at the rewritten path. The pictures held and the frame states are dropped.
  void switch_version(const std::string& part);
  // The neighbour entry of the versions list, wrapping.
  void next_version();
  void previous_version();

  // ---- source replacement and relocation

  // Takes the source of other, a layer a loader has just opened: kind, paths, file list,
  // frame count, size, rates, source contexts, canvases, image layers and versions. Timing,
  // placement, crop, colour, keys, blending, text, fades, group and sound settings stay; a
  // still that becomes a sequence takes its length scale, a sequence that becomes a still
  // keeps its length. An R3D clip replacing an R3D clip keeps its decode resolution and look.
  // False, reported and with the layer as it was, when other holds no source (no kind or
  // no frames).
  bool replace_source(const track_info& other);
  // Looks for the source in folder (ending in a separator): by its file name, then inside a
  // folder named like the one that held it; a sequence by its first file, then by its folder
  // name. Without force a source that exists stays where it is. A layer whose source failed
  // to open (kind none) is loaded again by its previous kind and takes the loaded source.
  // True when the layer reads from the new place; a source not found, or found but failing
  // to load, is reported and leaves the layer as it was.
  bool relocate(const std::string& folder, bool force);

  // ---- folder watch and frames dropped from the cache

  // A sequence given by its pattern alone (no explicit frame list) can follow its folder.
  bool can_watch_folder() const;
  bool is_watching_folder() const { return folder_watch != nullptr; }
  void start_folder_watch();
  void stop_folder_watch() { folder_watch.reset(); }
  void toggle_folder_watch();
  // Whether the watched folder changed since the last poll; never blocks.
  bool poll_folder_watch();
  // Marks the frames that a path dropped from the frame cache names as not looked up.
  void mark_changed_frames(const std::string& dropped);

  // The multi-line text of the track row's tooltip at composition time t: name, kind,
  // frames, size and rate (or the sound's format), codec, peak level, the live render's
  // header fields and the file shown.
  std::u16string info_text(double t, std::int32_t res, bool caching_off) const;
  // The track row's label at time t.
  std::u16string caption(double t) const;
  // The digits that end the stem of the file shown at the display frame, for stills and
  // sequences; "" otherwise.
  std::string frame_number_from_name(double display_frame) const;
  // The display picture at time t, borrowed until the next fetch or release on this
  // layer; null when nothing is shown or the frame cannot be read. Never throws.
  const img::image* frame_image(double t, std::int32_t cache_resolution, bool caching_off,
                                const layer_state& state);
  const img::image* load_frame(std::int32_t s, std::int32_t cache_resolution, bool caching_off,
                               const layer_state& state, double t);
  // Decodes source frame s of a movie or clip at full size with the source's own planes.
  // Runs on the UI thread and on preload workers' copies.
  bool read_source_frame(std::int32_t s, img::image& out) const;
  bool read_zova_frame(std::int32_t f, img::image& out) const;
  // Of the picture shown at the state's frame; -1, invalid codes or null without one.
  std::int32_t frame_number(const layer_state& state);
  img::timecode frame_timecode(const layer_state& state);
  img::timecode frame_timecode2(const layer_state& state);
  img::keycode frame_keycode(const layer_state& state);
  const std::map<std::string, std::string>* frame_metadata(const layer_state& state);

  // ---- loaders (UI thread; true when the layer now holds the source)
  //
  // A loader that opened its source resets the layer to it: start 0, length scale 1, in and
  // out at the ends, named after the file, alpha ignored, blend normal, visible, its kind,
  // frame count and frame states, then the version scan. A failed loader leaves the kind as
  // it was. rate is the composition's frame rate x 100; codes are left for the caller's
  // report where the signature has one, else reported here.

  bool open_r3d(const std::string& source);
  bool open_zova(const std::string& source, std::int32_t rate);
  bool open_directshow(const std::string& source, std::int32_t rate, std::int32_t& code);
  bool open_avi(const std::string& source, std::int32_t rate, std::int32_t& code);
  bool open_movie(const std::string& source, std::int32_t rate, std::int32_t& code);
  // open_movie once the movie reader runs on the movie.
  bool attach_movie(std::shared_ptr<qt_context> m, const std::string& source, std::int32_t rate);
  bool open_wave(const std::string& source, std::int32_t rate);
  bool open_rtv(const std::string& source);
  bool open_cine(const std::string& source);
  // source is "shm:/" and the block name; still_length is the layer's length in frames.
  bool open_shared_memory(const std::string& source, double still_length, img::alpha_type alpha);
  bool attach_video_input(const std::shared_ptr<video_input_device>& device,
                          const std::string& layer_name, double still_length);
  // Opens the source again by the kind; on failure the kind becomes none and the previous
  // kind is kept. Visible and audible are kept.
  void reopen();
  // An image layer becomes an in-memory still, a wave layer in-memory sound; the name gets
  // brackets. False, with the layer unchanged, when that cannot be done.
  bool embed();
  // RTV frame s at the layer's size; called by read_source_frame.
  bool read_rtv_frame(std::int32_t s, img::image& out) const;
  // The name, with the image layer's for images and sequences that select one.
  std::string display_name() const;

  // ---- generated pictures

  // The canvas to paint at time t: a brush layer's own, or a brush sequence's of that frame,
  // made transparent at the layer size when new. Null for other kinds and outside the layer.
  img::image* canvas_at(double t);
  // Removes the brush sequence's canvas of the frame shown at t.
  void clear_canvas(double t);
  // An image layer shows the previous or next image file of its folder, wrapping around;
  // a picture with alpha on a layer that ignores alpha gets alpha_type.
  void step_to_neighbour_file(bool previous, const layer_state& state, img::alpha_type alpha);

  // ---- held pictures

  // Drops the current image; one this layer alone held stays as the spare.
  void release_current_image();
  // The pictures held go, and the frame cache's display copies made for this display.
  void release_images();
  void reset_frame_states();
  // Empties the direct-load image, its memory included, and resets its key.
  void reset_direct_frame();
  // No pictures and no folder watch stay: for copies that must hold nothing.
  void free_images();
  // The spare becomes the current image when this layer alone holds it, else a new one.
  void take_spare();

  // ---- colour (c: channel 0 blue, 1 green, 2 red, -1 all three)

  // Drops the held pictures and derives the keying and post-key transfers again.
  void rebuild_transfers();
  void set_color_space(std::int32_t s);
  void clear_lookup_table();
  void set_lookup_table(const std::string& table_name, const img::lookup_table& table);
  void set_exposure(int c, std::int32_t v);
  void set_gamma(int c, std::int32_t v);
  void set_lift(int c, std::int32_t v);
  void set_gain(int c, std::int32_t v);
  void set_brightness(int c, std::int32_t v);
  void set_contrast(int c, std::int32_t v);
  void set_hue(int c, std::int32_t v);
  void set_saturation(int c, std::int32_t v);
  void set_cc_disabled(bool d);
  void toggle_cc_disabled();
  void set_soft_clip(std::int32_t v);
  void set_temperature(std::int32_t k);
  void update_lift_linked();
  void update_gamma_linked();
  void update_gain_linked();
  void update_exposure_linked();
  void update_brightness_linked();
  void update_contrast_linked();
  void update_hue_linked();
  void update_saturation_linked();
  // Whether the source counts as sRGB-encoded when the transfer's colour space is 0.
  bool default_srgb() const;

  // ---- setters and what they drop (none fails; the held pictures are release_images)

  // Releases the held pictures of a layer whose frames follow the cache resolution, unless
  // its caching is off: for a change of the cache resolution or of the composition's switch.
  void invalidate_frames();
  // Cancels the layer's preloads, drops its held and direct pictures and its cached frames.
  void update_all();
  // The same for the frame shown at t only (a still: its file); nothing for other kinds.
  void update_frame(double t);
  // Drops cached frames of an image or sequence whose files changed on disk.
  void update_modified();
  void toggle_caching();

  // Composition-time settings: they drop nothing.
  void set_alpha_mode(std::int32_t v) { alpha_mode = static_cast<img::alpha_type>(v); }
  void set_blend_mode(std::int32_t v) { blend_mode = static_cast<img::blend_type>(v); }
  void set_depth_mode(std::int32_t v) { depth_mode = static_cast<img::depth_blend_type>(v); }
  // Normal and difference trade places; other blend types stay.
  void toggle_difference_blend();
  void toggle_visible() { visible = !visible; }
  vkr::view_type channel_view() const { return layer_view; }
  void set_channel_view(vkr::view_type v);
  // Another selection drops the held pictures and the frame states.
  void set_image_layer(const img::layer& selection);

  // Text layers: each setter drops the held pictures and the expanded text.
  const std::u16string& text() const { return layer_text; }
  const text_attr& text_attributes() const { return layer_text_attr; }
  std::int32_t text_align_x() const { return layer_text_attr.align_x; }
  std::int32_t text_align_y() const { return layer_text_attr.align_y; }
  const std::string& font() const { return layer_text_attr.font; }
  std::int32_t text_size() const { return layer_text_attr.size; }
  bool text_bold() const { return layer_text_attr.bold; }
  bool text_italic() const { return layer_text_attr.italic; }
  lib::color text_color() const { return layer_text_attr.color; }
  lib::color text_outline_color() const { return layer_text_attr.outline_color; }
  lib::color text_shadow_color() const { return layer_text_attr.shadow_color; }
  bool text_back_enabled() const { return layer_text_attr.back_enabled; }
  lib::color text_back_color() const { return layer_text_attr.back_color; }
  bool text_back_cover_layer() const { return layer_text_attr.back_cover_layer; }
  void set_text(const std::u16string& t);
  void set_text_attributes(const text_attr& a);
  void set_text_align_x(std::int32_t v);
  void set_text_align_y(std::int32_t v);
  void set_font(const std::string& name);
  void set_text_size(std::int32_t v);  // at least 6
  void set_text_bold(bool v);
  void set_text_italic(bool v);
  void set_text_color(lib::color c);
  void set_text_outline_color(lib::color c);
  void set_text_shadow_color(lib::color c);
  void set_text_back_enabled(bool v);
  void set_text_back_color(lib::color c);
  void set_text_back_cover_layer(bool v);

  // The R3D look: each drops the frame states and the held pictures. Resolution and preset
  // need a clip; the resolution (0..4) also sets the source size.
  void set_r3d_resolution(std::int32_t r);
  void set_r3d_preset(std::int32_t p);
  void set_r3d_kelvin(std::int32_t v);
  void set_r3d_tint(std::int32_t v);
  void set_r3d_iso(std::int32_t v);
  void set_r3d_exposure(std::int32_t v);
  void set_r3d_color_space(std::int32_t v);
  void set_r3d_gamma_curve(std::int32_t v);
  void set_r3d_video_track(std::int32_t v);
  // Into the clip's sidecar; nothing without a clip.
  void save_r3d_look();

  // A non-empty name replaces the name, keeping the first one as the initial name; an empty
  // one brings the initial name back.
  void rename(const std::string& new_name);

  // A shared-memory layer read from a composition: its block under its name, made from the
  // stored bytes when no block of that name exists. Without a block the layer becomes kind
  // none, its former kind kept as the previous kind.
  void restore_shared_memory(const std::vector<std::uint8_t>& stored);
  // The capture device named by device_name, started; false when it is missing or fails.
  bool open_capture_device();

  // ---- audio and preload scheduling

  // Writes the sound of composition frame t as 48 kHz 16-bit stereo into the buffer
  // (bytes long), zeroed first; false, the buffer untouched, without sound.
  bool fill_audio(double t, std::int32_t comp_rate, double speed, std::uint8_t* buffer,
                  std::size_t bytes, bool wait) const;
  // The share of the sound decoded so far; 1 without sound.
  double audio_load_progress() const;
  // Queues preload tasks for the composition frames first <= t < last.
  void preload(bool caching_off, std::int32_t first, std::int32_t last, bool parallel);
  // Loads source frame s into the frame cache at resolution res (a preload worker, on the
  // task's copy); failures are ignored. alone: a task made for this frame alone.
  void preload_frame(std::int32_t s, std::int32_t res, bool alone = false);
  // Keeps the cached frame shown at composition frame t from being evicted soon.
  void touch_frame(std::int32_t t, std::int32_t res);
  // A frame_state for source frame s, looked up and stored when it is not known yet.
  std::int32_t frame_cached_at(std::int32_t s, std::int32_t res);
  // The state of the whole layer, or 0 when it must be asked frame by frame.
  std::int32_t frame_cached(std::int32_t res);
  // Decodes R3D source frame s for a cache key of resolution res; false for other kinds.
  bool decode_r3d_reduced(std::int32_t s, std::int32_t res, img::image& out) const;

 private:
  std::int32_t set_in_out_fractions(double in, double out);
  void fetch_file_frame(const std::string& name, bool keyed, std::int32_t res, bool caching_off);
  void fetch_source_frame(std::int32_t s, const std::string& name, bool keyed, std::int32_t res,
                          bool caching_off);
  void read_direct_image(const std::string& name, const img::transfer& t);
  bool read_direct_frame(std::int32_t s, const std::string& name, const img::transfer& t);
  // Only this layer holds the picture and the frame cache did not make it: it may be
  // written in place.
  static bool holds_alone(const std::shared_ptr<img::image>& image);
  void own_current_image();
  const img::image* shown_picture(const layer_state& state);
  void cut_color_keys();
  // The display owner a fetch passes to the frame cache: none for a keyed picture.
  display_owner display_of(bool keyed) const;
  frame_key cache_request(const std::string& name, std::int32_t res, const img::transfer& t) const;
  frame_key direct_request(const std::string& name) const;
  std::int32_t fade(std::int32_t v, double t) const;
  void set_channels(int c, std::int32_t v, void (img::transfer::*set)(int, std::int32_t));
  // The frame cache's entries of this layer: its file, or the frames under its path.
  void drop_cached_frames();
  void text_changed();
  void r3d_look_changed();
  frame_key frame_request(std::int32_t s, std::int32_t res) const;
  void reset_to_source(std::int32_t source_kind, std::int32_t n, const std::string& source);
  // The picture of a kind that makes it rather than reads it; null when there is none.
  const img::image* make_generated_frame(std::int32_t s, const layer_state& state, double t);
  void convert_keyed(const img::image& source);
  void make_canvas_picture(std::int32_t s);
  void render_text(std::int32_t s, const layer_state& state, double t);
};

// The decode mode (0..5) and the extra halving for an R3D frame cached at resolution res
// (a cache_resolution_type) from a layer decoding at decode_resolution; false for a res
// that is no cache resolution.
bool r3d_reduced_decode_mode(std::int32_t res, std::int32_t decode_resolution, std::int32_t& mode,
                             bool& halve);

// The movie reader's time of frame f, for ts time units per second at r frames per second,
// or when r is 0 at the numbering rate n (frames per second x 100); and the inverse. 0 when
// neither rate can be used.
std::int32_t movie_time_for_frame(std::int32_t f, std::int32_t ts, double r, std::int32_t n);
std::int32_t frame_for_movie_time(std::int32_t t, std::int32_t ts, double r, std::int32_t n);

namespace img {

// The picture must be read again: it is empty, it is of another file, or (check_time) the
// file has a modification time that differs from the one recorded at the read.
bool needs_reload(const image& picture, const std::string& name, bool check_time);

}  // namespace img

// Splits the text at its first "=" into name and value (a text without one sets
// map[text] = "") and stores the value, replacing an earlier one.
void add_metadata_text(std::map<std::string, std::string>& metadata, const std::string& text);

struct zova_frame;
// The image of a tiled-movie frame: its planes moved in as "BGR", its timecodes, and the
// file's texts then the frame's as metadata. Throws std::length_error for planes that do
// not match the frame's size.
void zova_frame_to_image(zova_frame& record, const std::vector<std::string>& file_texts,
                         img::image& out);
