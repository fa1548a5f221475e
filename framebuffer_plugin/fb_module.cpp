// The frame-buffer plug-in module: its descriptor with the handler and interface
// servers, the handler's callbacks, the colour-space panel and the settings file.
// Every callback is entered from the host's C code, so no exception may leave one.
#include <cstdint>
#include <new>
#include <string>

#include "framebuffer_plugin/fb_block.h"
#include "framebuffer_plugin/host.h"

namespace vkr::fb {
namespace {

// Both activations answer 1 to any other version, before they touch the host's record.
constexpr int interface_version = 4;
// Ties together the control, its list of choices, its data description and the get and set
// functions; all of them must use the same id.
constexpr std::uint32_t colour_space_control = 0x8001;
constexpr std::uint32_t colour_space_block = 0x43535043;  // "CSPC"
constexpr const char* settings_file = "velkarofb.cfg";

// The host's settings folder with a separator, or empty: the settings file then goes
// by its bare name. Written only while a handler is activated.
std::string settings_folder;

// The host must have set inst before the activation, since activate_handler writes the instance
// functions through it.
lw_instance_funcs* instance_funcs(void* local) {
  return static_cast<LWFrameBufferHandler*>(local)->inst;
}

// Needs instance.global to be set. When the service or the file is missing, colour_space keeps its
// default of 0.
void load_settings(fb_instance& instance) {
  const std::string path = settings_folder + settings_file;
  const auto* io = static_cast<const lw_file_io_funcs*>(instance.global("File IO", 0));
  if (!io) return;
  lw_load_state* state = io->open_load(path.c_str(), lw_io_binary);
  if (!state) return;
  static const lw_block_ident ids[] = {{colour_space_block, "ColorSpace"}, {0, nullptr}};
  // Goes on through every matching block, so if there are several, the last valid value counts.
  while (state->find_block(state->data, ids) == colour_space_block) {
    std::int32_t value = 0;
    // Read into a local first: a short read or a value such as 7 leaves the setting as it was.
    if (state->read_i4(state->data, &value, 1) == 1 && (value == 0 || value == 1))
      instance.colour_space = value;
    // Needed for a rejected value too, because find_block has entered the block and the search
    // must go on outside it.
    state->end_block(state->data);
  }
  io->close_load(state);
}

// Closes the image first, so the block's name is gone even if writing the settings fails or
// throws. Only destroy_instance calls this, and the instance is left without a block.
void save_settings(fb_instance& instance) {
  close_shared_image(instance);
  const std::string path = settings_folder + settings_file;
  const auto* io = static_cast<const lw_file_io_funcs*>(instance.global("File IO", 0));
  if (io) {
    if (lw_save_state* state = io->open_save(path.c_str(), lw_io_binary)) {
      static const lw_block_ident id = {colour_space_block, "ColorSpace"};
      // The 1 marks a leaf, a block that holds values and no further blocks.
      state->begin_block(state->data, &id, 1);
      state->write_i4(state->data, &instance.colour_space, 1);
      state->end_block(state->data);
      io->close_save(state);
    }
  }
  instance.block_name.clear();
}

// priv is the host's look-up function, stored there by activate_handler. Allocation uses nothrow
// so that a lack of memory becomes an error text instead of an exception in the host's code.
void* create_instance(void* priv, void*, const char** error) {
  auto* instance = new (std::nothrow) fb_instance;
  if (!instance) {
    if (error) *error = "Couldn't allocate instance data.";
    return nullptr;
  }
  instance->global = reinterpret_cast<lw_global_func>(priv);
  try {
    load_settings(*instance);
  } catch (...) {
    // Settings that cannot be read leave the defaults.
  }
  return instance;
}

void destroy_instance(void* p) {
  auto* instance = static_cast<fb_instance*>(p);
  if (!instance) return;
  try {
    save_settings(*instance);
  } catch (...) {
    // Settings that cannot be written are lost; the instance goes all the same.
  }
  delete instance;
}

// Only the setting is copied. A block belongs to one instance, so the target closes its own and
// does not take over the source's; its look-up function is already set by create_instance.
const char* copy_instance(void* to, void* from) {
  auto* target = static_cast<fb_instance*>(to);
  close_shared_image(*target);
  target->colour_space = static_cast<const fb_instance*>(from)->colour_space;
  return nullptr;
}

// An exception, for instance from building the name, gives the host the same text as a refused
// size. The texts are literals, so nobody has to free them.
const char* open_image(void* p, int width, int height) {
  try {
    return open_shared_image(*static_cast<fb_instance*>(p), width, height);
  } catch (...) {
    return "Could not allocate shared memory";
  }
}

void close_image(void* p) { close_shared_image(*static_cast<fb_instance*>(p)); }

// Rewinds to the top row of the same block. Old pixels stay until they are overwritten, and the
// render time still counts from the opening.
const char* begin_image(void* p) {
  static_cast<fb_instance*>(p)->rows_written = 0;
  return nullptr;
}

// Reading the channels as floats relies on the handler type that activate_handler sets. A row that
// write_row drops is not reported, so the render goes on.
const char* write_line(void* p, const void* red, const void* green, const void* blue,
                       const void* alpha) {
  write_row(*static_cast<fb_instance*>(p), static_cast<const float*>(red),
            static_cast<const float*>(green), static_cast<const float*>(blue),
            static_cast<const float*>(alpha));
  return nullptr;
}

// Can hold the host for up to the 1200 ms that launch_player allows. Each pause with an open block
// tries to start another player; none is remembered.
void pause_image(void* p) {
  try {
    launch_player(*static_cast<fb_instance*>(p));
  } catch (...) {
    // A player that cannot be started is no error of the render.
  }
}

int activate_handler(int version, lw_global_func global, void* local, void*) {
  if (version != interface_version) return 1;
  if (!global) return 2;
  try {
    // If the host does not name a folder, settings_folder stays as it is.
    if (auto directory = reinterpret_cast<lw_directory_func>(global("Directory Info", 0)))
      if (const char* folder = directory("Settings")) settings_folder = std::string(folder) + "/";
  } catch (...) {
    // Falls back to the bare file name, so a failure here does not stop the activation.
    settings_folder.clear();
  }
  auto* handler = static_cast<LWFrameBufferHandler*>(local);
  lw_instance_funcs* funcs = instance_funcs(local);
  funcs->priv = reinterpret_cast<void*>(global);
  funcs->create = create_instance;
  funcs->destroy = destroy_instance;
  funcs->copy = copy_instance;
  handler->type = lw_frame_buffer_float_rows;
  handler->open = open_image;
  handler->close = close_image;
  handler->begin = begin_image;
  handler->write = write_line;
  handler->pause = pause_image;
  return 0;
}

// Hands out the address of the field, not a copy, so the pointer is good only as long as the
// instance.
void* xpanel_get(void* p, std::uint32_t id) {
  if (id != colour_space_control) return nullptr;
  return &static_cast<fb_instance*>(p)->colour_space;
}

// Answers 1 when the value was taken and 0 otherwise. An open block keeps the colour space written
// in its header; the new one applies from the next open_shared_image.
int xpanel_set(void* p, std::uint32_t id, void* value) {
  if (id != colour_space_control || !value) return 0;
  static_cast<fb_instance*>(p)->colour_space = *static_cast<const int*>(value);
  return 1;
}

// Answers 2 when the panel service is missing or cannot make a panel; the record is then left
// without a new one.
int activate_interface(int version, lw_global_func global, void* local, void*) {
  if (version != interface_version) return 1;
  const auto* xpanel =
      global ? static_cast<const lw_xpanel_funcs*>(global("LWXPanel", 0)) : nullptr;
  if (!xpanel) return 2;
  auto* record = static_cast<LWInterface*>(local);
  record->options = nullptr;
  record->command = nullptr;
  // The tables here are static so that they remain valid after this function returns, should the
  // host keep the pointers.
  static const lw_xpanel_control controls[] = {{colour_space_control, "Color Space", "iPopChoice"},
                                               {0, nullptr, nullptr}};
  void* panel = xpanel->create(1, controls);
  if (!panel) return 2;
  // The order is the meaning: position 0 is stored as 0 for Linear and position 1 as 1 for sRGB,
  // the values load_settings accepts.
  static const char* const choices[] = {"Linear", "sRGB", nullptr};
  xpanel->hint_strings(panel, colour_space_control, lw_xpanel_string_list_hint, choices);
  static const lw_xpanel_data data[] = {{colour_space_control, "Color Space", "integer"},
                                        {0, nullptr, nullptr}};
  xpanel->describe(panel, data, xpanel_get, xpanel_set);
  // record->inst must come from create_instance, because xpanel_get and xpanel_set cast it to
  // fb_instance.
  xpanel->bind(panel, record->inst);
  record->panel = panel;
  return 0;
}

// Nothing is set up here: the returned value is a mere token, which module_shutdown and both
// activations ignore.
void* module_startup() { return reinterpret_cast<void*>(std::uintptr_t{4}); }

void module_shutdown(void*) {}

const lw_server_tag server_tags[] = {{"Velkaro", 0x409}, {"Velkaro", 0}, {nullptr, 0}};

// The handler and its panel are two servers under one name; the entry of nulls ends the list.
const lw_server_record servers[] = {
    {"FrameBufferHandler", "VelkaroFb", activate_handler, server_tags},
    {"FrameBufferInterface", "VelkaroFb", activate_interface, server_tags},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace
}  // namespace vkr::fb

// The one symbol the library exports; the host looks it up by this name.
extern "C" __attribute__((visibility("default"))) const lw_module_descriptor _mod_descrip = {
    lw_module_sync_word, 3, 0x300, vkr::fb::module_startup, vkr::fb::module_shutdown,
    vkr::fb::servers,
};
