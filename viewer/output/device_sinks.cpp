// The process's device sinks of the output graph modes.
#include "viewer/output/dv_sink.h"
#include "viewer/output/output_graph.h"
#include "viewer/output/renderer_sink.h"

namespace vkr::output {

result make_device_sink(graph_mode mode, std::unique_ptr<video_sink>& sink) {
  if (mode == graph_mode::dv) return dv_sink::create(find_dv_device(), sink);
  return renderer_sink::create(process_renderer_library(mode), sink);
}

}  // namespace vkr::output
