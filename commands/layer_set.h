// Layer-set expressions: "1", "-1", "'Sky'+1", "2..5", "group(3)", "id(7)", "selection",
// "!1" and lists of them name layers of the composition as stack indices (0 the top).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vkr {

// What the parser reads of the layer stack and the selection; the player state answers.
class layer_set_source {
 public:
  virtual ~layer_set_source() = default;
  virtual std::int32_t layer_count() const = 0;
  virtual std::int32_t layer_id(std::int32_t index) const = 0;
  virtual std::int32_t layer_group(std::int32_t index) const = 0;
  virtual const std::string& layer_name(std::int32_t index) const = 0;
  // The selected indices, ascending.
  virtual std::vector<std::int32_t> selected_layers() const = 0;
};

// The whole text as one expression. The indices come in the order the terms give them,
// duplicates kept, and may lie outside the stack (the caller reports those); single
// tells whether the expression names one layer by itself. No white space is allowed.
// Numbers past 32 bits are refused.
bool parse_layer_set(const std::string& text, const layer_set_source& state,
                     std::vector<std::int32_t>& indices, bool& single);

// The expression at the cursor; the cursor is left after what was read.
bool parse_layer_set_list(const layer_set_source& state, const std::string& text,
                          std::size_t& cursor, std::vector<std::int32_t>& indices, bool& single);
// One term, appended to indices.
bool parse_layer_term(const layer_set_source& state, const std::string& text, std::size_t& cursor,
                      std::vector<std::int32_t>& indices, bool& single_term);
// One layer reference: a number from 1 at the top (negative from the bottom), or a quoted
// name with an optional offset.
bool parse_layer_ref(const layer_set_source& state, const std::string& text, std::size_t& cursor,
                     std::int32_t& index);

}  // namespace vkr
