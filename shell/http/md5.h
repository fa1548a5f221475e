// The MD5 message digest, for the digests stored in the server's password file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vkr::http {

std::array<std::uint8_t, 16> md5(std::string_view bytes);
// The 32 lower-case hexadecimal digits of the digest, two a byte.
std::string md5_hex(std::string_view bytes);

}  // namespace vkr::http
