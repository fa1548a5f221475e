// Test support: a stand-in player, a shell script that writes the arguments it was
// started with, one a line, to a file beside it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vkr::fb {

class stub_player {
 public:
  // then: shell lines run after the arguments are written ($1 .. $N are the arguments).
  explicit stub_player(const std::string& then = "") {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("vkr_stub_player_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
    const std::string out = (dir_ / "arguments").string();
    std::ofstream(path()) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$0\" \"$@\" > '" << out << ".part'\n"
                          << "mv '" << out << ".part' '" << out << "'\n"
                          << then << "\n";
    ::chmod(path().c_str(), 0700);
  }
  ~stub_player() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path() const { return (dir_ / "velkaro64").string(); }
  // A file of the stub's own folder, for what its script leaves behind.
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  // The arguments of the last start, waiting a few seconds for it; empty when none came.
  std::vector<std::string> wait_for_arguments() const {
    const auto file = dir_ / "arguments";
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(file);
    return lines;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace vkr::fb
