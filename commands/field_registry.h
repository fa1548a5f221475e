// The named fields that commands read and write as text: the program's own fields (the
// "global" scope) and the fields of one layer. A getter formats, a setter parses and
// answers false when it does not accept the text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vkr {

// The getters and setters hold what they work on (the player state, bound when they are
// added); layer fields get the layer's index in the stack, 0 being the top. The callers
// check the index before they call. Names are ordered byte by byte. Interface thread only.
class field_registry {
 public:
  using global_getter = std::function<std::string()>;
  using global_setter = std::function<bool(const std::string& value)>;
  using layer_getter = std::function<std::string(std::int32_t layer)>;
  using layer_setter = std::function<bool(std::int32_t layer, const std::string& value)>;

  // The program's fields.
  static field_registry& program();

  // Each adds the name, replacing an earlier entry of the same name and kind. A name with
  // a getter and no setter is read-only.
  void add_global_getter(const std::string& name, global_getter getter);
  void add_global_setter(const std::string& name, global_setter setter);
  void add_layer_getter(const std::string& name, layer_getter getter);
  void add_layer_setter(const std::string& name, layer_setter setter);

  // False when the name has no getter (setter); else the getter's text (the setter's
  // answer).
  bool read_global_field(const std::string& name, std::string& value) const;
  bool write_global_field(const std::string& name, const std::string& value) const;
  bool read_layer_field(std::int32_t layer, const std::string& name, std::string& value) const;
  bool write_layer_field(std::int32_t layer, const std::string& name,
                         const std::string& value) const;

  bool has_layer_field_getter(const std::string& name) const;
  bool has_layer_field_setter(const std::string& name) const;
  // The names that have getters, in order.
  std::vector<std::string> global_field_names() const;
  std::vector<std::string> layer_field_names() const;

 private:
  std::map<std::string, global_getter> global_getters_;
  std::map<std::string, global_setter> global_setters_;
  std::map<std::string, layer_getter> layer_getters_;
  std::map<std::string, layer_setter> layer_setters_;
};

}  // namespace vkr
