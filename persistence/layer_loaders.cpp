// Reopening the sources of layers read from a composition.
#include "persistence/layer_loaders.h"

#include <limits>

#include "foundation/diagnostics.h"
#include "foundation/io_exception.h"
#include "layers/track_info.h"
#include "sources/shm_context.h"

void track_loaders::reopen(track_info& layer) const { layer.reopen(); }

void track_loaders::restore_shared_memory(track_info& layer,
                                          const std::vector<std::uint8_t>& bytes) const {
  static constexpr char prefix[] = "shm:/";
  shmem_context_ptr block;
  if (layer.path.rfind(prefix, 0) == 0 && !bytes.empty() &&
      bytes.size() <= std::numeric_limits<std::uint32_t>::max()) {
    try {
      block = shmem_context::create(layer.path.substr(sizeof prefix - 1), bytes.data(),
                                    static_cast<std::uint32_t>(bytes.size()));
    } catch (const io::exception& e) {
      // A picture above the budget: the layer is kept without its block, as when none
      // can be made.
      report_io_error(e);
    }
  }
  if (block) {
    layer.shared_memory = std::move(block);
    return;
  }
  layer.previous_kind = layer.kind;
  layer.kind = track_info::st_none;
  layer.shared_memory.reset();
}
