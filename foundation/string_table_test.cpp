/*
 * Writes small message files to the temporary folder, loads them and looks keys up again, to pin
 * down the line format, the merging of several files, the silence on unreadable paths and the
 * fallback for missing keys. The table keeps its entries for the whole process and has no reset,
 * so a key used by one case must not be defined by another. A missing entry is recognised by
 * translate returning the key itself.
 */
#include "foundation/string_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// The table is process-wide: every case uses keys of its own.
class string_table_file {
 public:
  explicit string_table_file(const std::string& bytes) {
    // The process id separates test programs running at once, the counter the files within one.
    static int serial = 0;
    path_ =
        (std::filesystem::temp_directory_path() /
         ("vkr_messages_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".txt"))
            .string();
    // Binary mode keeps CR, LF and NUL bytes as given. The temporary stream closes at the end of
    // the statement, so the file is complete before it is loaded.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~string_table_file() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct parse_case {
  const char* what;
  // A std::string rather than a C string, so that a row can hold a NUL byte by giving its length.
  std::string file;
  std::string key;
  std::optional<std::u16string> value;  // none: the key has no entry
};

TEST(string_table, lines_parse_as_the_file_format_says) {
  const parse_case cases[] = {
      {"byte order mark",
       "\xEF\xBB\xBF"
       "bom_copy=Copy\n",
       "bom_copy", u"Copy"},
      {"no byte order mark", "plain_copy=Copy\n", "plain_copy", u"Copy"},
      {"half a byte order mark starts the line", "\xEF\xBBhalf_bom=x\n", "half_bom", {}},
      {"half a byte order mark is no key", "\xEF\xBBhalf_bom2=x\n", "\xEF\xBBhalf_bom2", {}},
      {"spaces around = stay", "spaced = value \n", "spaced ", u" value "},
      {"the key ends at the first =", "two_eq=a=b\n", "two_eq", u"a=b"},
      {"CR LF", "crlf=one\r\nnext=1\r\n", "crlf", u"one"},
      {"only one CR is dropped", "two_cr=two\r\r\n", "two_cr", u"two\r"},
      {"a CR inside stays", "inner_cr=a\rb\n", "inner_cr", u"a\rb"},
      {"last line without LF", "first=1\nno_lf=end", "no_lf", u"end"},
      {"empty value", "empty_value=\n", "empty_value", u""},
      {"no escapes", "backslash=a\\nb\n", "backslash", u"a\\nb"},
      {"UTF-8 value", "umlaut=Gr\xC3\xBC\xC3\x9F\n", "umlaut", u"Gr\u00FC\u00DF"},
      {"value beyond the BMP", "clef=\xF0\x9D\x84\x9E\n", "clef", u"\U0001D11E"},
      {"non-ASCII after the first letter", "k\xC3\xA9y=v\n", "k\xC3\xA9y", u"v"},
      {"comment with #", "#hash_key=x\n", "#hash_key", {}},
      {"leading space", " space_key=x\n", " space_key", {}},
      {"leading space is not trimmed", " space_key2=x\n", "space_key2", {}},
      {"leading tab", "\ttab_key=x\n", "\ttab_key", {}},
      {"leading digit", "1digit_key=x\n", "1digit_key", {}},
      {"leading ;", ";semi_key=x\n", ";semi_key", {}},
      {"leading non-ASCII byte", "\xC3\xA9_key=x\n", "\xC3\xA9_key", {}},
      {"empty key", "=empty_key\n", "", {}},
      {"no =", "no_equals_key\n", "no_equals_key", {}},
      {"repeat in one file", "again=1\nagain=2\n", "again", u"2"},
      {"NUL bytes are kept", std::string("nul=a\0b\n", 8), "nul", std::u16string(u"a\0b", 3)},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.what);
    string_table_file file(c.file);
    load_string_table(file.path());
    std::u16string key_itself(c.key.begin(), c.key.end());
    // Where char is signed, byte 0xC3 arrives as 0xFFC3; going through unsigned char leaves
    // 0x00C3, as translate gives it.
    for (char16_t& unit : key_itself) unit = static_cast<unsigned char>(unit);
    // An empty value must read as an empty text and not as the key, which is why value is
    // optional.
    EXPECT_EQ(translate(c.key), c.value ? *c.value : key_itself);
  }
}

TEST(string_table, later_files_replace_earlier_entries) {
  string_table_file first("later_a=first\nlater_b=kept\n");
  string_table_file second("later_a=second\n");
  load_string_table(first.path());
  // The second file has no later_b, so the load must merge into the table and not replace it.
  load_string_table(second.path());
  EXPECT_EQ(translate("later_a"), u"second");
  EXPECT_EQ(translate("later_b"), u"kept");
}

TEST(string_table, unreadable_files_add_nothing) {
  string_table_file before("unreadable_key=kept\n");
  load_string_table(before.path());
  load_string_table("/nonexistent/folder/messages.txt");
  load_string_table(std::filesystem::temp_directory_path().string());  // a folder
  load_string_table("");
  EXPECT_EQ(translate("unreadable_key"), u"kept");
}

TEST(string_table, missing_keys_read_as_their_bytes_widened) {
  EXPECT_EQ(translate("no_such_key_anywhere"), u"no_such_key_anywhere");
  EXPECT_EQ(translate(""), u"");
  // Bytes, not characters: "é" in UTF-8 becomes two units.
  EXPECT_EQ(translate("caf\xC3\xA9"), u"caf\u00C3\u00A9");
}

}  // namespace
