// The sound format's text form (the packed form is tested with the sound buffer).
#include "audio/wave_format.h"

#include <gtest/gtest.h>

#include "foundation/io_exception.h"
#include "foundation/record_fixture.h"

TEST(wave_format, text_form) {
  const std::string text = io::testing::text_of(wave_format{48000, 24, 6}, "format");
  EXPECT_EQ(text,
            "<r v=\"0\" name=\"format\">\n"
            "  <f name=\"samples_per_second\">48000</f>\n"
            "  <f name=\"bits_per_sample\">24</f>\n"
            "  <f name=\"channels\">6</f>\n"
            "</r>\n");
  EXPECT_EQ(io::testing::from_text<wave_format>(text), (wave_format{48000, 24, 6}));
  EXPECT_THROW(io::testing::from_text<wave_format>("<r v=\"1\">"), io::invalid_version);
}
