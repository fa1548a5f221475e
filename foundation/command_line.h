// Splits one command-line text into arguments with the quoting and backslash rules
// of the platform's own command lines, the same for every place a command line comes from.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> split_command_line(const char* text);
