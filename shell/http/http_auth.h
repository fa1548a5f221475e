// Basic authentication of the HTTP server against the ".htpasswd" file of its
// folder: the user table, the Authorization header and the credential check.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vkr::http {

// User name to stored value, both as bytes. A stored value that begins with
// ':' holds the lower-case hexadecimal MD5 of user name, "::" and password
// after that ':'; any other value is the password itself.
using user_table = std::map<std::string, std::string>;

// Reads the lines of a password file: empty lines and lines beginning with '#'
// or ';' are comments; a line is split at its first ':' into user name (which
// may be empty) and stored value (which may hold more ':'); a line without
// ':' is skipped; nothing is trimmed; a later line for a user replaces an
// earlier one. Users whose stored value looks like another program's password
// hash, which is compared as a plain password all the same, go to hash_like.
user_table parse_htpasswd(std::string_view text, std::vector<std::string>* hash_like = nullptr);

// The ".htpasswd" of the folder as a whole new table; an empty folder name or
// a missing or unreadable file gives an empty table (open access). Each user
// whose value looks like a hash is named once a process on standard error.
std::shared_ptr<const user_table> load_htpasswd(const std::string& folder);

// Whether the stored value has the form of a crypt, bcrypt, Apache MD5 or
// LDAP SHA password hash.
bool looks_like_password_hash(std::string_view stored);

// Takes user name and password from a header line whose first two white-space
// separated words are exactly "Authorization:" and "Basic": the third word is
// decoded as standard Base64 and split at its first ':'. Returns false, and
// leaves both unchanged, for any other line.
bool parse_authorization(std::string_view line, std::string& user, std::string& password);

// True for an empty table; false for a user not in it; otherwise the stored
// value decides, compared in time that does not depend on where it differs.
bool check_credentials(const user_table& users, const std::string& user,
                       const std::string& password);

// Standard Base64 (RFC 4648); characters outside the alphabet, '=' included,
// are skipped.
std::string decode_base64(std::string_view text);

// Byte-for-byte equality whose time depends only on the lengths.
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace vkr::http
