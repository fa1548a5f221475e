// Splits one command-line text into arguments with the quoting and backslash rules
// of the platform's own command lines, the same for every place a command line comes from,
// and joins arguments into a text that splits back into them.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> split_command_line(const char* text);

// The arguments as one command line: split_command_line gives them back unchanged, an
// empty one included. Arguments are separated by one space; an argument is quoted only
// when it is empty or holds white space or a double quote.
std::string join_command_line(const std::vector<std::string>& args);
