// The test host: loads the built plug-in with dlopen, finds its descriptor and drives
// it as the renderer would, with services and a settings file format of its own; the
// player's shared-memory source then reads the rendered block back.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "color/transfer.h"
#include "foundation/image.h"
#include "framebuffer_plugin/host.h"
#include "framebuffer_plugin/stub_player.h"
#include "sources/shm_context.h"

namespace {

namespace fs = std::filesystem;
using vkr::fb::stub_player;

// What the host offers and what the plug-in did with it; one per test.
struct host_state {
  // A fresh folder for each test, made in SetUp and removed in TearDown; directory() hands it to
  // the plug-in as the place for its settings file.
  fs::path settings_dir;
  // The switches are read by global() at each request, not once at activation, so a test can
  // withdraw a service while an instance is alive.
  bool directory_info = true;
  bool file_io = true;
  bool xpanel = true;
  bool panel_fails = false;
  bool time_info = true;
  bool scene_info = true;
  lw_time_info time{0.48, 12};
  lw_scene_info scene{"shot_010.lws"};
  // The panel as the plug-in set it up.
  int panel_type = 0;
  std::vector<lw_xpanel_control> controls;
  std::uint32_t hint_id = 0, hint = 0;
  std::vector<std::string> hint_texts;
  std::vector<lw_xpanel_data> data;
  lw_xpanel_get_func get = nullptr;
  lw_xpanel_set_func set = nullptr;
  void* bound = nullptr;
  int panels = 0;
};
// The service functions carry no pointer to the test, so they reach its state through this one. It
// is set from SetUp to TearDown; a service called outside that span would dereference null.
host_state* host = nullptr;

// The host's settings files: blocks of u32 id, u32 byte count and the payload.
struct load_state : lw_load_state {
  std::vector<std::uint8_t> bytes;
  // pos is the read cursor; block_end is the offset just past the payload of the block last found,
  // and read_i4 stops there.
  std::size_t pos = 0, block_end = 0;
};
struct save_state : lw_save_state {
  std::string path;
  std::vector<std::uint8_t> bytes;
  // Offset of the open block's byte count, not of its payload: end_save_block comes back to it.
  // There is one such offset, so blocks cannot nest.
  std::size_t block_start = 0;
};

// Copies the bytes because at may be unaligned for a 32-bit load. The caller makes sure that four
// bytes are there. The order is the machine's own, as in append32, so both ends of a file agree.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
void append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  b.insert(b.end(), p, p + 4);
}

// Walks the blocks from the cursor and skips those whose id is not in ids, a list ended by a zero
// id. On a match the cursor is left on the payload. For a 12-byte file with one wanted block, pos
// goes from 0 to 8 and block_end is 12; after end_load_block the next call finds no room for a
// header and returns 0.
std::uint32_t find_block(void* d, const lw_block_ident* ids) {
  auto* s = static_cast<load_state*>(d);
  while (s->pos + 8 <= s->bytes.size()) {
    const std::uint32_t id = get32(s->bytes, s->pos);
    // A byte count that reaches beyond the file is cut at the file's end, which keeps read_i4
    // inside bytes.
    const std::size_t end = std::min(s->bytes.size(), s->pos + 8 + get32(s->bytes, s->pos + 4));
    for (const lw_block_ident* i = ids; i->id; ++i)
      if (i->id == id) {
        s->pos += 8;
        s->block_end = end;
        return id;
      }
    s->pos = end;
  }
  return 0;
}
// Returns how many whole values the block still held, which may be fewer than n. With pos 8,
// block_end 12 and n 2 it reads one value and returns 1; a value cut short is not read.
int read_i4(void* d, std::int32_t* values, int n) {
  auto* s = static_cast<load_state*>(d);
  int k = 0;
  for (; k < n && s->pos + 4 <= s->block_end; ++k, s->pos += 4)
    values[k] = static_cast<std::int32_t>(get32(s->bytes, s->pos));
  return k;
}
void end_load_block(void* d) {
  auto* s = static_cast<load_state*>(d);
  // Goes to the end of the block however much of it was read, so that the next find_block starts
  // on a header and not inside a payload.
  s->pos = s->block_end;
}
lw_load_state* open_load(const char* path, int mode) {
  std::ifstream in(path, std::ios::binary);
  // Null for a file that does not exist is the ordinary first run: settings_round_trip starts that
  // way.
  if (!in || mode != lw_io_binary) return nullptr;
  auto* s = new load_state{};
  s->io_mode = mode;
  // The callbacks get this pointer back as void* and cast it to load_state, so it must be set from
  // the derived type, not from the base.
  s->data = s;
  s->find_block = find_block;
  s->read_i4 = read_i4;
  s->end_block = end_load_block;
  s->bytes.assign(std::istreambuf_iterator<char>(in), {});
  return s;
}
// The host made the object as a load_state, so it is deleted as one; its byte vector goes with it.
void close_load(lw_load_state* s) { delete static_cast<load_state*>(s); }

void begin_block(void* d, const lw_block_ident* id, int) {
  auto* s = static_cast<save_state*>(d);
  append32(s->bytes, id->id);
  s->block_start = s->bytes.size();
  // The payload's length is not known yet; a zero holds its place until end_save_block fills it
  // in.
  append32(s->bytes, 0);
}
void write_i4(void* d, const std::int32_t* values, int n) {
  for (int i = 0; i < n; ++i)
    append32(static_cast<save_state*>(d)->bytes, static_cast<std::uint32_t>(values[i]));
}
void end_save_block(void* d) {
  auto* s = static_cast<save_state*>(d);
  // The count covers the payload alone, without its own four bytes. For a first block with one
  // value, block_start is 4 and the buffer 12 bytes long: 12 - 4 - 4 = 4.
  const auto size = static_cast<std::uint32_t>(s->bytes.size() - s->block_start - 4);
  std::memcpy(&s->bytes[s->block_start], &size, 4);
}
// Nothing touches the disk here. The blocks gather in memory and close_save writes them, so a save
// that is never closed leaves the earlier file as it was.
lw_save_state* open_save(const char* path, int mode) {
  if (mode != lw_io_binary) return nullptr;
  auto* s = new save_state{};
  s->io_mode = mode;
  s->data = s;
  s->begin_block = begin_block;
  s->write_i4 = write_i4;
  s->end_block = end_save_block;
  s->path = path;
  return s;
}
void close_save(lw_save_state* p) {
  auto* s = static_cast<save_state*>(p);
  // Opening the stream truncates the file, so a save replaces the earlier settings and does not
  // add to them.
  std::ofstream(s->path, std::ios::binary)
      .write(reinterpret_cast<const char*>(s->bytes.data()), static_cast<long>(s->bytes.size()));
  delete s;
}
const lw_file_io_funcs file_io = {open_load, close_load, open_save, close_save};

// Keeps the text alive after directory() returns, since the plug-in receives a bare character
// pointer. The next call overwrites it.
std::string settings_dir_text;
const char* directory(const char* folder) {
  if (std::string(folder) != "Settings") return nullptr;
  settings_dir_text = host->settings_dir.string();
  return settings_dir_text.c_str();
}

void* panel_create(int type, const lw_xpanel_control* controls) {
  if (host->panel_fails) return nullptr;
  host->panel_type = type;
  // Copies the list up to its zero id so that tests can check it after activation has returned.
  // Repeated panels add to the same vector, so a check on its size holds for a single panel.
  for (; controls->id; ++controls) host->controls.push_back(*controls);
  ++host->panels;
  // Any non-null pointer would do as the panel handle: the other panel functions ignore it.
  return host;
}
void panel_destroy(void*) {}
void panel_hint(void*, std::uint32_t id, std::uint32_t hint, const char* const* texts) {
  host->hint_id = id;
  host->hint = hint;
  for (; *texts; ++texts) host->hint_texts.push_back(*texts);
}
void panel_describe(void*, const lw_xpanel_data* data, lw_xpanel_get_func get,
                    lw_xpanel_set_func set) {
  for (; data->id; ++data) host->data.push_back(*data);
  // Kept so that tests can call the plug-in's own get and set functions, as a user's edit in the
  // panel would. Both are null until a panel has been described.
  host->get = get;
  host->set = set;
}
void panel_bind(void*, void* instance) { host->bound = instance; }
const lw_xpanel_funcs xpanel = {panel_create, panel_destroy, panel_hint, panel_describe,
                                panel_bind};

// Service names must match to the letter; an unknown name and a service switched off both answer
// null, which is how the tests play a host that lacks it.
void* global(const char* service, int) {
  const std::string s = service;
  if (s == "Directory Info" && host->directory_info) return reinterpret_cast<void*>(&directory);
  if (s == "File IO" && host->file_io) return const_cast<lw_file_io_funcs*>(&file_io);
  if (s == "LWXPanel" && host->xpanel) return const_cast<lw_xpanel_funcs*>(&xpanel);
  if (s == "LW Time Info" && host->time_info) return &host->time;
  if (s == "LW Scene Info 4" && host->scene_info) return &host->scene;
  return nullptr;
}

// The module loaded once for the process, as a renderer keeps it.
const lw_module_descriptor* descriptor() {
  static const lw_module_descriptor* d = [] {
    // RTLD_NOW makes an unresolved symbol fail here, with its text from dlerror, and not in the
    // middle of a test. RTLD_LOCAL keeps the plug-in's symbols from serving modules loaded later.
    // The handle is never closed, because the descriptor and the function pointers taken from it
    // are used by every test.
    void* module = dlopen(VKR_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    EXPECT_TRUE(module) << dlerror();
    return module ? static_cast<const lw_module_descriptor*>(dlsym(module, "_mod_descrip"))
                  : nullptr;
  }();
  return d;
}

const lw_server_record* server(const char* class_name) {
  for (const lw_server_record* s = descriptor()->servers; s->class_name; ++s)
    if (std::string(s->class_name) == class_name) return s;
  return nullptr;
}

// Puts its state behind host for the length of a test. The calls have an order: activate() fills
// handler and funcs, create() needs funcs, and panel_on() must come before anything that uses
// host->get or host->set.
class velkarofb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(descriptor());
    // The process id keeps test programs running side by side apart, and the serial number the
    // tests within one.
    static int serial = 0;
    state.settings_dir = fs::temp_directory_path() / ("vkr_fb_host_" + std::to_string(::getpid()) +
                                                      "_" + std::to_string(serial++));
    fs::create_directories(state.settings_dir);
    host = &state;
  }
  void TearDown() override {
    host = nullptr;
    std::error_code ec;
    fs::remove_all(state.settings_dir, ec);
  }

  // Activates the handler server into handler and funcs.
  void activate() {
    handler = {};
    funcs = {};
    // Set before activation, because the plug-in fills the instance functions through this
    // pointer.
    handler.inst = &funcs;
    ASSERT_EQ(server("FrameBufferHandler")->activate(4, global, &handler, nullptr), 0);
  }
  void* create() {
    const char* error = nullptr;
    // priv goes back to the plug-in as it left it; activation_table shows that it is the host's
    // global function, so an instance can ask for services long after activation.
    void* instance = funcs.create(funcs.priv, nullptr, &error);
    EXPECT_TRUE(instance);
    EXPECT_EQ(error, nullptr);
    return instance;
  }
  // The interface server on an instance, as the host's panel opens on it.
  void panel_on(void* instance) {
    // A local record is enough here: the functions the tests use later are kept in host and take
    // the instance as an argument.
    LWInterface record{instance, nullptr, nullptr, nullptr};
    ASSERT_EQ(server("FrameBufferInterface")->activate(4, global, &record, nullptr), 0);
    ASSERT_EQ(host->bound, instance);
  }
  // Opens a panel first, since that is what supplies host->set. The value is 0 for Linear or 1 for
  // sRGB, the positions in the hint's text list.
  void set_colour_space(void* instance, int value) {
    panel_on(instance);
    ASSERT_EQ(host->set(instance, 0x8001, &value), 1);
  }
  fs::path settings_file() const { return state.settings_dir / "velkarofb.cfg"; }
  // Writes one 12-byte block per value: id, count 4, value. Two values therefore make a file with
  // two blocks of the same id, which the plug-in's own save does not produce in these tests.
  void write_settings(const std::vector<std::int32_t>& values) {
    std::vector<std::uint8_t> b;
    for (std::int32_t v : values) {
      append32(b, 0x43535043);
      append32(b, 4);
      append32(b, static_cast<std::uint32_t>(v));
    }
    std::ofstream(settings_file(), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  }
  int colour_space_of(void* instance) {
    // A panel must have been opened before, or host->get is still null.
    return *static_cast<const int*>(host->get(instance, 0x8001));
  }

  host_state state;
  LWFrameBufferHandler handler{};
  lw_instance_funcs funcs{};
};

TEST_F(velkarofb, descriptor_and_servers) {
  const lw_module_descriptor* d = descriptor();
  EXPECT_EQ(d->sync_word, lw_module_sync_word);
  // The literal is checked beside the header's constant: the plug-in and this test share that
  // header, so a changed constant would pass the line above.
  EXPECT_EQ(d->sync_word, 0x04121994u);
  EXPECT_EQ(d->version, 3u);
  EXPECT_EQ(d->machine, 0x300u);
  EXPECT_EQ(d->startup(), reinterpret_cast<void*>(4));
  d->shutdown(nullptr);
  const lw_server_record* s = d->servers;
  ASSERT_STREQ(s[0].class_name, "FrameBufferHandler");
  ASSERT_STREQ(s[1].class_name, "FrameBufferInterface");
  EXPECT_EQ(s[2].class_name, nullptr);
  EXPECT_EQ(s[2].activate, nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ(s[i].name, "VelkaroFb");
    ASSERT_TRUE(s[i].tags);
    EXPECT_STREQ(s[i].tags[0].text, "Velkaro");
    EXPECT_EQ(s[i].tags[0].tag, 0x409u);
    EXPECT_STREQ(s[i].tags[1].text, "Velkaro");
    EXPECT_EQ(s[i].tags[1].tag, 0u);
    EXPECT_EQ(s[i].tags[2].text, nullptr);
  }
}

TEST_F(velkarofb, activation_table) {
  const lw_activate_func handler_server = server("FrameBufferHandler")->activate;
  const lw_activate_func interface_server = server("FrameBufferInterface")->activate;
  struct {
    const char* what;
    lw_activate_func activate;
    int version;
    bool with_global;
    bool has_xpanel;
    bool panel_fails;
    // 1 for a version other than 4, 2 when the global function, the panel service or the panel
    // itself is missing, 0 for success.
    int result;
  } const cases[] = {
      {"handler, version 3", handler_server, 3, true, true, false, 1},
      {"handler, version 5", handler_server, 5, true, true, false, 1},
      {"handler, no global", handler_server, 4, false, true, false, 2},
      {"handler", handler_server, 4, true, false, false, 0},
      {"interface, version 3", interface_server, 3, true, true, false, 1},
      {"interface, no global", interface_server, 4, false, true, false, 2},
      {"interface, no panel service", interface_server, 4, true, false, false, 2},
      {"interface, panel not made", interface_server, 4, true, true, true, 2},
      {"interface", interface_server, 4, true, true, false, 0},
  };
  for (const auto& c : cases) {
    state.xpanel = c.has_xpanel;
    state.panel_fails = c.panel_fails;
    LWFrameBufferHandler h{};
    lw_instance_funcs f{};
    h.inst = &f;
    // The instance is a bare number, not an object, so the interface server may pass it on but not
    // look inside it. panel_bind must receive the same number.
    LWInterface ui{reinterpret_cast<void*>(0x1234), nullptr, nullptr, nullptr};
    void* local = c.activate == handler_server ? static_cast<void*>(&h) : &ui;
    EXPECT_EQ(c.activate(c.version, c.with_global ? global : nullptr, local, nullptr), c.result)
        << c.what;
    if (c.activate == handler_server) {
      // Filled in only on success.
      EXPECT_EQ(h.open != nullptr, c.result == 0) << c.what;
      EXPECT_EQ(f.create != nullptr, c.result == 0) << c.what;
      if (c.result == 0) {
        EXPECT_EQ(h.type, 1);
        EXPECT_EQ(f.priv, reinterpret_cast<void*>(global));
        for (auto* fn : {reinterpret_cast<void*>(f.destroy), reinterpret_cast<void*>(f.copy),
                         reinterpret_cast<void*>(h.close), reinterpret_cast<void*>(h.begin),
                         reinterpret_cast<void*>(h.write), reinterpret_cast<void*>(h.pause)})
          EXPECT_TRUE(fn);
        EXPECT_EQ(f.load, nullptr);  // left as the host set them
        EXPECT_EQ(f.save, nullptr);
        EXPECT_EQ(f.describe, nullptr);
      }
    } else {
      EXPECT_EQ(ui.panel != nullptr, c.result == 0) << c.what;
    }
  }
  // The panel the interface server made on the last, successful activation.
  EXPECT_EQ(state.panel_type, 1);
  // A single row of the table gets as far as a panel, so one control is expected and not one per
  // row.
  ASSERT_EQ(state.controls.size(), 1u);
  EXPECT_EQ(state.controls[0].id, 0x8001u);
  EXPECT_STREQ(state.controls[0].label, "Color Space");
  EXPECT_STREQ(state.controls[0].control_type, "iPopChoice");
  EXPECT_EQ(state.hint_id, 0x8001u);
  EXPECT_EQ(state.hint, 0x3D014503u);
  EXPECT_EQ(state.hint_texts, (std::vector<std::string>{"Linear", "sRGB"}));
  ASSERT_EQ(state.data.size(), 1u);
  EXPECT_STREQ(state.data[0].label, "Color Space");
  EXPECT_STREQ(state.data[0].data_type, "integer");
  EXPECT_EQ(state.bound, reinterpret_cast<void*>(0x1234));
}

TEST_F(velkarofb, panel_get_and_set) {
  activate();
  void* instance = create();
  set_colour_space(instance, 1);
  EXPECT_EQ(colour_space_of(instance), 1);
  EXPECT_EQ(host->get(instance, 0x8002), nullptr);
  // Differs from the stored 1, so that a set wrongly accepted for the unknown id would show in the
  // check below.
  int value = 0;
  EXPECT_EQ(host->set(instance, 0x8002, &value), 0);
  EXPECT_EQ(colour_space_of(instance), 1);
  funcs.destroy(instance);
}

TEST_F(velkarofb, settings_round_trip) {
  activate();
  void* first = create();
  panel_on(first);
  EXPECT_EQ(colour_space_of(first), 0);  // no file yet
  set_colour_space(first, 1);
  funcs.destroy(first);
  std::ifstream in(settings_file(), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // One block: four bytes each of id, count and value, with the value at offset 8.
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(get32(bytes, 0), 0x43535043u);
  EXPECT_EQ(get32(bytes, 8), 1u);

  void* second = create();
  panel_on(second);
  EXPECT_EQ(colour_space_of(second), 1);
  funcs.destroy(second);

  // Each case lists the stored blocks and the choice they must lead to. Values other than 0 and 1
  // are passed over and the last valid one wins: {1, 7} gives 1 because 7 is ignored, {1, 0} gives
  // 0, and an empty file leaves the default 0.
  struct {
    std::vector<std::int32_t> stored;
    int expected;
  } const files[] = {{{2}, 0}, {{-1}, 0}, {{1, 0}, 0}, {{0, 1}, 1}, {{1, 7}, 1}, {{}, 0}};
  for (const auto& f : files) {
    write_settings(f.stored);
    void* instance = create();
    panel_on(instance);
    EXPECT_EQ(colour_space_of(instance), f.expected) << f.stored.size();
    state.file_io = false;  // so that destroy leaves the file for the next case alone
    funcs.destroy(instance);
    state.file_io = true;
  }
}

TEST_F(velkarofb, renders_into_a_block_that_the_player_reads_back) {
  stub_player stub;
  ::setenv("VELKARO_PLAYER", stub.path().c_str(), 1);
  activate();
  void* instance = create();
  set_colour_space(instance, 1);

  constexpr int w = 7, h = 5;
  ASSERT_EQ(handler.open(instance, w, h), nullptr);
  ASSERT_EQ(handler.begin(instance), nullptr);
  std::vector<float> red(w), green(w), blue(w), alpha(w);
  // Reaches beyond 0..1 on both sides so that the packing's limits are tested too: red at x 0, y 4
  // is 0.11 - 0.8 = -0.69, and blue at x 6, y 0 is 7 * 0.11 * 3 = 2.31.
  const auto value = [](int x, int y, int c) { return (x + 1) * 0.11f * (c + 1) - y * 0.2f; };
  // write takes no row number: the plug-in counts the calls, so the rows must come in order.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      red[x] = value(x, y, 0);
      green[x] = value(x, y, 1);
      blue[x] = value(x, y, 2);
      alpha[x] = value(x, y, 3) / 3;
    }
    ASSERT_EQ(handler.write(instance, red.data(), green.data(), blue.data(), alpha.data()),
              nullptr);
  }
  // A row past the last has no place: nothing changes.
  handler.write(instance, red.data(), red.data(), red.data(), red.data());
  handler.pause(instance);

  const std::vector<std::string> args = stub.wait_for_arguments();
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], stub.path());
  EXPECT_EQ(args[1], "--attach");
  ASSERT_EQ(args[2].rfind("shm:/velkarofb_", 0), 0u) << args[2];
  // Drops the five characters "shm:/", so the name handed to shmem_context::open has no leading
  // slash.
  const std::string name = args[2].substr(5);

  // Must come before handler.close, which removes the name.
  const shmem_context_ptr block = shmem_context::open(name);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->width(), w);
  EXPECT_EQ(block->height(), h);
  EXPECT_EQ(block->frame_number(), 12);
  EXPECT_EQ(block->project_name(), "shot_010.lws");
  // The block stores the panel's choice plus one: sRGB, choice 1, reads as 2, and Linear as 1.
  EXPECT_EQ(block->color_space_code(), 2);
  img::image picture;
  img::transfer t;
  ASSERT_TRUE(block->copy_frame(picture, t));
  ASSERT_EQ(std::string(picture.channels.data(), 4), "BGRA");
  // The pixel words follow the 108-byte header, four bytes each, row after row without padding.
  const std::uint8_t* words = block->view_region().address + 108;
  const std::uint8_t* table = t.log_table();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      std::uint32_t word;
      std::memcpy(&word, words + 4 * i, 4);
      ASSERT_EQ(word, img::shm_pack_pixel(value(x, y, 0), value(x, y, 1), value(x, y, 2)))
          << x << "," << y;
      // A word holds ten bits per colour: red from bit 22, green from bit 12, blue from bit 2. The
      // table has 1024 entries for each, blue first, then green, then red, so a red code of 1023
      // is looked up at 2048 + 1023 = 3071. The planes run B, G, R, A, which makes red plane 2.
      EXPECT_EQ(picture.planes[2][i], table[2048 + (word >> 22)]);
      EXPECT_EQ(picture.planes[1][i], table[1024 + ((word >> 12) & 1023)]);
      EXPECT_EQ(picture.planes[0][i], table[(word >> 2) & 1023]);
      EXPECT_EQ(picture.planes[3][i], img::shm_alpha_byte(value(x, y, 3) / 3));
    }

  // Closing removes the name; the player's view stays as last written.
  handler.close(instance);
  EXPECT_FALSE(shmem_context::open(name));
  ASSERT_TRUE(block->copy_frame(picture, t));
  EXPECT_EQ(picture.width, w);
  funcs.destroy(instance);
  ::unsetenv("VELKARO_PLAYER");
}

TEST_F(velkarofb, a_player_that_starts_slowly_still_finds_the_block) {
  // The stand-in takes a while before it opens the block, as a player starting cold does;
  // the image closes as soon as the pause returns.
  const stub_player probe;
  // The copy goes to the folder of a second stub, because the script's text needs the path before
  // the slow stub exists and has a folder of its own.
  const std::string copy = probe.file("block");
  // The shell strips "shm:/" from its second argument, which leaves the block's file name under
  // /dev/shm. The cp can succeed only while that name still exists.
  stub_player slow("sleep 0.3; cp \"/dev/shm/${2#shm:/}\" '" + copy + "'");
  ::setenv("VELKARO_PLAYER", slow.path().c_str(), 1);
  activate();
  void* instance = create();
  ASSERT_EQ(handler.open(instance, 4, 3), nullptr);
  ASSERT_EQ(handler.begin(instance), nullptr);
  handler.pause(instance);
  handler.close(instance);
  // Holds only if pause waited for the script: close has already removed the name by now.
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_GT(std::filesystem::file_size(copy), 108u);
  funcs.destroy(instance);

  // A player that keeps running holds the render up no longer than its start allows.
  stub_player running("sleep 30");
  ::setenv("VELKARO_PLAYER", running.path().c_str(), 1);
  instance = create();
  ASSERT_EQ(handler.open(instance, 4, 3), nullptr);
  const auto before = std::chrono::steady_clock::now();
  handler.pause(instance);
  const auto waited = std::chrono::steady_clock::now() - before;
  // The lower bound shows that pause did wait for the player; the upper one lies below the
  // script's 30 seconds, so pause cannot have waited for its end.
  EXPECT_GE(waited, std::chrono::milliseconds(1100));
  EXPECT_LT(waited, std::chrono::seconds(20));
  handler.close(instance);
  funcs.destroy(instance);
  ::unsetenv("VELKARO_PLAYER");
}

TEST_F(velkarofb, without_host_services_the_block_has_no_frame_or_name) {
  stub_player stub;
  ::setenv("VELKARO_PLAYER", stub.path().c_str(), 1);
  // Withdrawn before activation, so the plug-in never sees these two services in this test.
  state.time_info = false;
  state.scene_info = false;
  activate();
  void* instance = create();
  ASSERT_EQ(handler.open(instance, 1920, 1080), nullptr);
  handler.pause(instance);
  const std::vector<std::string> args = stub.wait_for_arguments();
  ASSERT_EQ(args.size(), 3u);
  const shmem_context_ptr block = shmem_context::open(args[2].substr(5));
  ASSERT_TRUE(block);
  // Five bytes a pixel after the header, four for the packed colour and one for alpha: 108 +
  // 2073600 * 5 = 10368108 bytes. The alpha bytes start after all the colour words, at 8294508.
  EXPECT_EQ(block->view_region().size, 108u + 1920u * 1080u * 5u);
  EXPECT_EQ(block->header().alpha_offset, 108u + 1920u * 1080u * 4u);
  EXPECT_EQ(block->frame_number(), -1);
  EXPECT_EQ(block->project_name(), "");
  EXPECT_EQ(block->color_space_code(), 1);

  // A copy closes the target's own block and takes only the colour-space choice.
  void* other = create();
  set_colour_space(other, 1);
  ASSERT_EQ(handler.open(other, 2, 2), nullptr);
  handler.pause(other);
  // wait_for_arguments deleted the file of the first start when it read it, so these are the
  // arguments of the second.
  const std::string other_name = stub.wait_for_arguments().at(2).substr(5);
  // Makes the source differ from the target, which holds 1; otherwise the copy could do nothing
  // and still pass.
  set_colour_space(instance, 0);
  EXPECT_EQ(funcs.copy(other, instance), nullptr);
  EXPECT_FALSE(shmem_context::open(other_name));
  EXPECT_EQ(colour_space_of(other), 0);
  EXPECT_TRUE(shmem_context::open(args[2].substr(5))) << "the source keeps its block";
  // Without the file service destroy has nowhere to save the choice, yet it must still remove the
  // block, as the last check shows.
  state.file_io = false;
  funcs.destroy(other);
  funcs.destroy(instance);
  EXPECT_FALSE(shmem_context::open(args[2].substr(5)));
  ::unsetenv("VELKARO_PLAYER");
}

TEST_F(velkarofb, failed_open_reports_and_writes_nothing) {
  activate();
  void* instance = create();
  EXPECT_STREQ(handler.open(instance, 0, 10), "Could not allocate shared memory");
  // At five bytes a pixel this asks for some 50 thousand million bytes, far more than 32 bits can
  // count, so a size that wrapped round would show as an open that succeeds.
  EXPECT_STREQ(handler.open(instance, 100000, 100000), "Could not allocate shared memory");
  const float row[4] = {1, 1, 1, 1};
  // After a failed open the frame calls report no error of their own: begin and write return null
  // and do nothing.
  EXPECT_EQ(handler.begin(instance), nullptr);
  EXPECT_EQ(handler.write(instance, row, row, row, row), nullptr);
  handler.pause(instance);  // no block: no player
  handler.close(instance);
  funcs.destroy(instance);
}

}  // namespace
