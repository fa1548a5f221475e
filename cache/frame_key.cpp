// Frame keys: their order and the keys derived inside the cache.
#include "cache/frame_key.h"

#include <tuple>

#include "color/transfer.h"

namespace {

// Orders keys through a single tuple of references and builds new ones by copying fields. Nothing
// is copied for a comparison, so both keys must outlive it. The derived keys go in stages:
// full_resolution_key starts from table_free_key, so its result carries no table either.
auto ordered(const frame_key& k) {
  const r3d_color_settings& s = k.r3d_settings;
  // std::string compares its bytes as unsigned char, the shorter string first.
  return std::tie(k.path, k.layer.kind, k.layer.index, k.layer.name, k.r3d_resolution, s.preset,
                  s.kelvin, s.tint, s.iso, s.exposure, s.color_space, s.gamma_curve, s.video_track,
                  k.resolution, k.has_table3d, k.table3d_checksum);
}

}  // namespace

bool operator<(const frame_key& a, const frame_key& b) { return ordered(a) < ordered(b); }

frame_key table_free_key(const frame_key& key) {
  frame_key k = key;
  k.has_table3d = false;
  // Equality and order read the checksum even when the flag is false, so a leftover sum would miss
  // the entry stored under the plain key.
  k.table3d_checksum = 0;
  return k;
}

frame_key full_resolution_key(const frame_key& key) {
  frame_key k = table_free_key(key);
  k.resolution = cache_full;
  return k;
}

frame_key make_cache_request(const std::string& frame_name, const img::layer& selection,
                             std::int32_t r3d_resolution, const r3d_color_settings& r3d_settings,
                             std::int32_t resolution, const img::transfer& transfer) {
  frame_key k;
  k.path = frame_name;
  k.layer = selection;
  k.r3d_resolution = r3d_resolution;
  k.r3d_settings = r3d_settings;
  k.resolution = resolution;
  k.has_table3d = transfer.has_table3d();
  k.table3d_checksum = transfer.table3d_checksum();
  return k;
}
