// The interface image pack, drawn and packed at build time and built into the
// program; start-up reads it once with load_image_pack through a memory reader.
#pragma once

#include <cstdint>
#include <span>

std::span<const std::uint8_t> interface_image_pack();
