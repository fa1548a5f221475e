// The current composition and its file: opening, discarding (a discarded composition is
// kept among the unsaved ones), reopening a kept one, saving and exporting.
#pragma once

#include <cstdint>
#include <string>

#include "persistence/layer_loaders.h"
#include "shell/app/unsaved_compositions.h"
#include "state/state.h"

namespace vkr::app {

// Where the composition path lives: the main window, whose title shows it.
class composition_host {
 public:
  virtual ~composition_host() = default;
  virtual const std::string& composition_path() const = 0;
  // Also updates the window title.
  virtual void set_composition_path(std::string path) = 0;
};

class composition_glue {
 public:
  // sources: how the layers of a composition being read open their files again.
  composition_glue(vkr::state& s, composition_host& host, unsaved_compositions& unsaved,
                   const layer_sources& sources);

  // Empties the composition and its path. With keep, a composition with layers is first
  // written among the unsaved ones under its file name, or "unnamed.vkrcomp", unless it
  // is unchanged since it was last opened from or saved to its file.
  void discard_composition(bool keep);
  // Keeps the current composition, then opens the file and takes its path; a file that
  // cannot be read is reported and leaves an empty unnamed composition. False then.
  bool open_composition_file(const std::string& path);
  // The same for a kept copy, which the recent list does not note; the reopened
  // composition is unnamed, and the copy leaves the list (discarding keeps it anew).
  bool open_unsaved_composition(const std::string& path);

  // Writes the composition to its own file; false without one, or when writing failed.
  bool save_composition();
  // Writes it to path, replacing a file there whole or not at all; with rename the path
  // becomes the composition's (save as), without it the composition keeps its own name
  // (export). A failure is reported and leaves the old file and the path as they were.
  bool save_composition_to(const std::string& path, bool rename);

  const std::string& composition_path() const { return host_.composition_path(); }
  unsaved_compositions& unsaved() { return unsaved_; }

 private:
  bool open(const std::string& path, bool record_recent);
  // The composition as its file holds it now.
  void note_saved();
  bool unchanged_since_saved();

  vkr::state& state_;
  composition_host& host_;
  unsaved_compositions& unsaved_;
  const layer_sources& sources_;
  // The composition hash when the composition last matched its file; none for an
  // unnamed composition or one reopened from a kept copy.
  bool saved_ = false;
  std::uint64_t saved_hash_ = 0;
};

}  // namespace vkr::app
