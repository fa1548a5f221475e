// The layers of the persistence benchmarks: 100-frame EXR sequences of 1920 x 1080 with
// their file names, the stored members a composition of shots typically holds.
#pragma once

#include <string>

#include "layers/track_info.h"

inline track_info sample_sequence_layer(int i) {
  track_info l;
  l.kind = track_info::st_sequence;
  l.path = "/shots/sq010/sh" + std::to_string(i) + "/comp/v003/";
  l.pattern = "sh" + std::to_string(i) + "_comp_v003.????.exr";
  for (int f = 0; f < 100; ++f)
    l.file_names.push_back("sh_comp_v003." + std::to_string(1001 + f) + ".exr");
  l.source_frame_count = 100;
  l.frame_states.resize(100);
  l.name = "layer " + std::to_string(i);
  l.length_scale = 1.0 / 3.0;
  l.pixel_aspect = 1.0666667;
  l.width = 1920;
  l.height = 1080;
  return l;
}
