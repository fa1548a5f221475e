// The R3D kit as the player sees it: the clip operations that the clip source relies on,
// behind an abstract class, with the production backend that loads a kit library at run
// time and, when there is none, reports the kit as absent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/library.h"
#include "sources/r3d_kit_abi.h"

using r3d_look = vkr_r3d_look;
using r3d_decode_job = vkr_r3d_decode_job;

// One clip, open for the object's life. Every operation but the timecode query may run
// on several threads at once.
class r3d_clip {
 public:
  virtual ~r3d_clip() = default;
  virtual std::int32_t width() const = 0;
  virtual std::int32_t height() const = 0;
  virtual std::int32_t frame_count() const = 0;
  virtual float frame_rate() const = 0;
  // The six settings of a base (vkr_r3d_base); false when the kit has none.
  virtual bool look(std::int32_t base, r3d_look& out) const = 0;
  virtual std::uint64_t metadata_count() const = 0;
  virtual std::string metadata_key(std::uint64_t i) const = 0;
  virtual std::string metadata_value(std::uint64_t i) const = 0;
  // Empty when the clip has no such item.
  virtual std::string metadata(const std::string& key) const = 0;
  // A vkr_r3d_timecode_kind; empty when the kit has none. Not safe on several threads.
  virtual std::string timecode(std::int32_t frame, std::int32_t kind) const = 0;
  virtual std::int32_t save_look(std::int32_t base, const r3d_look& look) = 0;
  // The kit's answer, 0 on success.
  virtual std::int32_t decode(std::int32_t track, std::int32_t frame,
                              const r3d_decode_job& job) = 0;
};

class r3d_kit {
 public:
  virtual ~r3d_kit() = default;
  // 0 when the kit can be used, else why not (platform::library_not_found,
  // platform::entry_point_not_found).
  virtual std::int32_t load_error() const = 0;
  bool present() const { return load_error() == 0; }
  // 0.0 when absent.
  virtual void version(int& major, int& minor) const = 0;
  // The clip, or null with the kit's non-zero status.
  virtual std::unique_ptr<r3d_clip> open(const std::string& path, std::int32_t& status) const = 0;

  // The kit of the process: "R3DKit.dll" loaded through platform::library on first use
  // and kept until exit.
  static std::shared_ptr<r3d_kit> process();
  // A kit over a loaded library; absent when it is not loaded or lacks an entry point.
  static std::shared_ptr<r3d_kit> from_library(vkr::platform::library lib);
};
