// The news feed's server, a setting of the program: the field "global:news_server" (a
// host name or address, with an optional port). The feed is read from "/news.xml" there;
// while no server is named nothing is fetched.
#pragma once

#include <string>
#include <string_view>

#include "commands/field_registry.h"

namespace vkr::app {

// The feed's address for a server text: "http://SERVER/news.xml", or empty for an empty
// server text. False for a text that is no host name, IPv4 or bracketed IPv6 address with
// an optional port of 1 to 65535, which could point the request elsewhere.
bool news_feed_address(std::string_view server, std::string& address);

// At start-up: the field, and the program's feed with the version for its user agent and
// no server. The feed is read once a run, so a server named after the viewer first asked
// for the news counts from the next run on.
void install_news_setting(field_registry& fields);

}  // namespace vkr::app
