// The identity of a decoded frame in the frame cache: the source frame together with
// everything that changes its pixels before compositing.
#pragma once

#include <cstdint>
#include <string>

#include "cache/r3d_color_settings.h"
#include "formats/format.h"

namespace img {
class transfer;
}

// The player's cache resolution: frames are cached at full size or reduced.
enum cache_resolution_type : std::int32_t { cache_full = 0, cache_half = 1, cache_quarter = 2 };

struct frame_key {
  // The frame's file, or for movie and clip layers the name the layer gives the frame.
  std::string path;
  img::layer layer;  // {0, -1, ""}: the whole image
  // The layer's R3D decode resolution: 0 full premium, 1 half premium, 2 half,
  // 3 quarter, 4 eighth.
  std::int32_t r3d_resolution = 0;
  r3d_color_settings r3d_settings;
  std::int32_t resolution = cache_full;  // a cache_resolution_type
  bool has_table3d = false;              // the transfer applied holds a 3-D table
  std::uint64_t table3d_checksum = 0;

  // Member by member in declaration order: strings as unsigned bytes, the shorter
  // first; integers signed; the checksum unsigned; false before true.
  friend bool operator<(const frame_key& a, const frame_key& b);
  friend bool operator==(const frame_key&, const frame_key&) = default;
};

// The key without the 3-D table: the picture a table is applied to.
frame_key table_free_key(const frame_key& key);
// The table-free key at full resolution: the picture a reduced one is made from.
frame_key full_resolution_key(const frame_key& key);

// The key of a layer's frame: the frame name, the image layer, the R3D decode
// resolution and look, the cache resolution and the 3-D table of the transfer.
frame_key make_cache_request(const std::string& frame_name, const img::layer& selection,
                             std::int32_t r3d_resolution, const r3d_color_settings& r3d_settings,
                             std::int32_t resolution, const img::transfer& transfer);
