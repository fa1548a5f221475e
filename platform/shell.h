// Handing files, folders and addresses to the desktop: xdg-open, and the desktop's
// file-manager service for showing a file in its folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vkr::platform {

// Opens a file path or an Internet address with the desktop's choice of program. False
// when the opener cannot be started; what it does then is not waited for.
bool shell_open(const std::string& target);

// Shows the file selected in its folder through the file manager's ShowItems call;
// where no file manager answers, the folder is opened with the desktop instead. False
// only when the path is unusable or nothing can be started; the rest runs in the
// background.
bool show_in_folder(const std::string& path);

// The "file://" address of an absolute path, every byte other than letters, digits,
// "-._~/" written as %XX.
std::string file_uri(const std::string& absolute_path);

namespace detail {

// Small child-process helpers for the desktop programs. Children start by name through
// PATH with an argument vector (never a shell), standard input and error on /dev/null,
// and none of the parent's other descriptors.

// Starts the program with standard output on stdout_fd (-1: /dev/null); the child's
// process id, or -1.
int spawn_program(const std::vector<std::string>& argv, int stdout_fd = -1);

// Waits for the child on a thread of its own, so that it never stays a zombie, then
// calls done (when given) with its exit code, or -1 when a signal ended it.
void reap_in_background(int child, std::function<void(int exit_code)> done = {});

// Runs the program to its end and keeps its standard output. False when it cannot
// start, runs longer than timeout_ms, writes more than cap bytes (it is killed in both
// cases) or exits with a code other than 0. while_waiting, when given, runs at least
// every 10 ms meanwhile (the UI thread answers the window system there).
bool run_for_output(const std::vector<std::string>& argv, std::uint32_t timeout_ms, std::size_t cap,
                    std::vector<std::uint8_t>& output,
                    const std::function<void()>& while_waiting = {});

}  // namespace detail
}  // namespace vkr::platform
