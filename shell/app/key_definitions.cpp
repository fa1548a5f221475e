// Reading the key-definition files into the registry's bindings.
#include "shell/app/key_definitions.h"

#include <fstream>
#include <vector>

#include "foundation/command_line.h"

namespace vkr::app {

void parse_key_definitions(std::istream& in, command_registry& commands) {
  std::string line;
  while (std::getline(in, line)) {
    // Quoted words keep their blanks, and the carriage return of a "\r\n" line end, which binary
    // reading leaves in, does not reach the last word.
    std::vector<std::string> words = split_command_line(line.c_str());
    if (words.empty()) continue;
    std::vector<std::string> texts;
    // Starts at 1, so the key in word 0 keeps any dashes. Only one leading pair goes: "--a"
    // becomes "a", "---a" becomes "-a".
    for (std::size_t i = 1; i < words.size(); ++i) {
      std::string& word = words[i];
      if (word.size() >= 2 && word[0] == '-' && word[1] == '-') word.erase(0, 2);
      texts.push_back(std::move(word));
    }
    commands.bind_key(words[0], std::move(texts));
  }
}

void load_key_definitions(int folder_id, const std::string& file_name, command_registry& commands,
                          const platform::folder_environment& environment) {
  std::string folder;
  // Without the folder nothing is bound, and bindings from files read before stay.
  if (!platform::standard_folder(folder_id, false, folder, environment)) return;
  std::ifstream in(folder + file_name, std::ios::binary);
  if (in) parse_key_definitions(in, commands);
}

void load_all_key_definitions(command_registry& commands,
                              const platform::folder_environment& environment) {
  // The order decides who wins, since a later bind_key replaces the key's earlier binding.
  for (int folder : {platform::folder_config, platform::folder_user, platform::folder_documents})
    load_key_definitions(folder, "keydefs.txt", commands, environment);
}

}  // namespace vkr::app
