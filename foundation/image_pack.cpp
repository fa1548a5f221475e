// Reading and writing the interface image pack.
#include "foundation/image_pack.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>

#include "foundation/archive.h"
#include "foundation/compressed_stream.h"
#include "foundation/image_archive.h"

namespace {

using image_map = std::map<std::string, img::image, std::less<>>;

struct pack_store {
  image_map images;
  // Packs replaced by a later load: kept, so that pointers handed out stay valid.
  std::list<image_map> retired;
};

pack_store& store() {
  static pack_store pack;
  return pack;
}

}  // namespace

namespace img {

void write_image_pack(io::binary_writer& sink, const named_images& entries) {
  io::packer packed(sink);
  io::archive_writer out(packed);
  out.write_header();
  out.write_sequence_size(static_cast<std::int32_t>(entries.size()));
  for (const auto& [name, picture] : entries) {
    out.write_string(name);
    write_image(out, picture);
  }
  packed.flush();
}

}  // namespace img

void load_image_pack(io::binary_reader& source) {
  io::unpacker unpacked(source);
  io::archive_reader in(unpacked);
  in.read_header();
  const std::int32_t count = in.read_sequence_size();
  image_map images;
  for (std::int32_t i = 0; i < count; ++i) {
    std::string name = in.read_string();
    img::image picture;
    img::read_image(in, picture);
    images.insert_or_assign(std::move(name), std::move(picture));
  }
  // Inflating to the end of the stream checks its Adler-32 trailer, so damage
  // inside the pixels is not taken for a pack.
  std::uint8_t rest[4096];
  while (unpacked.read(rest, sizeof rest) > 0) {
  }
  pack_store& pack = store();
  if (!pack.images.empty()) pack.retired.push_back(std::move(pack.images));
  pack.images = std::move(images);
}

const img::image* named_image(std::string_view name) {
  const image_map& images = store().images;
  const auto it = images.find(name);
  return it == images.end() ? nullptr : &it->second;
}
