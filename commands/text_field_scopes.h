// The fields of text layers over the player state: "{scope:field}" templates for the
// composition, the timeline, the clock, the mask and any layer set, expanded every time a
// text layer's picture is made. A template that cannot be expanded stays as written.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace vkr {

class state;

// What the fields read beyond the state; the program's start-up fills it in.
struct text_field_context {
  // The current composition's file (UTF-8); empty while it has none.
  std::function<std::string()> composition_path;
  // The local time now; empty for the machine's clock.
  std::function<std::tm()> local_time;
};

std::u16string expand_text_fields(std::u16string_view text, state& s, double time,
                                  const text_field_context& context);
// The value of one template, or the template written back.
std::u16string text_field_scope(std::u16string_view scope, std::u16string_view field, state& s,
                                double time, const text_field_context& context);

// Each answers false when it does not accept the field.
bool text_field_composition(std::u16string_view field, const text_field_context& context,
                            std::u16string& value);
bool text_field_timeline(const state& s, double time, std::u16string_view field,
                         std::u16string& value);
bool text_field_clock(std::u16string_view field, const text_field_context& context,
                      std::u16string& value);
bool text_field_mask(const state& s, std::u16string_view field, std::u16string& value);
bool text_field_layer_set(std::u16string_view set, std::u16string_view field, state& s, double time,
                          std::u16string& value);

// Makes the text layers of the state expand their fields; the state and the context's
// functions must outlive the installation. UI thread.
void install_text_fields(state& s, text_field_context context);
void uninstall_text_fields();

}  // namespace vkr
