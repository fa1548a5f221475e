// The layer record of composition files in both archives: what a layer is made of, how it
// sits on the timeline and in the picture, and (packed only) the pictures, canvases, sound
// and shared-memory frame that some layers hold in memory alone.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/archive.h"
#include "foundation/xml_archive.h"
#include "layers/track_info.h"

inline constexpr std::int32_t track_info_class_version = 21;

// Frames a stored layer may claim: one state byte each is allocated for them.
inline constexpr std::int32_t largest_stored_frame_count = 1 << 24;

// What reading a layer asks of the layers' source loaders; the player passes track_info's
// own reopen and shared-memory restore, tests a fake.
class layer_sources {
 public:
  virtual ~layer_sources() = default;
  // Remembers the kind as the previous kind and opens the source again from the path for
  // the kinds that read one; a failed open makes the kind 0; visible and audible are kept.
  // Other kinds are left alone.
  virtual void reopen(track_info& layer) const = 0;
  // A shared-memory layer of a packed record: makes the block named by the path after
  // "shm:/" from the stored bytes, or maps the block of that name when it exists (then the
  // bytes are not written); kind 0 when neither works.
  virtual void restore_shared_memory(track_info& layer,
                                     const std::vector<std::uint8_t>& bytes) const = 0;
};

// Class version 21, every member with no gate. Packed: a shared-memory layer's block
// bytes, a clipboard picture, a brush canvas or canvas map, embedded sound and its format
// for the layers of those kinds; the text form leaves them out.
void write_track_info(io::archive_writer& out, const track_info& layer);
void write_track_info_xml(io::xml_archive_writer& out, const track_info& layer,
                          std::string_view name);

// Reads one record, versions 21 down to -4, into an existing layer (a new one when a
// composition is read): the source is reopened through sources before the timing is read,
// values go through the layer's setters and range rules, and members that the stored
// version lacks keep their value or take the older records' defaults. Layers of the
// in-memory kinds read from the text form become kind 0. A double that is not finite
// (io::invalid_format "Invalid number"), a frame count outside 0..largest_stored_frame_count
// (io::invalid_format "Invalid frame count") and the archives' errors end the read; the
// members before the failing one then hold what was read.
void read_track_info(io::archive_reader& in, track_info& layer, const layer_sources& sources);
void read_track_info_xml(io::xml_archive_reader& in, track_info& layer,
                         const layer_sources& sources);
