// Serialiser of img::layer, one template for both archives.
#include "formats/layer_archive.h"

namespace img {

template <io::archive_out Out>
void write_value(Out& out, const layer& value, std::string_view name) {
  // The packed form carries no member names, so kind, index and name must be written in the same
  // order in which read_value takes them.
  io::begin_record<layer>(out, layer_class_version, name);
  io::write_value(out, value.kind, "kind");
  io::write_value(out, value.index, "index");
  io::write_value(out, value.name, "name");
  io::end_object(out);
}

template <io::archive_in In>
void read_value(In& in, layer& value) {
  io::begin_record<layer>(in, layer_class_version);
  const auto kind = io::read_as<std::int32_t>(in);
  // Only the kind is replaced: a stored 3 becomes 0 while the index and name after it are still
  // read as stored.
  value.kind = kind >= 0 && kind <= 2 ? kind : 0;
  io::read_value(in, value.index);
  io::read_value(in, value.name);
  io::end_object(in);
}

// The template bodies are visible only here, so an archive type absent from this list fails at
// link time.
template void write_value(io::archive_writer&, const layer&, std::string_view);
template void write_value(io::xml_archive_writer&, const layer&, std::string_view);
template void read_value(io::archive_reader&, layer&);
template void read_value(io::xml_archive_reader&, layer&);

}  // namespace img
