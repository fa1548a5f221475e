// Composition files (".vkrcomp"): the viewer and playback state of the work and every
// layer. Packed unless the name ends in ".xml"; only the packed form carries the
// pictures, canvases, sound and shared-memory frames some layers hold in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/archive.h"
#include "foundation/xml_archive.h"
#include "persistence/track_info_archive.h"
#include "state/state.h"

inline constexpr std::int32_t composition_class_version = 15;
inline constexpr const char* composition_root_name = "velkaro.composition";

namespace vkr {

// The composition record over a state, newest version written whole, versions 15 down
// to 0 read with their gates and older defaults; every value goes through the state's
// setters and range rules, the selection keeps only indices of layers read.
class composition_view {
 public:
  explicit composition_view(state& s) : s_(s) {}
  // The packed record without the archive header: what a file holds after it, and the
  // bytes a fingerprint of the composition can be taken over.
  void write(io::archive_writer& out) const;
  void write(io::xml_archive_writer& out, std::string_view root_name) const;
  // Layers are read in place (new ones appended from a new layer), each source reopened
  // through sources. A failure (the archives' errors; io::invalid_format "Invalid number"
  // for a double that is not finite; a newer class version, io::invalid_version) ends the
  // read with the members and layers before it kept. The undo slot is emptied after a
  // whole read.
  void read(io::archive_reader& in, const layer_sources& sources);
  void read(io::xml_archive_reader& in, const layer_sources& sources);
  // The frame cache forgets the preloads still queued for the composition being replaced.
  void clear_preload_queue();

 private:
  template <class Out>
  void write_members(Out& out) const;
  template <class In>
  void read_members(In& in, std::int32_t version, const layer_sources& sources);
  template <class In>
  void read_layers(In& in, const layer_sources& sources);

  state& s_;
};

}  // namespace vkr

// Reads a composition file into the state, in the form its name gives: io::open_error,
// and the errors of composition_view::read.
void load_composition_file(const std::string& path, vkr::state& s, const layer_sources& sources);
// Writes the state's composition, replacing the file whole or not at all (errors go to
// the caller).
void save_composition_file(const std::string& path, const vkr::state& s);

// The whole opening of a composition file into the state: the preload queue emptied, the
// file read, the layers relocated against the file's folder (sources missing at their
// stored paths are looked for there) and their versions rescanned, the hash recomputed,
// the file noted in the recent list "open" (when asked), the audio output opened when a
// layer needs it, and the work area preloaded when automatic preloading is on. The
// reading's exceptions pass to the caller, which discards the composition.
void open_composition_path(const std::string& path, bool record_recent, vkr::state& s,
                           const layer_sources& sources);
// The same for the program's one state, its sources opened by the layers' own loaders.
void open_composition_path(const std::string& path, bool record_recent);
