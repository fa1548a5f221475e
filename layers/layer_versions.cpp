// The version scan of a layer's source. The scan of the folders and files beside the
// source has not come yet: until it does, a layer keeps the version it has.
#include "layers/track_info.h"

void track_info::scan_versions() {}
