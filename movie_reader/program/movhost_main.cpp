// The movie reader program, movhost.
#include "movie_reader/movhost.h"

int main(int argc, char** argv) { return vkr::movhost_main(argc, argv); }
