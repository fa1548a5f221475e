// The device mode tables and the configuration's calls on the process's outputs.
#include "viewer/output/ext_output_config.h"

#include <initializer_list>

#include "viewer/output/ext_output.h"

namespace vkr::output {
namespace {

// Turns a requested size and rate into one the device accepts, and maps device and keying kinds to
// interface text keys. Each fit function tests the requested height against falling thresholds, so
// order matters and a request below them all gets the last row. The rate then comes from take, or
// for Bluefish from a picker of its own that rounds down instead of up. The record's own methods
// forward to the process's switch.
struct size_rates {
  std::int32_t width;
  std::int32_t height;
  // Must be ascending and not empty for take. The list does not own its numbers, so a size_rates
  // should not outlive the call it is written in.
  std::initializer_list<std::int32_t> rates;
};

void take(ext_output_config& c, const size_rates& mode) {
  c.width = mode.width;
  c.height = mode.height;
  std::int32_t chosen = 0;
  // c.rate must still hold the request here. Without a break the last rate stays chosen: from
  // {2500, 5000}, 2997 gives 5000, and so does 6000.
  for (std::int32_t r : mode.rates) {
    chosen = r;
    if (r >= c.rate) break;
  }
  c.rate = chosen;
}

// At namespace scope the numbers outlive each size_rates that refers to them.
const std::initializer_list<std::int32_t> all_hd_rates = {2398, 2400, 2500, 2997,
                                                          3000, 5000, 5994, 6000};

}  // namespace

// ext_device_none has no case and shares the generic key with unknown types.
const char* ext_device_text_key(std::int32_t type) {
  switch (type) {
    case ext_device_decklink:
      return "ext_device_decklink";
    case ext_device_firewire:
      return "ext_device_firewire";
    case ext_device_vtoaster:
      return "ext_device_vtoaster";
    case ext_device_bluefish:
      return "ext_device_bluefish";
    case ext_device_secondary:
      return "ext_device_secondary";
    case ext_device_tertiary:
      return "ext_device_tertiary";
    case ext_device_aja_dshow:
      return "ext_device_aja_dshow";
    default:
      return "opt_ext_generic";
  }
}

const char* ext_alpha_text_key(std::int32_t alpha) {
  switch (alpha) {
    case ext_alpha_internal:
      return "ext_alpha_internal";
    case ext_alpha_external:
      return "ext_alpha_external";
    default:
      return "ext_alpha_none";
  }
}

// Width plays no part: 1280 x 1079 falls to the 720 row, and 480 rows become 486.
void fit_decklink_mode(ext_output_config& c) {
  const std::int32_t h = c.height;
  if (h >= 1556)
    take(c, {2048, 1556, {2398, 2400, 2500}});
  else if (h >= 1080)
    take(c, {1920, 1080, all_hd_rates});
  else if (h >= 720)
    take(c, {1280, 720, all_hd_rates});
  else if (h >= 576)
    take(c, {720, 576, {2500, 5000}});
  else
    take(c, {720, 486, {2398, 2997, 5994}});
}

void fit_aja_mode(ext_output_config& c) {
  const std::int32_t h = c.height;
  if (h >= 1556)
    take(c, {2048, 1556, {1498, 1500}});
  else if (h >= 1080 && c.width >= 2048)
    take(c, {2048, 1080, {2398, 2400}});
  else if (h >= 1080)
    take(c, {1920, 1080, all_hd_rates});
  else if (h >= 720)
    take(c, {1280, 720, all_hd_rates});
  else if (h >= 576)
    take(c, {720, 576, {2500}});
  else
    take(c, {720, 480, {2997}});
}

void fit_dv_mode(ext_output_config& c) {
  // With alpha cleared, start does not ask the graph for keying.
  c.alpha = ext_alpha_none;
  if (c.height >= 576)
    take(c, {720, 576, {2500}});
  else
    take(c, {720, 480, {2997}});
}

std::int32_t fit_rtme_mode(ext_output_config& c) {
  c.alpha = ext_alpha_none;
  if (c.height >= 576) {
    take(c, {720, 576, {2500}});
    return 1;
  }
  // Takes 486 to 575 rows; 485 and below become 480.
  if (c.height >= 486) {
    take(c, {720, 486, {2997}});
    return 2;
  }
  take(c, {720, 480, {2997}});
  return 0;
}

std::int32_t fit_bluefish_mode(ext_output_config& c) {
  // The card picks by thresholds, not from a list: each row is (lowest rate, result).
  struct step {
    std::int32_t from_rate;
    std::int32_t rate;
    std::int32_t mode;
  };
  auto pick = [&c](std::int32_t width, std::int32_t height, std::initializer_list<step> steps) {
    // The first row is the fallback, and the last threshold reached wins, so rows must ascend. At
    // 1920 x 1080, 2450 gives 2400 in mode 5, and 2000 gives 2398 in mode 4.
    const step* chosen = steps.begin();
    for (const step& s : steps)
      if (c.rate >= s.from_rate) chosen = &s;
    c.width = width;
    c.height = height;
    c.rate = chosen->rate;
    return chosen->mode;
  };
  c.alpha = ext_alpha_none;
  const std::int32_t h = c.height;
  if (h >= 1556) return pick(2048, 1556, {{0, 1498, 14}, {1500, 1500, 15}});
  if (h >= 1080 && c.width >= 2048) return pick(2048, 1080, {{0, 2398, 19}, {2400, 2400, 20}});
  if (h >= 1080)
    return pick(
        1920, 1080,
        {{0, 2398, 4}, {2400, 2400, 5}, {2500, 2500, 23}, {2997, 2997, 24}, {3000, 3000, 25}});
  if (h >= 720)
    return pick(
        1280, 720,
        {{0, 2500, 17}, {2997, 2997, 18}, {5000, 5000, 16}, {5994, 5994, 2}, {6000, 6000, 3}});
  if (h >= 576) return pick(720, 576, {{0, 2500, 0}});
  return pick(720, 486, {{0, 2997, 1}});
}

// Goes through the switch because monitor types are fitted by its monitors object, not by a table
// here.
void ext_output_config::fit() { process_ext_output().fit(*this); }

bool ext_output_config::start() { return process_ext_output().start(*this); }

bool ext_output_config::open() { return process_ext_output().open(*this); }

}  // namespace vkr::output
