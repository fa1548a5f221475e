// The layer hasher over the composition file's own layer writer.
#include "persistence/layer_record_hash.h"

#include <exception>

#include "foundation/archive.h"
#include "foundation/memory_stream.h"
#include "persistence/track_info_archive.h"

namespace vkr {

void hash_stored_layer(hash_archive& out, const track_info& layer) {
  io::memory_writer bytes;
  try {
    io::archive_writer archive(bytes);
    write_track_info(archive, layer);
  } catch (const std::exception&) {
    // A layer no file could store (a count beyond the format): its identity stands for it,
    // and the marker keeps it apart from a stored one.
    out.add(0xbad);
    out.put(layer.id);
    return;
  }
  out.put(bytes.bytes());
}

void install_stored_layer_hasher() { set_layer_record_hasher(&hash_stored_layer); }

}  // namespace vkr
