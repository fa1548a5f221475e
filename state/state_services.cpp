// The default services: the process-wide frame cache.
#include "state/state_services.h"

#include "cache/frame_cache.h"

// Forwards each request to the global function of the same name; without the leading :: a member
// would call itself.
void state_services::cache_clear() { ::cache_clear(); }

void state_services::preload_clear_queue() { ::preload_clear_queue(); }

std::int32_t state_services::cache_memory_limit() { return ::cache_memory_limit(); }

void state_services::cache_trim_to(std::int32_t limit) { ::cache_trim_to(limit); }
