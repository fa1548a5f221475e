// The movie reader program: started by the player once per movie with the
// movie's path as its one argument, it answers the player's requests on its
// standard input and output until told to quit or until its input ends.
#pragma once

#include <string>

#include "movie_reader/movie_access.h"

namespace vkr {

// The movie through the first back end that takes it: the test pattern for
// its descriptions, FFmpeg for every other file. Empty when none opens it.
movie_ptr open_movie(const std::string& path);

// The program's entry: -1 at once, with nothing read or written, unless there
// is exactly one argument; otherwise the request loop's exit code.
int movhost_main(int argc, char** argv);

}  // namespace vkr
