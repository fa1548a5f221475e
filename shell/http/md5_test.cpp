// MD5 against the test suite of RFC 1321, and the padding lengths around a block.
#include "shell/http/md5.h"

#include <gtest/gtest.h>

namespace {

TEST(md5, rfc_1321_suite) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vkr::http::md5_hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(md5, lengths_around_the_padding_boundary) {
  // 55 bytes still take one final block, 56 need two; 64 is one full block.
  EXPECT_EQ(vkr::http::md5_hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(vkr::http::md5_hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(vkr::http::md5_hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
  // Bytes above 127 and a zero byte are data like any other.
  EXPECT_EQ(vkr::http::md5_hex(std::string("\xff\x00\x80", 3)), "60cdccd4000580a3c394b8ad6ea9b899");
  EXPECT_EQ(vkr::http::md5_hex(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}

}  // namespace
