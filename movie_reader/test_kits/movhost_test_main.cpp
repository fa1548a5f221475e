// The tests' build of the movie reader program: the test-pattern back end for
// its descriptions, then the shipped back end for every other file.
#include "movie_reader/movhost.h"
#include "movie_reader/test_kits/test_pattern_movie.h"

int main(int argc, char** argv) {
  return vkr::movhost_main(argc, argv, [](const std::string& path, vkr::frame_reporter on_frame) {
    if (vkr::movie_ptr pattern = vkr::open_test_pattern_movie(path, on_frame)) return pattern;
    return vkr::open_movie(path, on_frame);
  });
}
