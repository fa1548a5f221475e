// libFuzzer target: every input goes, through a temporary file, to the reader
// of the format named by VKR_FUZZ_FORMAT: an image extension ("dpx", "bmp", ...)
// or "lut-" and a look-up-table extension ("lut-cube", "lut-3dl", ...), "wav", or
// "zova" for the tiled movie reader, which answers codes and must never throw, or
// "layer" and "layer-xml" for the layer records of composition files (an archive header,
// then records), "composition" and "composition-xml" for whole composition records (the
// header, then one record, unpacked), which may refuse an input with any io:: exception
// or a text that is no number.
// A reader may refuse an input only with an io:: exception named by the input's
// path (or, for JPEG and PNG, the look-up tables and WAV, a std::runtime_error);
// anything else (another exception, an io:: exception with another name, a
// crash, a sanitizer report, a hang) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/wave_file.h"
#include "color/lookup_table.h"
#include "color/lut_import.h"
#include "formats/format.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/text.h"
#include "foundation/xml_archive.h"
#include "persistence/composition_file.h"
#include "persistence/track_info_archive.h"
#include "sources/zova_context.h"

namespace {

const img::format* chosen = nullptr;
bool lut = false;           // the look-up-table reader instead of an image format
bool wav = false;           // the WAV reader
bool zova = false;          // the tiled movie reader
bool layer = false;         // the layer record, packed
bool layer_xml = false;     // the layer record, XML
bool composition = false;   // the composition record (packed, or XML with layer_xml)
bool codec_errors = false;  // the format reports its codec's errors as std::runtime_error
std::string input_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* ext = std::getenv("VKR_FUZZ_FORMAT");
  const std::string lut_prefix = "lut-";
  if (ext && std::string(ext) == "wav") {
    wav = true;
  } else if (ext && std::string(ext).rfind(lut_prefix, 0) == 0) {
    ext += lut_prefix.size();
    lut = true;
  } else if (ext && std::string(ext) == "zova") {
    zova = true;
  } else if (ext && (std::string(ext) == "layer" || std::string(ext) == "layer-xml")) {
    layer = true;
    layer_xml = std::string(ext) == "layer-xml";
  } else if (ext && (std::string(ext) == "composition" || std::string(ext) == "composition-xml")) {
    layer = composition = true;
    layer_xml = std::string(ext) == "composition-xml";
  } else {
    chosen = ext ? img::find_format(nullptr, ext) : nullptr;
    const std::string name = chosen ? chosen->name() : "";
    codec_errors = name == "jpeg" || name == "png";
  }
  if (!chosen && !lut && !wav && !zova && !layer) {
    std::fprintf(stderr,
                 "VKR_FUZZ_FORMAT must name a registered extension, lut-EXT, wav, zova, layer, "
                 "layer-xml, composition or composition-xml\n");
    std::exit(2);
  }
  // One file per fuzzing process, in memory where the system has /dev/shm.
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  input_path = std::string(dir) + "/vkr_fuzz_" + std::to_string(getpid()) + "." + ext;
  std::atexit([] { std::remove(input_path.c_str()); });
  return 0;
}

namespace {

// The loaders stay out: opening files or blocks named by the input is not the reader's job.
struct no_sources : layer_sources {
  void reopen(track_info&) const override {}
  void restore_shared_memory(track_info&, const std::vector<std::uint8_t>&) const override {}
};

// Up to four records after the header, into one layer (a new layer is costly to make).
void read_layer_records(const std::uint8_t* data, std::size_t size) {
  const no_sources sources;
  track_info l;
  try {
    if (layer_xml) {
      std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
      io::xml_archive_reader r(in, "input");
      r.read_header();
      for (int i = 0; i < 4; ++i) read_track_info_xml(r, l, sources);
    } else {
      io::memory_reader in(data, data + size);
      io::archive_reader r(in);
      r.read_header();
      for (int i = 0; i < 4 && in.remaining() > 0; ++i) read_track_info(r, l, sources);
    }
  } catch (const io::exception&) {
  } catch (const lib::from_string_failed&) {
  }
}

// One composition record after the header, into a new state.
void read_composition_record(const std::uint8_t* data, std::size_t size) {
  const no_sources sources;
  vkr::state s;
  try {
    if (layer_xml) {
      std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
      io::xml_archive_reader r(in, "input");
      r.read_header();
      vkr::composition_view(s).read(r, sources);
      r.read_footer();
    } else {
      io::memory_reader in(data, data + size);
      io::archive_reader r(in);
      r.read_header();
      vkr::composition_view(s).read(r, sources);
    }
  } catch (const io::exception&) {
  } catch (const lib::from_string_failed&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (composition) {
    read_composition_record(data, size);
    return 0;
  }
  if (layer) {
    read_layer_records(data, size);
    return 0;
  }
  std::FILE* f = std::fopen(input_path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  if (zova) {
    // Opens, then reads the first frames' pictures and sound.
    int code = 0;
    zova_load_context* z = zova_open(input_path, code);
    if (z) {
      zova_frame frame;
      std::vector<std::uint8_t> sound;
      for (std::uint32_t n = 0; n < 4 && 2 * std::uint64_t{n} < z->index.size(); ++n) {
        zova_read_frame(z, n, frame);
        zova_read_audio(z, n, sound);
      }
      zova_close(z);
    }
    return 0;
  }
  img::image picture;
  img::lookup_table table;
  try {
    if (wav)
      read_wave_file(input_path);
    else if (lut)
      img::load_lookup_table(input_path, table);
    else
      chosen->read(picture, input_path.c_str(), img::layer{});
  } catch (const io::exception& e) {
    if (input_path != e.name()) {
      std::fprintf(stderr, "%s named %s, not the input\n", e.what(), e.name());
      std::abort();
    }
  } catch (const std::runtime_error&) {
    if (!lut && !wav && !codec_errors) throw;
  }
  return 0;
}
