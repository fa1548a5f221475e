// The password file, the Authorization header, the credential check and the
// report of values that look like another program's hashes.
#include "shell/http/http_auth.h"

#include <gtest/gtest.h>

#include "shell/http/http_test_kit.h"
#include "shell/http/md5.h"

namespace {

using vkr::http::user_table;
using vkr::http::testing::base64;

TEST(htpasswd, parse_table) {
  const std::string text =
      "# a comment\n"
      "; another comment\n"
      "\n"
      "alice:secret\r\n"
      "no colon here\n"
      ":empty user\n"
      "bob:pa:ss:word\n"
      " carol : spaced \n"
      "dave::0123\n"
      "alice:later\n"
      "eve:";  // no final line feed; an empty value
  const user_table users = vkr::http::parse_htpasswd(text);
  const user_table expected = {{"alice", "later"},      {"", "empty user"}, {"bob", "pa:ss:word"},
                               {" carol ", " spaced "}, {"dave", ":0123"},  {"eve", ""}};
  EXPECT_EQ(users, expected);
  // A carriage return counts as part of the line unless a line feed follows it.
  EXPECT_EQ(vkr::http::parse_htpasswd("x:y\r"), (user_table{{"x", "y\r"}}));
}

TEST(htpasswd, values_that_look_like_other_hashes_are_reported_once) {
  std::vector<std::string> hash_like;
  const user_table users = vkr::http::parse_htpasswd(
      "a:$apr1$salt$hash\nb:{SHA}abc=\nc:$2y$10$xyz\nd:plain\ne::" + vkr::http::md5_hex("e::pw") +
          "\n",
      &hash_like);
  EXPECT_EQ(hash_like, (std::vector<std::string>{"a", "b", "c"}));
  // They are still compared as the password itself.
  EXPECT_TRUE(vkr::http::check_credentials(users, "a", "$apr1$salt$hash"));
  EXPECT_FALSE(vkr::http::check_credentials(users, "a", "salt"));

  // A name of its own each run: a process reports a user once only.
  static int run = 0;
  const std::string hashy = "hashy" + std::to_string(++run);
  vkr::http::testing::scratch_folder docs("auth_report");
  docs.write(".htpasswd", hashy + ":$6$rounds$abc\nplain:pw\n");
  ::testing::internal::CaptureStderr();
  vkr::http::load_htpasswd(docs.str());
  vkr::http::load_htpasswd(docs.str());
  const std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find("\"" + hashy + "\""), std::string::npos) << reported;
  EXPECT_EQ(reported.find("\"plain\""), std::string::npos) << reported;
  // Once, not at every start, and never with the stored value.
  EXPECT_EQ(reported.find(hashy), reported.rfind(hashy)) << reported;
  EXPECT_EQ(reported.find("rounds"), std::string::npos) << reported;
}

TEST(htpasswd, load_from_folder) {
  vkr::http::testing::scratch_folder docs("auth_load");
  EXPECT_TRUE(vkr::http::load_htpasswd(docs.str())->empty());  // no file
  EXPECT_TRUE(vkr::http::load_htpasswd("")->empty());          // no folder
  docs.write(".htpasswd", "# only\n; comments\n\n");
  EXPECT_TRUE(vkr::http::load_htpasswd(docs.str())->empty());
  docs.write(".htpasswd", "u:p\n");
  EXPECT_EQ(*vkr::http::load_htpasswd(docs.str()), (user_table{{"u", "p"}}));
  EXPECT_EQ(*vkr::http::load_htpasswd(docs.str() + "/"), (user_table{{"u", "p"}}));
}

TEST(authorization, header_parsing_table) {
  const struct {
    std::string line;
    bool parsed;
    std::string user, password;
  } cases[] = {
      {"Authorization: Basic " + base64("alice:secret"), true, "alice", "secret"},
      // Extra ':' in the decoded credentials belong to the password.
      {"Authorization: Basic " + base64("alice:se:cr:et"), true, "alice", "se:cr:et"},
      {"Authorization: Basic " + base64(":pw"), true, "", "pw"},
      {"Authorization: Basic " + base64("bob:"), true, "bob", ""},
      // Words after the third are ignored; tabs separate words too.
      {"Authorization:\tBasic\t" + base64("a:b") + " trailing", true, "a", "b"},
      // Characters outside the alphabet are skipped while decoding.
      {"Authorization: Basic " + base64("a:b").insert(2, "*"), true, "a", "b"},
      // The header's exact spelling: name, colon and scheme.
      {"authorization: Basic " + base64("a:b"), false, "", ""},
      {"AUTHORIZATION: Basic " + base64("a:b"), false, "", ""},
      {"Authorization: basic " + base64("a:b"), false, "", ""},
      {"Authorization:Basic " + base64("a:b"), false, "", ""},
      {"Authorization : Basic " + base64("a:b"), false, "", ""},
      {"Authorization: Digest " + base64("a:b"), false, "", ""},
      {"Authorization: Basic", false, "", ""},
      {"Authorization: Basic " + base64("no colon"), false, "", ""},
      {"Host: Basic " + base64("a:b"), false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string user = "untouched", password = "untouched";
    EXPECT_EQ(vkr::http::parse_authorization(c.line, user, password), c.parsed) << c.line;
    EXPECT_EQ(user, c.parsed ? c.user : "untouched") << c.line;
    EXPECT_EQ(password, c.parsed ? c.password : "untouched") << c.line;
  }
}

TEST(authorization, base64_decoding) {
  EXPECT_EQ(vkr::http::decode_base64(""), "");
  EXPECT_EQ(vkr::http::decode_base64("YQ=="), "a");
  EXPECT_EQ(vkr::http::decode_base64("YWI="), "ab");
  EXPECT_EQ(vkr::http::decode_base64("YWJj"), "abc");
  EXPECT_EQ(vkr::http::decode_base64("YQ"), "a");  // padding is optional
  EXPECT_EQ(vkr::http::decode_base64("Y"), "");    // one character carries no byte
  EXPECT_EQ(vkr::http::decode_base64("+/+/"), "\xfb\xff\xbf");
}

TEST(credentials, check_table) {
  const user_table users = vkr::http::parse_htpasswd(
      "plain:Secret\n"
      "hashed::" +
      vkr::http::md5_hex("hashed::pw") +
      "\n"
      "upper::" +
      [] {
        std::string d = vkr::http::md5_hex("upper::pw");
        for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return d;
      }() +
      "\n"
      "empty:\n");
  const struct {
    const char* user;
    const char* password;
    bool accepted;
  } cases[] = {
      {"plain", "Secret", true},
      {"plain", "secret", false},
      {"plain", "Secret ", false},
      {"plain", "Secre", false},
      {"Plain", "Secret", false},
      {"nobody", "Secret", false},
      {"hashed", "pw", true},
      {"hashed", "PW", false},
      {"hashed", "", false},
      // The digest is compared in lower case only.
      {"upper", "pw", false},
      {"empty", "", true},
      {"empty", "x", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vkr::http::check_credentials(users, c.user, c.password), c.accepted)
        << c.user << ":" << c.password;
  // No users: everybody passes, with or without credentials.
  EXPECT_TRUE(vkr::http::check_credentials(user_table{}, "", ""));
  EXPECT_TRUE(vkr::http::check_credentials(user_table{}, "x", "y"));
  // A user with an empty name and value lets requests without credentials pass.
  EXPECT_TRUE(vkr::http::check_credentials(user_table{{"", ""}}, "", ""));
}

TEST(credentials, constant_time_equality) {
  EXPECT_TRUE(vkr::http::equal_constant_time("", ""));
  EXPECT_TRUE(vkr::http::equal_constant_time("abc", "abc"));
  EXPECT_FALSE(vkr::http::equal_constant_time("abc", "abd"));
  EXPECT_FALSE(vkr::http::equal_constant_time("abc", "ab"));
  // A shorter text padded with zeros must not equal one that ends in zeros.
  EXPECT_FALSE(vkr::http::equal_constant_time(std::string("ab\0", 3), "ab"));
}

}  // namespace
