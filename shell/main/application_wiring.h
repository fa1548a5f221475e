// The application commands joined to the running player: the composition glue with the
// unsaved compositions, the pictures of the window, and the failures shown to the user.
#pragma once

#include <memory>
#include <string>

#include "commands/command_registry.h"
#include "persistence/layer_loaders.h"
#include "shell/app/application_commands.h"
#include "shell/app/composition_glue.h"
#include "shell/app/unsaved_compositions.h"
#include "shell/main/player.h"
#include "shell/main/program_parts.h"

namespace vkr::app {

class application_wiring final : public composition_host, public application_window {
 public:
  // Registers the application commands and routes the parts' opening, discarding and
  // clipboard pictures through the glue. parts is the copy the player was made with; the
  // wiring must live as long as the player.
  application_wiring(player& p, vkr::state& s, command_registry& commands, program_parts& parts);
  application_wiring(const application_wiring&) = delete;
  application_wiring& operator=(const application_wiring&) = delete;

  composition_glue& compositions() { return glue_; }

  // composition_host
  const std::string& composition_path() const override { return player_.composition_path(); }
  void set_composition_path(std::string path) override;

  // application_window
  bool picture(picture_kind kind, img::image& out, std::string& why) override;
  bool mask_picture_at(double t, img::image& out, std::string& why) override;
  void report_failure(const std::string& message) override;
  void set_transient(bool transient) override { player_.set_transient(transient); }

 private:
  player& player_;
  vkr::state& state_;
  track_loaders sources_;
  unsaved_compositions unsaved_;
  composition_glue glue_;
  application_dialogs dialogs_;
  std::unique_ptr<application_context> context_;
  std::function<bool(vkr::state&, double, img::image&, std::string&)> compose_mask_;
};

// The private folder of the kept compositions, with a trailing "/".
std::string unsaved_folder();

}  // namespace vkr::app
