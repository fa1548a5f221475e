// Frames of the own tiled movie format as layer pictures: planes, timecodes and texts.
#include <array>
#include <limits>
#include <stdexcept>

#include "layers/track_info.h"
#include "sources/zova_context.h"

// Splits at the first equals sign, so "a=b=c" stores "b=c" under "a". Text without one becomes a
// name with an empty value, and a name already present is overwritten.
void add_metadata_text(std::map<std::string, std::string>& metadata, const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos)
    metadata[text].clear();
  else
    metadata[text.substr(0, equals)] = text.substr(equals + 1);
}

// Takes the planes out of record by moving them, so the caller must not use them afterwards. Both
// size checks come before the first change, so a length_error leaves out and record as they were.
void zova_frame_to_image(zova_frame& record, const std::vector<std::string>& file_texts,
                         img::image& out) {
  constexpr std::uint32_t most = std::numeric_limits<std::int32_t>::max();
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and let empty planes
  // pass the check.
  const std::uint64_t samples = std::uint64_t{record.width} * record.height;
  if (record.width > most || record.height > most)
    throw std::length_error("tiled movie frame too large");
  for (const auto& plane : record.planes)
    if (plane.size() != samples) throw std::length_error("tiled movie frame planes do not fit");
  out.clear();
  out.channels[0] = 'B';
  out.channels[1] = 'G';
  out.channels[2] = 'R';
  out.bits[0] = out.bits[1] = out.bits[2] = 8;
  out.width = static_cast<std::int32_t>(record.width);
  out.height = static_cast<std::int32_t>(record.height);
  // The record's planes are red, green, blue.
  out.planes[0] = std::move(record.planes[2]);
  out.planes[1] = std::move(record.planes[1]);
  out.planes[2] = std::move(record.planes[0]);

  // A timecode with subframe 0 of 0 is turned into 0 of 1; others pass unchanged.
  auto counted = [](img::timecode t) {
    if (t.subframe == 0 && t.subframe_count == 0) t.subframe_count = 1;
    return t;
  };
  if (!record.timecodes.empty()) out.timecode = counted(record.timecodes[0]);
  if (record.timecodes.size() >= 2) out.timecode2 = counted(record.timecodes[1]);
  // Frame texts come after the file's, so they win for the same name.
  for (const std::string& text : file_texts) add_metadata_text(out.metadata, text);
  for (const std::string& text : record.texts) add_metadata_text(out.metadata, text);
  // Runs after the texts, so a real timecode replaces a text of the same name. The first is stored
  // as "timecode", the second as "timecode2"; an empty one is skipped without renumbering those
  // after it.
  for (std::size_t i = 0; i < record.timecodes.size(); ++i) {
    const img::timecode t = counted(record.timecodes[i]);
    if (t.is_empty()) continue;
    out.metadata[i == 0 ? std::string("timecode") : "timecode" + std::to_string(i + 1)] =
        t.to_string();
  }
}

// Returns false without a source, for a negative frame or when the read fails. Planes that do not
// fit still surface as the length_error thrown by zova_frame_to_image. The negative check must
// precede the cast, which would turn -1 into 4294967295.
bool track_info::read_zova_frame(std::int32_t f, img::image& out) const {
  const std::shared_ptr<zova_load_context> source = zova;  // held for the whole read
  if (!source || f < 0) return false;
  zova_frame record;
  if (zova_read_frame(source.get(), static_cast<std::uint32_t>(f), record) != zova_ok) return false;
  zova_frame_to_image(record, zova_metadata(source.get()), out);
  // Set after the conversion, which clears the picture and fills in its size. Odd sizes round
  // down: 1919 gives 959.
  out.center[0] = out.width / 2;
  out.center[1] = out.height / 2;
  out.frame_number = f;
  std::array<std::uint8_t, zova_header_bytes> header;
  zova_copy_header(header.data(), source.get());
  out.rate_numerator =
      static_cast<std::int32_t>(zova_header_u32(header.data(), zova_field::rate_numerator));
  out.rate_denominator =
      static_cast<std::int32_t>(zova_header_u32(header.data(), zova_field::rate_denominator));
  return true;
}
