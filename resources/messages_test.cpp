// The English string table as a program finds it: "config/messages.txt"
// beside the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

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
