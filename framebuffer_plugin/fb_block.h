// The plug-in's handler instance and its shared-memory frame block: opening a block
// for an image, converting rendered rows into it, and starting the player on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framebuffer_plugin/host.h"
#include "platform/shared_memory.h"

namespace vkr::fb {

struct fb_instance {
  lw_global_func global = nullptr;  // the host's service look-up
  std::int32_t colour_space = 0;    // 0 Linear, 1 sRGB
  std::int32_t width = 0;           // of the open block; 0 when none is open
  std::int32_t height = 0;
  std::string block_name;         // of the last block opened
  platform::shared_memory block;  // the open block, mapped for writing
  std::uint32_t open_tick = 0;    // tick_ms() at the block's opening
  std::int32_t rows_written = 0;  // since the opening or the last begin
  // Where the planes of the open block start. Kept here and never read back from the
  // block, whose header another process can overwrite.
  std::uint64_t pixel_offset = 0;
  std::uint64_t alpha_offset = 0;
};

// "velkarofb_" + the six time digits + 'a' + tick modulo 26.
std::string make_shared_name(std::string_view time_digits, std::uint32_t tick);

// Creates a new block of size bytes under name. A name already in use belongs to an
// older block (of the same second), perhaps still held by a player: that block is never
// written; the next letters are tried instead. name becomes the name made.
// Returns 0 or the error number of the last attempt.
int create_fresh_block(platform::shared_memory& block, std::string& name, std::uint64_t size);

// Closes the previous block, then makes, maps and fills in a block for an image of
// width x height. Returns null, or the error text for the host.
const char* open_shared_image(fb_instance& instance, int width, int height);
// Unmaps the block and removes its name (a player that mapped it keeps its view).
void close_shared_image(fb_instance& instance);
// Converts one rendered row of width floats per channel into the next row of the
// block. Nothing without a block, past its last row, or for a missing channel.
void write_row(fb_instance& instance, const float* red, const float* green, const float* blue,
               const float* alpha);

// The player: $VELKARO_PLAYER when it is an absolute path, else "velkaro64" in the
// plug-in's folder; empty when neither is known.
std::string player_path();
// {player, "--attach", "shm:/" + block name}.
std::vector<std::string> player_arguments(const std::string& player, const std::string& name);
// Starts the player on the open block without waiting for it; a player that cannot
// be started is no error of the render. Nothing when no block is open.
void launch_player(const fb_instance& instance);

}  // namespace vkr::fb
