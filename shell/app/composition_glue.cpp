// The composition glue over the composition files.
#include "shell/app/composition_glue.h"

#include <new>

#include "foundation/diagnostics.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"
#include "persistence/composition_file.h"

namespace vkr::app {

composition_glue::composition_glue(vkr::state& s, composition_host& host,
                                   unsaved_compositions& unsaved, const layer_sources& sources)
    : state_(s), host_(host), unsaved_(unsaved), sources_(sources) {}

void composition_glue::discard_composition(bool keep) {
  const std::string& path = host_.composition_path();
  const std::string name = path.empty() ? "unnamed.vkrcomp" : path_filename(path);
  // An empty composition is nothing a user would want back, nor one its file holds.
  if (keep && state_.layer_count() > 0 && !unchanged_since_saved()) {
    const bool kept = unsaved_.keep(name, [this](const std::string& copy) {
      try {
        // The copy is written from the live state, so this must happen before the state is emptied
        // below.
        save_composition_file(copy, state_);
        return true;
      } catch (const io::exception& e) {
        const verbosity_scope loud;
        report_io_error(e);
        return false;
      }
    });
    (void)kept;  // a copy that cannot be written is reported; the discard goes on
  }
  state_.new_composition();
  // The hash belonged to the composition just dropped; clearing the flag keeps the next one from
  // being taken as saved.
  saved_ = false;
  host_.set_composition_path({});
}

void composition_glue::note_saved() {
  // The state hands out a stored hash, so it is recomputed before it is read, here and in the
  // comparison.
  state_.recompute_composition_hash();
  saved_hash_ = state_.composition_hash();
  saved_ = true;
}

bool composition_glue::unchanged_since_saved() {
  // Without a file there is nothing to match, so an unnamed composition counts as changed.
  if (!saved_ || host_.composition_path().empty()) return false;
  state_.recompute_composition_hash();
  return state_.composition_hash() == saved_hash_;
}

bool composition_glue::open(const std::string& path, bool record_recent) {
  // Runs before anything is read, so the old composition is kept even when the new file then fails
  // to open.
  discard_composition(true);
  const verbosity_scope loud;
  try {
    open_composition_path(path, record_recent, state_, sources_);
    return true;
  } catch (const io::exception& e) {
    report_io_error(e);
  } catch (const std::bad_alloc&) {
    report_out_of_memory(path);
  } catch (const std::exception& e) {
    report_exception(path, e);
  }
  // Never half a composition.
  discard_composition(false);
  return false;
}

bool composition_glue::open_composition_file(const std::string& path) {
  if (!open(path, true)) return false;
  host_.set_composition_path(path);
  note_saved();
  return true;
}

bool composition_glue::open_unsaved_composition(const std::string& path) {
  if (!open(path, false)) return false;
  // Forgotten only after a successful read, so a copy that fails to open stays listed. No hash is
  // noted, which makes a later discard keep the composition again.
  unsaved_.forget(path);
  return true;
}

bool composition_glue::save_composition() {
  const std::string path = host_.composition_path();
  return !path.empty() && save_composition_to(path, false);
}

bool composition_glue::save_composition_to(const std::string& path, bool rename) {
  try {
    save_composition_file(path, state_);
  } catch (const io::exception& e) {
    const verbosity_scope loud;
    report_io_error(e);
    return false;
  }
  // An export to another path leaves the noted hash alone, since the composition's own file has
  // not changed. An export onto its own path counts as a save.
  if (rename || path == host_.composition_path()) {
    host_.set_composition_path(path);
    note_saved();
  }
  return true;
}

}  // namespace vkr::app
