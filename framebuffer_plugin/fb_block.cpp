// The plug-in's side of the shared-memory frame block.
#include "framebuffer_plugin/fb_block.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framebuffer_plugin/plugin_system.h"
#include "sources/shm_frame_block.h"

namespace vkr::fb {

// Pixel words and the render time are stored as native words, each in one store,
// so that a reader never meets half of one; the block is little-endian.
static_assert(std::endian::native == std::endian::little);

// The final letter keeps apart images opened within one second: tick 10 gives 'k', and tick 26 is
// back at 'a'. It has to be a lower-case letter, because create_fresh_block counts on from it.
std::string make_shared_name(std::string_view time_digits, std::uint32_t tick) {
  std::string name = "velkarofb_";
  name.append(time_digits);
  name.push_back(static_cast<char>('a' + tick % 26));
  return name;
}

// Tries at most 26 names. If every letter is taken, the result is EEXIST and name holds the last
// one tried.
int create_fresh_block(platform::shared_memory& block, std::string& name, std::uint64_t size) {
  int error = EINVAL;
  if (name.empty()) return error;
  const char first = name.back();
  for (int i = 0; i < 26; ++i) {
    // Starting from 'y' the letters run y, z, a, b and so on to x.
    name.back() = static_cast<char>('a' + (first - 'a' + i) % 26);
    error = block.create(name, size);
    // Only a name in use is worth another letter; success or any other error ends the search.
    if (error != EEXIST) break;
  }
  return error;
}

// Also works on an instance that has no block. The colour space and block_name are kept.
void close_shared_image(fb_instance& instance) {
  if (instance.block.is_open()) instance.block.remove_name();
  instance.block.close();
  instance.width = 0;
  instance.height = 0;
  instance.rows_written = 0;
  instance.pixel_offset = 0;
  instance.alpha_offset = 0;
}

// On failure the size stays 0, as the close at the top left it, so write_row takes no rows.
const char* open_shared_image(fb_instance& instance, int width, int height) {
  close_shared_image(instance);
  instance.block_name = make_shared_name(local_time_digits(), tick_ms());
  // Must come before the casts below, which would turn a width of -3 into 4294967293.
  if (!img::shm_block_size_allowed(width, height)) return "Could not allocate shared memory";
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  // A new block reads as zeros throughout, so the planes need no clearing.
  if (create_fresh_block(instance.block, instance.block_name, img::shm_block_bytes(w, h)) != 0)
    return "Could not allocate shared memory";

  img::shm_frame_header header = img::make_shm_header(
      w, h, instance.colour_space == 1 ? img::shm_color_srgb : img::shm_color_linear);
  // Without the host or one of its services, the header keeps what make_shm_header put there.
  if (instance.global) {
    if (const auto* time = static_cast<const lw_time_info*>(instance.global("LW Time Info", 0)))
      header.frame_number = time->frame;
    if (const auto* scene =
            static_cast<const lw_scene_info*>(instance.global("LW Scene Info 4", 0));
        scene && scene->name)
      std::strncpy(header.scene_name, scene->name, sizeof header.scene_name - 1);
  }
  img::write_shm_header(instance.block.data(), header);
  instance.width = width;
  instance.height = height;
  instance.pixel_offset = header.pixel_offset;
  instance.alpha_offset = header.alpha_offset;
  instance.open_tick = tick_ms();
  instance.rows_written = 0;
  return nullptr;
}

void write_row(fb_instance& instance, const float* red, const float* green, const float* blue,
               const float* alpha) {
  if (!instance.block.is_open() || instance.rows_written >= instance.height) return;
  // An incomplete row is not counted, so the next complete one takes its place.
  if (!red || !green || !blue || !alpha) return;
  // Widened before multiplying. At width 1920, row 2 starts at pixel 3840: 15360 bytes into the
  // pixel plane, 3840 into the alpha plane.
  const std::uint64_t base = static_cast<std::uint64_t>(instance.rows_written) *
                             static_cast<std::uint64_t>(instance.width);
  std::uint8_t* words = instance.block.data() + instance.pixel_offset + 4 * base;
  std::uint8_t* alphas = instance.block.data() + instance.alpha_offset + base;
  for (std::int32_t i = 0; i < instance.width; ++i) {
    const std::uint32_t word = img::shm_pack_pixel(red[i], green[i], blue[i]);
    std::memcpy(words + 4 * i, &word, 4);
    alphas[i] = img::shm_alpha_byte(alpha[i]);
  }
  // Unsigned subtraction survives the wrap of the tick: opened at 4294967290 and now at 4 gives
  // 10.
  const std::uint32_t elapsed = tick_ms() - instance.open_tick;
  std::memcpy(instance.block.data() + 36, &elapsed, 4);
  ++instance.rows_written;
}

std::string player_path() {
  if (const char* configured = std::getenv("VELKARO_PLAYER"); configured && configured[0] == '/')
    return configured;
  const std::string folder = module_folder();
  if (folder.empty()) return {};
  // A module in the root folder would otherwise give "//velkaro64".
  return folder == "/" ? "/velkaro64" : folder + "/velkaro64";
}

std::vector<std::string> player_arguments(const std::string& player, const std::string& name) {
  return {player, "--attach", "shm:/" + name};
}

void launch_player(const fb_instance& instance) {
  // block_name outlives its block, so the name alone does not show that there is anything to
  // attach to.
  if (!instance.block.is_open()) return;
  const std::string player = player_path();
  if (player.empty()) return;
  // The block's name goes when the image closes: a player starting meanwhile gets this
  // long to open it. The outcome is no concern of the render.
  constexpr std::uint32_t player_start_ms = 1200;
  start_program(player, player_arguments(player, instance.block_name), player_start_ms);
}

}  // namespace vkr::fb
