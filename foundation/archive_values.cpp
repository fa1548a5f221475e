// Checks shared by the serialisers of both archives.
#include "foundation/archive_values.h"

#include <cmath>
#include <limits>

#include "foundation/io_exception.h"

namespace io {

std::int32_t sequence_count(std::size_t count) {
  // Tested before the cast, which would turn 2^31 into a negative count.
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw logic_error("(writer)", "Sequence too long");
  return static_cast<std::int32_t>(count);
}

std::int32_t checked_version(std::int32_t version, std::int32_t newest) {
  // Only the upper end is tested. Archives below version 4 yield negative class versions, such as
  // -1, and these must pass.
  if (version > newest) throw invalid_version("(reader)", "Invalid version");
  return version;
}

void check_finite(double value) {
  // Refuses NaN as well as both infinities.
  if (!std::isfinite(value)) throw invalid_format("(reader)", "Invalid number");
}

void begin_array(xml_archive_reader& in, std::size_t size) {
  if (static_cast<std::size_t>(in.read_sequence_size()) != size)
    throw invalid_array_size("(reader)", "Invalid array size");
}

}  // namespace io
