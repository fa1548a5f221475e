// Which instruction sets beyond the SSE2 baseline the kernels may use: those the processor has,
// unless the environment variable VKR_KERNEL_PATH is "sse2", which keeps every kernel on the
// baseline so that the tests can check both paths on one machine.
#pragma once

namespace img::detail {

bool may_use_ssse3();
bool may_use_avx2();

}  // namespace img::detail
