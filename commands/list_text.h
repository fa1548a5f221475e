// List text: several items in one field value, separated by ","; an item holding a ","
// is wrapped in "{" and "}", an empty item is "{}", and the whole list has no braces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vkr {

// Every text is a list, so this always answers true. An item that opens with "{" ends at
// the "}" that is followed by "," or the end and closes its depth (",{" opens one more);
// when no "}" closes it, the item is the rest of the text, "{" included. A "," at the
// very end leaves an empty last item.
bool parse_brace_list(std::string_view text, std::vector<std::string>& items);

// "{}" for an empty item, the item in braces when it holds a ",", else the item itself.
std::string quote_list_item(std::string_view item);
std::string format_list(const std::vector<std::string>& items);

}  // namespace vkr
