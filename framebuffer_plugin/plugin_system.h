// The few operating-system calls of the frame-buffer plug-in, kept apart because the
// plug-in runs inside the renderer and links none of the player's libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vkr::fb {

// Milliseconds of a steady clock, wrapping at 32 bits.
std::uint32_t tick_ms();

// The local time of day as six digits, hours, minutes and seconds ("142530").
std::string local_time_digits();

// The folder that holds the plug-in's own file; empty when it cannot be found.
std::string module_folder();

// Starts program (an absolute path, run as it is: no shell, no search path) with the
// argument vector arguments (arguments[0] included), the renderer's environment and
// no descriptor but the standard three, then waits until it ends or wait_ms pass. The
// child is reaped by a thread of its own. Returns 0 or the error number.
int start_program(const std::string& program, const std::vector<std::string>& arguments,
                  std::uint32_t wait_ms);

}  // namespace vkr::fb
