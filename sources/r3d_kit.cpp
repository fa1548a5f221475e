// The production R3D kit: the entry points of a kit library bound once by name.
#include "sources/r3d_kit.h"

#include <cstring>
#include <utility>

namespace {

// Filled once while the kit is built and only read after that; each clip refers to the kit's own
// table. Several slots share one function type (width, height and frame_count; metadata_key and
// metadata_value), so the compiler cannot notice two of their names swapped in bind().
struct entry_points {
  vkr_r3d_version_fn* version = nullptr;
  vkr_r3d_open_fn* open = nullptr;
  vkr_r3d_close_fn* close = nullptr;
  vkr_r3d_size_fn* width = nullptr;
  vkr_r3d_size_fn* height = nullptr;
  vkr_r3d_size_fn* frame_count = nullptr;
  vkr_r3d_frame_rate_fn* frame_rate = nullptr;
  vkr_r3d_look_fn* look = nullptr;
  vkr_r3d_metadata_count_fn* metadata_count = nullptr;
  vkr_r3d_metadata_item_fn* metadata_key = nullptr;
  vkr_r3d_metadata_item_fn* metadata_value = nullptr;
  vkr_r3d_metadata_find_fn* metadata_find = nullptr;
  vkr_r3d_timecode_fn* timecode = nullptr;
  vkr_r3d_save_look_fn* save_look = nullptr;
  vkr_r3d_decode_fn* decode = nullptr;
};

// Turns a null answer into an empty string, since building a std::string from null is undefined.
// The copy also frees the caller from the kit's text, which is valid only until the clip is
// closed.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// Must be owned by a shared_ptr, as from_library() makes it: open() calls shared_from_this().
class library_kit final : public r3d_kit, public std::enable_shared_from_this<library_kit> {
 public:
  explicit library_kit(vkr::platform::library lib) : lib_(std::move(lib)) {
    error_ = lib_.load_error();
    // Names are looked up only in a library that loaded, so the loader's own error is not replaced
    // by entry_point_not_found.
    if (error_ == 0) bind();
  }

  std::int32_t load_error() const override { return error_; }

  void version(int& major, int& minor) const override {
    std::int32_t a = 0, b = 0;
    // When the kit is absent the slot may be null; the call is skipped and both numbers stay 0.
    if (error_ == 0) e_.version(&a, &b);
    major = a;
    minor = b;
  }

  std::unique_ptr<r3d_clip> open(const std::string& path, std::int32_t& status) const override;

  const entry_points& entries() const { return e_; }

 private:
  template <class F>
  void bind(F*& slot, const char* name) {
    slot = lib_.entry<F>(name);
    // One miss is enough and a later success does not clear it: with only vkr_r3d_open missing,
    // the other slots are filled, yet error_ stays set and open() makes no clip.
    if (!slot) error_ = vkr::platform::entry_point_not_found;
  }
  // A kit lacking any entry point is no kit: the player never calls half of one.
  void bind() {
    bind(e_.version, "vkr_r3d_version");
    bind(e_.open, "vkr_r3d_open");
    bind(e_.close, "vkr_r3d_close");
    bind(e_.width, "vkr_r3d_width");
    bind(e_.height, "vkr_r3d_height");
    bind(e_.frame_count, "vkr_r3d_frame_count");
    bind(e_.frame_rate, "vkr_r3d_frame_rate");
    bind(e_.look, "vkr_r3d_get_look");
    bind(e_.metadata_count, "vkr_r3d_metadata_count");
    bind(e_.metadata_key, "vkr_r3d_metadata_key");
    bind(e_.metadata_value, "vkr_r3d_metadata_value");
    bind(e_.metadata_find, "vkr_r3d_metadata_find");
    bind(e_.timecode, "vkr_r3d_timecode");
    bind(e_.save_look, "vkr_r3d_save_look");
    bind(e_.decode, "vkr_r3d_decode");
  }

  vkr::platform::library lib_;
  std::int32_t error_ = 0;
  entry_points e_;
};

class library_clip final : public r3d_clip {
 public:
  // kit_ is declared before e_ and so is set first; e_ has to be read through kit_, because the
  // parameter is already moved from.
  library_clip(std::shared_ptr<const library_kit> kit, void* clip)
      : kit_(std::move(kit)), e_(kit_->entries()), clip_(clip) {}
  // Runs before kit_ is released, so the close entry point is still loaded when it is called.
  ~library_clip() override { e_.close(clip_); }

  std::int32_t width() const override { return e_.width(clip_); }
  std::int32_t height() const override { return e_.height(clip_); }
  std::int32_t frame_count() const override { return e_.frame_count(clip_); }
  float frame_rate() const override { return e_.frame_rate(clip_); }
  bool look(std::int32_t base, r3d_look& out) const override {
    return e_.look(clip_, base, &out) == 0;
  }
  std::uint64_t metadata_count() const override { return e_.metadata_count(clip_); }
  std::string metadata_key(std::uint64_t i) const override {
    return text(e_.metadata_key(clip_, i));
  }
  std::string metadata_value(std::uint64_t i) const override {
    return text(e_.metadata_value(clip_, i));
  }
  std::string metadata(const std::string& key) const override {
    return text(e_.metadata_find(clip_, key.c_str()));
  }
  std::string timecode(std::int32_t frame, std::int32_t kind) const override {
    // Zeroed, so a kit that answers 0 but writes nothing gives an empty string.
    char buffer[64] = {};
    if (e_.timecode(clip_, frame, kind, buffer, sizeof buffer) != 0) return {};
    buffer[sizeof buffer - 1] = 0;  // a kit that filled the whole buffer
    return buffer;
  }
  std::int32_t save_look(std::int32_t base, const r3d_look& look) override {
    return e_.save_look(clip_, base, &look);
  }
  std::int32_t decode(std::int32_t track, std::int32_t frame, const r3d_decode_job& job) override {
    return e_.decode(clip_, track, frame, &job);
  }

 private:
  std::shared_ptr<const library_kit> kit_;  // keeps the library loaded while the clip lives
  // Refers into *kit_, so it is valid only as long as kit_ is held.
  const entry_points& e_;
  void* clip_;
};

std::unique_ptr<r3d_clip> library_kit::open(const std::string& path, std::int32_t& status) const {
  if (error_ != 0) {
    status = error_;
    return nullptr;
  }
  std::int32_t s = 0;
  void* clip = e_.open(path.c_str(), &s);
  // A handle that comes with a non-zero status counts as a failure. No library_clip will own it,
  // so it is closed here: a handle with status 5 ends as null and status 5.
  if (clip && s != 0) {
    e_.close(clip);
    clip = nullptr;
  }
  if (!clip) {
    // Null always goes with a non-zero status: null with 0 from the kit becomes 1.
    status = s != 0 ? s : 1;  // a kit that failed without saying why
    return nullptr;
  }
  status = 0;
  return std::make_unique<library_clip>(shared_from_this(), clip);
}

}  // namespace

// The result is not null even when the library failed to load; callers learn that from present()
// or load_error().
std::shared_ptr<r3d_kit> r3d_kit::from_library(vkr::platform::library lib) {
  return std::make_shared<library_kit>(std::move(lib));
}

// The load is tried once, on the first call, and a failure is kept as well: later calls return the
// same absent kit.
std::shared_ptr<r3d_kit> r3d_kit::process() {
  // Never destroyed: decodes on other threads may outlive static destruction at exit.
  static auto* kit =
      new std::shared_ptr<r3d_kit>(from_library(vkr::platform::library::load("R3DKit.dll")));
  return *kit;
}
