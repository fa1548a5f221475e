// Draws the interface pictures and writes the image pack that the player is
// built with:  vkr_image_pack_generator PACK_FILE SOURCE_FILE
// PACK_FILE receives the pack's bytes, SOURCE_FILE the C++ definition of
// interface_image_pack() holding the same bytes.
#include <cstdio>
#include <exception>
#include <string>

#include "foundation/file_stream.h"
#include "foundation/image_pack.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "resources/image_pack_generator/pictures.h"

namespace {

// Builds the whole pack in memory, then writes it twice: as raw bytes to the first path and as a
// C++ array to the second, both from the same buffer so that they agree. A wrong argument count
// ends with 2 before anything is drawn, an exception with a message on stderr and 1. The pack file
// is written first, so it may already exist when writing the source fails.
void write_file(const std::string& path, const void* data, std::size_t size) {
  io::file out(path, "wb");
  out.write(data, static_cast<std::int64_t>(size));
  out.close();
}

std::string source_of(const std::vector<std::uint8_t>& bytes) {
  std::string text =
      "// Written by vkr_image_pack_generator at build time: the interface image pack.\n"
      "#include \"resources/interface_images.h\"\n\n"
      "namespace {\n\n"
      "const std::uint8_t pack_bytes[] = {\n";
  char hex[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each byte becomes five characters and a terminator, which fits the eight of hex.
    std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
    text += (i % 16 == 0 ? "    " : " ");
    text += hex;
    // Sixteen bytes make a line; the second test ends a shorter last line.
    if (i % 16 == 15 || i + 1 == bytes.size()) text += '\n';
  }
  text +=
      "};\n\n"
      "}  // namespace\n\n"
      "std::span<const std::uint8_t> interface_image_pack() { return pack_bytes; }\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PACK_FILE SOURCE_FILE\n", argv[0]);
    return 2;
  }
  try {
    io::memory_writer pack;
    img::write_image_pack(pack, pack::interface_pictures());
    write_file(argv[1], pack.bytes().data(), pack.bytes().size());
    const std::string source = source_of(pack.bytes());
    write_file(argv[2], source.data(), source.size());
  } catch (const io::exception& e) {
    std::fprintf(stderr, "%s: \"%s\": %s: %s\n", argv[0], e.name(), e.what(), e.message());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
