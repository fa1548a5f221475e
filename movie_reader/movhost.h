// The movie reader program: started by the player once per movie with the
// movie's path as its one argument, it answers the player's requests on its
// standard input and output until told to quit or until its input ends.
#pragma once

#include <string>

#include "movie_reader/movie_access.h"

namespace vkr {

// The movie through the shipped back end, FFmpeg. Empty when it does not open.
movie_ptr open_movie(const std::string& path, frame_reporter on_frame = {});

// The program's entry: -1 at once, with nothing read or written, unless there
// is exactly one argument; otherwise the request loop's exit code. The tests'
// build of the program passes an opener with its test-pattern back end. When the
// player gave it a pipe for them (frame_report_variable), every finished picture
// is reported there. Named as the readers' resident parent (reader_parent_variable),
// it forks readers that each run this entry on the arguments the player sends, until the
// player closes its control socket.
int movhost_main(int argc, char** argv, const reporting_opener& open = open_movie);

// Whether this reader has measured where its planes live (lib::settle_plane_storage), as one
// of its own exec does before it reads its first request; a forked one has the answer of the
// parent that forked it, which measures before it serves.
bool plane_storage_settled();

}  // namespace vkr
