// The renderer host's records and services as the frame-buffer plug-in uses them: the
// module descriptor with its servers, the global lookup, the instance functions, the
// frame-buffer handler and interface records, and the few services asked for by name.
// Our own declarations, limited to what the plug-in relies on; the test host fills
// them in the same way.
#pragma once

#include <cstdint>

extern "C" {

// Looks a service up by name ("File IO", "LW Time Info", ...); null when the host
// does not offer it. use is 0 for a transient look-up.
using lw_global_func = void* (*)(const char* service, int use);

// Activation of a server: 0 success, 1 bad version, 2 bad global or missing service.
using lw_activate_func = int (*)(int version, lw_global_func global, void* local,
                                 void* server_data);

struct lw_server_tag {
  const char* text;  // null ends the list
  std::uint32_t tag;
};

struct lw_server_record {
  const char* class_name;  // null ends the list
  const char* name;
  lw_activate_func activate;
  const lw_server_tag* tags;
};

inline constexpr std::uint32_t lw_module_sync_word = 0x04121994;

// Exported by the module under the name _mod_descrip; the host checks the sync word.
struct lw_module_descriptor {
  std::uint32_t sync_word;
  std::uint32_t version;
  std::uint32_t machine;
  void* (*startup)();
  void (*shutdown)(void* server_data);
  const lw_server_record* servers;
};

// "File IO": files of nested blocks, each named by a 32-bit id.
struct lw_block_ident {
  std::uint32_t id;  // 0 ends a list
  const char* token;
};

struct lw_load_state {
  int io_mode;  // 1 binary
  void* data;
  // Enters the next block whose id is in the list and answers its id; 0 when no
  // more blocks come.
  std::uint32_t (*find_block)(void* data, const lw_block_ident* ids);
  // Reads up to n 32-bit integers from the current block; answers how many it read.
  int (*read_i4)(void* data, std::int32_t* values, int n);
  // Leaves the current block, skipping what was not read.
  void (*end_block)(void* data);
};

struct lw_save_state {
  int io_mode;
  void* data;
  void (*begin_block)(void* data, const lw_block_ident* id, int leaf);
  void (*write_i4)(void* data, const std::int32_t* values, int n);
  void (*end_block)(void* data);
};

inline constexpr int lw_io_binary = 1;

struct lw_file_io_funcs {
  lw_load_state* (*open_load)(const char* path, int io_mode);  // null when it cannot
  void (*close_load)(lw_load_state* state);
  lw_save_state* (*open_save)(const char* path, int io_mode);
  void (*close_save)(lw_save_state* state);
};

// "Directory Info": the host's folder of that name ("Settings", ...), or null.
using lw_directory_func = const char* (*)(const char* folder);

// "LW Time Info": the host's current time and frame.
struct lw_time_info {
  double time;
  std::int32_t frame;
};

// "LW Scene Info 4": the loaded scene.
struct lw_scene_info {
  const char* name;  // may be null
};

// "LWXPanel": the host's form panels.
struct lw_xpanel_control {
  std::uint32_t id;  // 0 ends the list
  const char* label;
  const char* control_type;
};
struct lw_xpanel_data {
  std::uint32_t id;  // 0 ends the list
  const char* label;
  const char* data_type;
};
using lw_xpanel_get_func = void* (*)(void* instance, std::uint32_t id);
using lw_xpanel_set_func = int (*)(void* instance, std::uint32_t id, void* value);

inline constexpr std::uint32_t lw_xpanel_string_list_hint = 0x3D014503;

struct lw_xpanel_funcs {
  void* (*create)(int type, const lw_xpanel_control* controls);  // null when it cannot
  void (*destroy)(void* panel);
  // Gives a control a hint with a null-terminated list of texts.
  void (*hint_strings)(void* panel, std::uint32_t id, std::uint32_t hint,
                       const char* const* strings);
  void (*describe)(void* panel, const lw_xpanel_data* data, lw_xpanel_get_func get,
                   lw_xpanel_set_func set);
  // The instance that the panel's get and set functions receive.
  void (*bind)(void* panel, void* instance);
};

// The functions every handler instance has; load, save and description are left as
// the host set them.
struct lw_instance_funcs {
  void* priv;
  void* (*create)(void* priv, void* context, const char** error);
  void (*destroy)(void* instance);
  const char* (*copy)(void* to, void* from);
  const char* (*load)(void* instance, const lw_load_state* state);
  const char* (*save)(void* instance, const lw_save_state* state);
  const char* (*describe)(void* instance);
};

inline constexpr int lw_frame_buffer_float_rows = 1;

// The local record of a "FrameBufferHandler" activation. Per image the host calls
// open (size), begin, write once a row, pause when the image is done and the render
// waits; close and destroy come last.
struct LWFrameBufferHandler {
  lw_instance_funcs* inst;
  int type;
  const char* (*open)(void* instance, int width, int height);
  void (*close)(void* instance);
  const char* (*begin)(void* instance);
  const char* (*write)(void* instance, const void* red, const void* green, const void* blue,
                       const void* alpha);
  void (*pause)(void* instance);
};

// The local record of a "FrameBufferInterface" activation.
struct LWInterface {
  void* inst;   // the handler instance that the panel edits
  void* panel;  // set by the activation
  const char* (*options)(void* instance);
  const char* (*command)(void* instance, const char* text);
};

}  // extern "C"
