// The wait policy of the parallel-loop workers (OpenMP over libgomp), set once where a program
// starts.
#pragma once

namespace vkr::platform {

// Makes idle parallel-loop workers sleep at once instead of spinning (passive waiting), unless
// the environment already names a policy (OMP_WAIT_POLICY or GOMP_SPINCOUNT): a spinning
// worker holds a processor that the decoding threads of the same program, or other programs,
// need, and all-thread timings then swing with the machine's load. libgomp reads its
// environment once, when it is loaded, before main: so this starts the program again, with the
// same arguments and the policy in its environment, and returns only in the program so started
// (or when that cannot be done, with the runtime's default). Call it first in main, before any
// thread or parallel loop has started.
void set_parallel_wait_policy();

}  // namespace vkr::platform
