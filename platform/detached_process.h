// Programs started to run on their own, such as a second copy of the player: nothing of
// them is kept, and they outlive this process.
#pragma once

#include <string>
#include <vector>

namespace vkr::platform {

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::string own_program_path();

// Runs program (a path; no search, no shell) with the arguments after argv[0] = program,
// in a session of its own, reaped by the system. 0, or the error number of the failed
// step (a program that cannot be run gives its exec error).
int start_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vkr::platform
