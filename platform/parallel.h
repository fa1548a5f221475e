// The parallel loops over rows (OpenMP over libgomp): the wait policy of their workers, set as
// a program loads, and the team of the per-frame loops of the UI thread.
#pragma once

namespace vkr::platform {

// Idle parallel-loop workers sleep at once instead of spinning (passive waiting), unless the
// environment already names a policy (OMP_WAIT_POLICY or GOMP_SPINCOUNT): a spinning worker
// holds a processor that the decoding threads of the same program, or other programs, need,
// and all-thread timings then swing with the machine's load. libgomp reads its environment
// once, in its constructor; a program that links this file puts the policy in the
// environment that the loader hands the libraries (from its pre-initialisation array, which
// runs before any library's constructor), so the program starts once with the policy in
// force. This needs one of the shells' bookkeeping variables (_, OLDPWD, SHLVL, LS_COLORS,
// PWD) in the environment, whose entry holds the policy while the libraries start; without
// one the runtime keeps its default. Calling this in main is what links the file in; it does
// nothing more.
void set_parallel_wait_policy();

// The wait policy in force in this process: "passive" when the program set it, otherwise what
// the environment named ("" for libgomp's default).
const char* parallel_wait_policy();

// Workers of a per-frame loop of the UI thread (display conversion, compositing, present):
// the processor count, or the calling thread's OpenMP thread count when that is smaller, or
// the bound set below. Every worker of a parallel loop must arrive before the loop ends, so
// the loops hand out their rows in chunks (frame_chunk_rows) to whichever worker is free: a
// worker that a busy machine runs late then holds back one chunk instead of a fixed share of
// the frame.
int frame_threads();

// Sets a bound on the team (0: none) for the benchmarks that compare team sizes; call it
// only while no per-frame loop runs.
void set_frame_threads(int bound);

// Rows of one scheduling chunk of a per-frame loop over rows of the given width: about 64
// KiB of pixels, so that a worker that starts late finds the others have taken its share
// instead of holding a fixed block of the frame.
int frame_chunk_rows(long long row_pixels);

}  // namespace vkr::platform
