// The English string table as a program finds it: "config/messages.txt"
// beside the executable.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "foundation/string_table.h"
#include "foundation/text.h"

namespace {

std::string shipped_table() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "config" / "messages.txt")
      .string();
}

TEST(messages, every_line_is_a_comment_a_blank_or_a_clean_entry) {
  std::ifstream in(shipped_table(), std::ios::binary);
  ASSERT_TRUE(in) << shipped_table();
  load_string_table(shipped_table());
  std::set<std::string> keys;
  const std::regex placeholder(R"(\{[^}]*\})");
  const std::regex well_formed(R"(\{[1-5](:[-+#0-9.a-zA-Z]*)?\})");
  int line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    SCOPED_TRACE("line " + std::to_string(line_number) + ": " + line);
    if (line.empty() || line[0] == '#') continue;
    EXPECT_TRUE((line[0] >= 'a' && line[0] <= 'z')) << "neither a comment nor an entry";
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_NE(line.back(), ' ');
    const std::size_t equals = line.find('=');
    ASSERT_NE(equals, std::string::npos);
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    EXPECT_TRUE(keys.insert(key).second) << "key twice";
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_."), std::string::npos);
    const std::u16string text = utf8_to_utf16(value);
    EXPECT_EQ(text.find(u'\uFFFD'), std::u16string::npos) << "not UTF-8";
    EXPECT_EQ(translate(key), text);
    for (std::sregex_iterator p(value.begin(), value.end(), placeholder), end; p != end; ++p)
      EXPECT_TRUE(std::regex_match(p->str(), well_formed)) << p->str();
  }
  EXPECT_GT(keys.size(), 500u);
}

TEST(messages, texts_that_take_values_read_well) {
  load_string_table(shipped_table());
  EXPECT_EQ(translate("ui_cm_copy"), u"Copy");
  EXPECT_EQ(translate("mi_file"), u"File");
  EXPECT_EQ(lib::format(translate("opt_ext_turn_on"), std::u16string(u"Second monitor"), 1920, 1080,
                        29, 97),
            u"Turn on Second monitor: 1920 x 1080 at 29.97 fps (right-click for the devices)");
  EXPECT_EQ(
      lib::format(translate("opt_ext_turn_off"), std::u16string(u"DeckLink card"), 720, 576, 25, 0),
      u"Turn off DeckLink card: 720 x 576 at 25.00 fps (right-click for the devices)");
  EXPECT_EQ(lib::format(translate("pv_mask_layer2"), 16.0 / 9, 1920, 1080),
            u"1.78:1 in the layer (1920 x 1080)");
  EXPECT_EQ(lib::format(translate("ti_shm_rtime"), 1, 5, 7), u"Render time 1:05.07");
  EXPECT_EQ(lib::format(translate("ti_peak_audio_volume"), 0.5, -6.0206),
            u"Peak level 0.500 (-6.0 dB)");
  EXPECT_EQ(lib::format(translate("pvm_set_default_aspect"), 1.0666667, 720, 576),
            u"Use 1.067 for every 720 x 576 picture");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// One source file as the tokens that matter here: names, string literals and the
// punctuation between them; comments and character literals are dropped.
struct token {
  enum kind { name, literal, punct } type;
  std::string text;
};

std::vector<token> tokenize(const std::string& s) {
  std::vector<token> out;
  std::size_t i = 0;
  const auto is_name = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  while (i < s.size()) {
    const char c = s[i];
    if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
      if (i == std::string::npos) break;
    } else if (s.compare(i, 2, "/*") == 0) {
      i = s.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (c == 'R' && s.compare(i, 2, "R\"") == 0) {
      const std::size_t open = s.find('(', i);
      const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = s.find(close, open);
      if (end == std::string::npos) break;
      out.push_back({token::literal, s.substr(open + 1, end - open - 1)});
      i = end + close.size();
    } else if (c == '"' || c == '\'') {
      std::string text;
      for (++i; i < s.size() && s[i] != c; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        text += s[i];
      }
      ++i;
      if (c == '"') out.push_back({token::literal, text});
    } else if (is_name(c)) {
      const std::size_t b = i;
      while (i < s.size() && is_name(s[i])) ++i;
      out.push_back({token::name, s.substr(b, i - b)});
    } else {
      if (!std::isspace(static_cast<unsigned char>(c))) out.push_back({token::punct, {c}});
      ++i;
    }
  }
  return out;
}

bool key_shaped(const std::string& s) {
  static const std::regex shape(R"([a-z][a-z0-9_]*(\.[a-z0-9_]+)*[_.]?)");
  return std::regex_match(s, shape) && s.find(".tga") == std::string::npos;
}
bool is_prefix(const std::string& key) { return key.back() == '_' || key.back() == '.'; }

// The keys the interface code asks the string table for, with where each is asked.
struct asked_keys {
  std::map<std::string, std::string> keys;
  // Prefixes the code completes at run time with something other than a key table.
  std::map<std::string, std::string> prefixes;
  std::map<std::string, std::vector<std::string>> tables;
  // Literals that share a key's prefix without being one: text styles, and the names the
  // undo records turn into their captions.
  std::set<std::string> not_keys;
  // Every literal with a key's shape, where the prefix rule looks at it later.
  std::vector<std::pair<std::string, std::string>> literals;

  void add(const std::string& key, const std::string& where) { keys.emplace(key, where); }

  static std::vector<token> read(const fs::path& file, std::string* text = nullptr) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    if (text) *text = s.str();
    return tokenize(s.str());
  }

  // The style table's names.
  void read_styles(const fs::path& file) {
    for (const token& t : read(file))
      if (t.type == token::literal && key_shaped(t.text)) not_keys.insert(t.text);
  }

  void scan(const fs::path& file, const std::string& where, bool prefix_rule) {
    std::string text;
    const std::vector<token> t = read(file, &text);
    const auto at = [&](std::size_t i, token::kind k, const char* s = nullptr) {
      return i < t.size() && t[i].type == k && (!s || t[i].text == s);
    };
    // The calls whose arguments are keys: the string table itself and the helpers that
    // keep or pass a key to look up later.
    static const std::set<std::string> key_calls = {
        "translate", "translate_", "translated",      "text_of",      "command_text",
        "set_hint",  "set_label",  "heading",         "add_choice",   "save_picture",
        "check",     "check_box",  "add_radio_group", "undo_caption", "add_counter_item"};
    const bool registers_by_helper = text.find("register_command(name") != std::string::npos;
    const bool undo_file = where.find("undo") != std::string::npos;
    // Key tables first: a prefix may name one before or after its definition.
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (!at(i, token::name) || t[i].text.size() < 5 ||
          t[i].text.compare(t[i].text.size() - 5, 5, "_keys") != 0 || !at(i + 1, token::punct, "["))
        continue;
      std::size_t j = i + 2;
      while (j < t.size() && !at(j, token::punct, "{") && !at(j, token::punct, ";")) ++j;
      if (!at(j, token::punct, "{")) continue;
      std::vector<std::string>& table = tables[t[i].text];
      for (++j; j < t.size() && !at(j, token::punct, "}"); ++j)
        if (at(j, token::literal) && key_shaped(t[j].text)) {
          table.push_back(t[j].text);
          add(t[j].text, where);
        }
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (at(i, token::literal)) {
        if (prefix_rule && key_shaped(t[i].text) && !is_prefix(t[i].text))
          literals.emplace_back(t[i].text, where);
        continue;
      }
      if (!at(i, token::name) || !at(i + 1, token::punct, "(")) continue;
      const std::string& call = t[i].text;
      if ((call == "register_command" || (call == "add" && registers_by_helper)) &&
          at(i + 2, token::literal) && at(i + 3, token::punct, ",")) {
        add(t[i + 2].text, where);  // a command's caption is the text of its name
        continue;
      }
      if (!key_calls.count(call)) continue;
      int depth = 0;
      for (std::size_t j = i + 1; j < t.size(); ++j) {
        if (at(j, token::punct, "(")) ++depth;
        if (at(j, token::punct, ")") && --depth == 0) break;
        if (!at(j, token::literal) || !key_shaped(t[j].text)) continue;
        const std::string& key = t[j].text;
        if (call == "undo_caption") {
          add_undo(key, where);
        } else if (!is_prefix(key)) {
          add(key, where);
        } else if (at(j + 1, token::punct, "+") && at(j + 2, token::name, "std") &&
                   at(j + 5, token::name, "string") && at(j + 6, token::punct, "(") &&
                   at(j + 7, token::name) && at(j + 8, token::punct, "[")) {
          // A prefix and an entry of a key table: "ta_set_default_" + std::string(alpha_keys[i]).
          expansions.push_back({key, t[j + 7].text, where});
        } else {
          prefixes.emplace(key, where);
        }
      }
    }
    // The undo records name their captions as members.
    if (undo_file)
      for (std::size_t i = 0; i + 2 < t.size(); ++i)
        if (at(i, token::name, "caption") && at(i + 1, token::punct, "=") &&
            at(i + 2, token::literal))
          add_undo(t[i + 2].text, where);
  }

  void add_undo(const std::string& what, const std::string& where) {
    add("undo_" + what, where);
    add("redo_" + what, where);
    not_keys.insert(what);
  }

  struct expansion {
    std::string prefix, table, where;
  };
  std::vector<expansion> expansions;

  // After every file is read: the key tables' entries after their prefixes, and every
  // literal that begins like a family of keys (three or more of the table's keys share
  // the part up to the first "_" or ".") is taken for a key, whatever passes it on.
  void finish(const std::set<std::string>& shipped) {
    for (const expansion& e : expansions)
      for (const std::string& entry : tables[e.table]) add(e.prefix + entry, e.where);
    const auto family = [](const std::string& key) {
      const std::size_t end = key.find_first_of("_.");
      return end == std::string::npos ? std::string() : key.substr(0, end + 1);
    };
    std::map<std::string, int> sizes;
    for (const std::string& k : shipped) ++sizes[family(k)];
    for (const auto& [literal, where] : literals) {
      const std::string f = family(literal);
      if (!f.empty() && sizes[f] >= 3 && !not_keys.count(literal)) add(literal, where);
    }
  }
};

std::set<std::string> shipped_keys() {
  std::set<std::string> keys;
  std::ifstream in(shipped_table(), std::ios::binary);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z' && line.find('=') != std::string::npos)
      keys.insert(line.substr(0, line.find('=')));
  return keys;
}

TEST(messages, every_key_the_interface_asks_for_is_in_the_shipped_table) {
  const fs::path root = VKR_SOURCE_DIR;
  const std::set<std::string> shipped = shipped_keys();
  asked_keys asked;
  asked.read_styles(root / "color" / "text_style.cpp");
  const auto scan_folder = [&](const char* folder, bool prefix_rule) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string name = entry.path().filename().string();
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      // Tests ask for keys of their own making.
      if (name.find("_test") != std::string::npos || name.find("test_") != std::string::npos)
        continue;
      // Field names and stored records' names share the keys' prefixes without being texts.
      const bool names = name.find("_fields") != std::string::npos;
      asked.scan(entry.path(), fs::relative(entry.path(), root).string(), prefix_rule && !names);
    }
  };
  for (const char* folder :
       {"layers", "state", "commands", "shell", "viewer", "timeline", "panels", "program"})
    scan_folder(folder, true);
  for (const char* folder : {"platform", "sources"}) scan_folder(folder, true);
  scan_folder("persistence", false);
  asked.finish(shipped);
  // The scan itself: keys of each way the code asks for them.
  for (const char* known :
       {"mi_layer", "play_forward", "layer_delete_selected", "save_screen_as_title",
        "save_composition_as_title", "pp_tab_text.bold", "ta_set_default_alpha_pm",
        "redo_layer_move", "undo_alpha_mode_change", "blend_screen", "opt_grid", "http_toggle",
        "panel.tab_text", "panel.flip_x", "view_rgb", "ctrl_first_frame", "no_recent_items",
        "import_lookup_table_title", "mask_crop_safe"})
    EXPECT_TRUE(asked.keys.count(known)) << known;
  EXPECT_GT(asked.keys.size(), 500u);

  for (const auto& [key, where] : asked.keys)
    EXPECT_TRUE(shipped.count(key)) << key << " (asked in " << where << ")";
  // A prefix completed at run time has entries in the table.
  for (const auto& [prefix, where] : asked.prefixes) {
    const auto next = shipped.lower_bound(prefix);
    EXPECT_TRUE(next != shipped.end() && next->rfind(prefix, 0) == 0)
        << prefix << " (asked in " << where << ")";
  }
}

TEST(messages, the_save_dialogs_are_titled_by_their_commands) {
  load_string_table(shipped_table());
  for (const char* command : {"save_composition_as", "export_composition_as", "save_screen_as",
                              "save_frame_as", "save_mask_as_image", "save_layer_as"}) {
    std::u16string caption = translate(command);
    while (!caption.empty() && caption.back() == u'.') caption.pop_back();
    EXPECT_EQ(translate(std::string(command) + "_title"), caption) << command;
  }
}

}  // namespace
