// The parallel loops over rows (OpenMP over libgomp): the wait of their idle workers, and the
// team of the per-frame loops of the UI thread.
#pragma once

namespace vkr::platform {

// Idle parallel-loop workers wait briefly, then sleep, instead of spinning: a spinning worker
// holds a processor that the decoding threads of the same program, or other programs, need,
// and all-thread timings then swing with the machine's load. Call it first in main: it makes a
// standing team of one thread more than the processors, asleep for the life of the process,
// with which libgomp spins an idle worker 100 times instead of 300,000 (see the file). The
// environment is not touched, so the policy is the same in every environment that names none.
// One that sets OMP_WAIT_POLICY or GOMP_SPINCOUNT gets no team, so that what it names is what
// libgomp does; a thread limit below the team (OMP_THREAD_LIMIT, OMP_DYNAMIC) leaves
// libgomp's default, which the call below then says.
void set_parallel_wait_policy();

// The wait policy in force. Where the environment sets OMP_WAIT_POLICY or GOMP_SPINCOUNT, the
// ones libgomp took as "NAME=value" (joined by ", "), or "libgomp's default" when it refused
// them all, followed by " (libgomp refused NAME='value')" for those it refused; else "brief:
// more threads than processors" once the call above made its team, else "" (libgomp's default
// spin). The environment counts as it was at the first call of either function, which the
// program makes first in main: libgomp read it when it was loaded and never again.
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
