// Tests of the device mode tables: one table of requests and what each device accepts.
#include "viewer/output/ext_output_config.h"

#include <gtest/gtest.h>

#include <string>

#include "viewer/output/ext_output.h"

namespace vkr::output {
namespace {

// Checks the mode tables by running each request twice, once through the device's own function and
// once through the record's fit, and expecting the same result from both. The direct call also
// yields the mode number, which the record's fit drops. A second test pins the text keys and the
// numeric values of the kinds and defaults. Monitor types are left out of the fitting cases, since
// their fit depends on a monitors object.
struct fit_case {
  std::int32_t type, alpha, width, height, rate;
  std::int32_t want_alpha, want_width, want_height, want_rate;
  std::int32_t want_mode;  // the channel or card mode; -1 where the device has none
};

// Mirrors the switch's choice of table, but keeps the mode number. The -1 for devices without one
// matches want_mode in their rows.
std::int32_t fit_by_table(ext_output_config& c) {
  switch (c.type) {
    case ext_device_decklink:
      fit_decklink_mode(c);
      return -1;
    case ext_device_firewire:
      fit_dv_mode(c);
      return -1;
    case ext_device_vtoaster:
      return fit_rtme_mode(c);
    case ext_device_bluefish:
      return fit_bluefish_mode(c);
    case ext_device_aja_dshow:
      fit_aja_mode(c);
      return -1;
  }
  return -1;
}

TEST(ext_output_config, every_device_table_fits_the_requests) {
  // Requests sit on both sides of the limits, such as 2047 and 2048 columns for AJA or 575 rows
  // for DV. The two rate rules differ: DeckLink at 720 x 576 takes 2997 up to 5000, the next in
  // its list, while Bluefish at 1280 x 720 takes 3000 down to 2997, the highest threshold reached.
  const fit_case cases[] = {
      // DeckLink: keying kept, rates from the row's list.
      {1, 2, 1920, 1080, 2997, 2, 1920, 1080, 2997, -1},
      {1, 0, 1920, 1080, 2500, 0, 1920, 1080, 2500, -1},
      {1, 0, 1920, 1080, 7000, 0, 1920, 1080, 6000, -1},
      {1, 0, 1920, 1080, 2399, 0, 1920, 1080, 2400, -1},
      {1, 1, 720, 480, 2997, 1, 720, 486, 2997, -1},
      {1, 0, 720, 480, 6000, 0, 720, 486, 5994, -1},
      {1, 0, 720, 576, 2997, 0, 720, 576, 5000, -1},
      {1, 0, 2048, 1556, 1000, 0, 2048, 1556, 2398, -1},
      {1, 0, 1280, 1079, 2500, 0, 1280, 720, 2500, -1},
      // AJA: 2K wide at 1080 rows, one rate only at SD.
      {7, 1, 720, 480, 2997, 1, 720, 480, 2997, -1},
      {7, 0, 2048, 1080, 2500, 0, 2048, 1080, 2400, -1},
      {7, 0, 2047, 1080, 2500, 0, 1920, 1080, 2500, -1},
      {7, 0, 720, 576, 6000, 0, 720, 576, 2500, -1},
      {7, 0, 2048, 2000, 2400, 0, 2048, 1556, 1500, -1},
      // DV: no keying.
      {2, 2, 720, 480, 2997, 0, 720, 480, 2997, -1},
      {2, 1, 1920, 1080, 2400, 0, 720, 576, 2500, -1},
      {2, 0, 720, 575, 2500, 0, 720, 480, 2997, -1},
      // NewTek: the channel mode by the rows.
      {3, 1, 720, 480, 2997, 0, 720, 480, 2997, 0},
      {3, 0, 720, 486, 2500, 0, 720, 486, 2997, 2},
      {3, 0, 1920, 1080, 2400, 0, 720, 576, 2500, 1},
      // Bluefish: thresholds and the card's mode numbers.
      {4, 2, 1280, 720, 2400, 0, 1280, 720, 2500, 17},
      {4, 0, 1280, 720, 3000, 0, 1280, 720, 2997, 18},
      {4, 0, 1280, 720, 5000, 0, 1280, 720, 5000, 16},
      {4, 0, 1280, 720, 5994, 0, 1280, 720, 5994, 2},
      {4, 0, 1280, 720, 9000, 0, 1280, 720, 6000, 3},
      {4, 0, 2048, 1556, 1499, 0, 2048, 1556, 1498, 14},
      {4, 0, 2048, 1556, 2400, 0, 2048, 1556, 1500, 15},
      {4, 0, 2048, 1080, 2399, 0, 2048, 1080, 2398, 19},
      {4, 0, 2048, 1080, 2400, 0, 2048, 1080, 2400, 20},
      {4, 0, 1920, 1080, 2000, 0, 1920, 1080, 2398, 4},
      {4, 0, 1920, 1080, 2450, 0, 1920, 1080, 2400, 5},
      {4, 0, 1920, 1080, 2996, 0, 1920, 1080, 2500, 23},
      {4, 0, 1920, 1080, 2997, 0, 1920, 1080, 2997, 24},
      {4, 0, 1920, 1080, 6000, 0, 1920, 1080, 3000, 25},
      {4, 0, 720, 576, 6000, 0, 720, 576, 2500, 0},
      {4, 0, 720, 480, 2500, 0, 720, 486, 2997, 1},
  };
  for (const fit_case& c : cases) {
    // All rows share one test, so the trace tells which request failed.
    SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " at " + std::to_string(c.rate));
    // Fitting overwrites its argument, so each route gets a fresh copy of the request.
    ext_output_config by_table{c.type, c.alpha, c.width, c.height, c.rate};
    // This call also rewrites by_table, so it has to come before the comparison with want.
    EXPECT_EQ(fit_by_table(by_table), c.want_mode);
    // Equality covers all five fields, so carrying c.type over also checks that fitting leaves the
    // type alone.
    const ext_output_config want{c.type, c.want_alpha, c.want_width, c.want_height, c.want_rate};
    EXPECT_EQ(by_table, want);
    // The record's own fit touches no device and gives the same.
    ext_output_config fitted{c.type, c.alpha, c.width, c.height, c.rate};
    // Goes through the process's switch, so it also catches a type wired to the wrong table.
    fitted.fit();
    EXPECT_EQ(fitted, want);
  }
  // Type 9 matches no case, so even the odd size and the keying, which several tables would clear,
  // must survive.
  ext_output_config unknown{9, 2, 123, 45, 678};
  unknown.fit();
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(unknown, (ext_output_config{9, 2, 123, 45, 678}));
}

TEST(ext_output_config, interface_texts_and_defaults) {
  // The index is the device type. Both ends are generic: 0 is no device, and 8 is one past the
  // last known type.
  const char* devices[] = {"opt_ext_generic",     "ext_device_decklink",  "ext_device_firewire",
                           "ext_device_vtoaster", "ext_device_bluefish",  "ext_device_secondary",
                           "ext_device_tertiary", "ext_device_aja_dshow", "opt_ext_generic"};
  for (int t = 0; t <= 8; ++t) EXPECT_STREQ(ext_device_text_key(t), devices[t]);
  // A negative type must reach the default case too.
  EXPECT_STREQ(ext_device_text_key(-1), "opt_ext_generic");
  // Plain numbers instead of the enum names, so renumbering a kind fails here.
  EXPECT_STREQ(ext_alpha_text_key(0), "ext_alpha_none");
  EXPECT_STREQ(ext_alpha_text_key(1), "ext_alpha_internal");
  EXPECT_STREQ(ext_alpha_text_key(2), "ext_alpha_external");
  // 1 is DeckLink; changing a default has to be done here as well.
  EXPECT_EQ(default_ext_device, 1);
  EXPECT_EQ(default_ext_alpha, 0);
}

}  // namespace
}  // namespace vkr::output
