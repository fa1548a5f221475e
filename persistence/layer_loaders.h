// The layers' own loaders behind the layer record's reader: what a composition being read
// uses to open every source it names again.
#pragma once

#include "persistence/track_info_archive.h"

class track_loaders : public layer_sources {
 public:
  void reopen(track_info& layer) const override;
  void restore_shared_memory(track_info& layer,
                             const std::vector<std::uint8_t>& bytes) const override;
};
