// The layers' information texts and captions, with the string table empty so that every
// translated key reads as itself.
#include "layers/layer_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/wave_context.h"
#include "foundation/text.h"
#include "layers/track_info.h"
#include "sources/shm_context.h"

namespace {

// Compares the layer texts with complete expected strings, so separators and empty lines are
// checked as strictly as words. The layers are filled in by hand, with made-up paths that are only
// printed, and sound and live blocks are built in memory. As the untranslated keys hold no
// placeholders, the numbers passed to lib::format don't show up in the results; the tests there
// check which lines appear and in what order.
std::string utf8(const std::u16string& text) { return utf16_to_utf8(text); }

// The files are numbered from 1 while source indices start at 0, so index 3 is plate.0004.exr.
track_info sequence_layer(std::int32_t n) {
  track_info l;
  l.name = "plate";
  l.kind = track_info::st_sequence;
  l.path = "/shots/plate_v002/";
  for (std::int32_t i = 0; i < n; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "plate.%04d.exr", i + 1);
    l.file_names.push_back(file);
  }
  l.source_frame_count = n;
  l.frame_states.assign(static_cast<std::size_t>(n), track_info::fs_unknown);
  l.width = 2048;
  l.height = 1556;
  l.native_rate = 2500;
  return l;
}

std::shared_ptr<wave_context> sound(std::int32_t rate, std::int32_t channels, double seconds,
                                    std::int16_t peak) {
  const wave_format f{rate, 16, channels};
  const auto frames = static_cast<std::size_t>(rate * seconds);
  std::vector<std::uint8_t> bytes(frames * static_cast<std::size_t>(channels) * 2);
  // A length of zero leaves no room for the peak sample.
  if (!bytes.empty()) std::memcpy(bytes.data(), &peak, 2);
  // Read before the call, because the vector is moved from within the argument list, where the
  // order of evaluation isn't fixed.
  const std::uint64_t size = bytes.size();
  return std::make_shared<wave_context>(f, std::move(bytes), size);
}

}  // namespace

TEST(LayerInfo, SequenceText) {
  track_info l = sequence_layer(250);
  EXPECT_EQ(utf8(l.info_text(3, 0, false)),
            "plate, ti_st_sequence, 250 ti_frames, 2048x1556, 25.00 fps\n\n"
            "/shots/plate_v002/plate.0004.exr");
  // half cache resolution still shows the full size
  EXPECT_NE(utf8(l.info_text(3, 1, false)).find(", 2048x1556,"), std::string::npos);

  // A single frame with a zero rate drops both the frame count and the fps part.
  track_info still = sequence_layer(1);
  still.kind = track_info::st_image;
  still.path = "/shots/a.exr";
  still.file_names.clear();
  still.native_rate = 0;
  EXPECT_EQ(utf8(still.info_text(0, 0, false)), "plate, ti_st_image, 2048x1556\n\n/shots/a.exr");

  track_info adjustment;
  adjustment.name = "grade";
  adjustment.kind = track_info::st_adjustment;
  adjustment.width = 100;
  adjustment.height = 100;
  EXPECT_EQ(utf8(adjustment.info_text(0, 0, false)), "grade, ti_st_adjustment");
  // Kind 15 has no label, but unlike an adjustment layer it does show its size.
  adjustment.kind = 15;
  EXPECT_EQ(utf8(adjustment.info_text(0, 0, false)), "grade, 100x100");
}

TEST(LayerInfo, SoundLinesAndPeaks) {
  track_info l;
  l.name = "mix";
  l.kind = track_info::st_wave;
  l.path = "/a/mix.wav";
  l.source_frame_count = 1;
  l.audio = sound(44100, 2, 83.5, 32767);
  EXPECT_EQ(utf8(l.info_text(0, 0, false)),
            "mix, ti_st_wave\n44 kHz, 16 bit, ti_wave_stereo, 0:01:23.50\n\n"
            "ti_peak_audio_volume\n\n/a/mix.wav");

  // the second peak text follows the first directly when the volume is not 100
  l.audible = true;
  // The second peak line needs both the audible flag and a volume other than 100.
  l.volume = 50;
  const std::string text = utf8(l.info_text(0, 0, false));
  EXPECT_NE(text.find("ti_peak_audio_volumeti_peak_audio_volume2"), std::string::npos) << text;

  // Sound without samples still gets its format line, with a zero duration.
  l.audio = sound(8000, 1, 0, 0);
  EXPECT_NE(utf8(l.info_text(0, 0, false)).find("\n8 kHz, 16 bit, ti_wave_mono, 0:00:00.00"),
            std::string::npos);
}

TEST(LayerInfo, LiveRenderLinesAndCaption) {
  img::shm_frame_header h = img::make_shm_header(2, 2, img::shm_color_srgb);
  std::vector<std::uint8_t> bytes(img::shm_block_bytes(2, 2));
  // The header is written into the shared buffer, which create then receives under the given name.
  auto make = [&](const img::shm_frame_header& header, const char* name) {
    img::write_shm_header(bytes.data(), header);
    return shmem_context::create(name, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  };
  track_info l;
  l.name = "render";
  l.kind = track_info::st_shmem;
  l.width = 2;
  l.height = 2;
  // The process id keeps parallel runs apart, and the letter keeps this test's blocks apart: the
  // layer still holds the old block while the next one is created.
  l.shared_memory = make(h, ("vkr_info_a_" + std::to_string(::getpid())).c_str());
  ASSERT_TRUE(l.shared_memory);
  // A fresh header has no project, frame number or render time, so no live lines follow.
  EXPECT_EQ(utf8(l.info_text(0, 0, false)), "render, ti_st_shmem, 2x2");
  EXPECT_EQ(utf8(l.caption(0)), "render");

  h.frame_number = 12;
  h.render_time = 61230;
  std::strcpy(h.scene_name, "forest");
  l.shared_memory = make(h, ("vkr_info_b_" + std::to_string(::getpid())).c_str());
  ASSERT_TRUE(l.shared_memory);
  EXPECT_EQ(utf8(l.info_text(0, 0, false)),
            "render, ti_st_shmem, 2x2\n\nti_shm_project\nti_shm_frame\nti_shm_rtime");
  EXPECT_EQ(utf8(l.caption(0)), "forestti_shm_caption_frameti_shm_caption_rtime");

  // a frame number without a project: one empty line before it
  std::strcpy(h.scene_name, "");
  l.shared_memory = make(h, ("vkr_info_c_" + std::to_string(::getpid())).c_str());
  EXPECT_EQ(utf8(l.info_text(0, 0, false)),
            "render, ti_st_shmem, 2x2\n\nti_shm_frame\nti_shm_rtime");
  // The frame number alone isn't enough for the live caption.
  EXPECT_EQ(utf8(l.caption(0)), "render");
}

TEST(LayerInfo, CaptionAndDisplayName) {
  track_info l = sequence_layer(10);
  EXPECT_EQ(utf8(l.caption(2)), "plate_v002/plate.0003.exr");
  // A time before the layer gives no source index, so the name replaces the file.
  EXPECT_EQ(utf8(l.caption(-5)), "plate");
  l.image_layer = {2, 1, "diffuse"};
  l.layer_view = vkr::view_r_hidden;
  l.version = "v002";
  l.versions = {"v001", "v002"};
  EXPECT_EQ(utf8(l.caption(0)), "plate_v002/plate.0001.exr [diffuse] [GB] [v002]");
  EXPECT_EQ(l.display_name(), "plate [diffuse]");
  // With a single version left, its bracket disappears, as does that of the plain RGB view.
  l.versions = {"v002"};
  l.layer_view = vkr::view_rgb;
  EXPECT_EQ(utf8(l.caption(0)), "plate_v002/plate.0001.exr [diffuse]");
  // image_layer is still set here, but its name is hidden for a movie.
  l.kind = track_info::st_quicktime;
  EXPECT_EQ(l.display_name(), "plate");
  EXPECT_EQ(utf8(l.caption(0)), "plate");
}

TEST(LayerInfo, TextRules) {
  struct row {
    const char* path;
    const char* digits;
  };
  const row rows[] = {{"/a/shot_0042.exr", "0042"}, {"/a/take2_b17.dpx", "17"},
                      {"/a/take2_b.dpx", ""},       {"/a/0042", "0042"},
                      {"/a/12/shot.exr", ""},       {"", ""}};
  for (const row& r : rows) EXPECT_EQ(trailing_digits(r.path), r.digits) << r.path;

  // The zero byte has to come out as "." and keep the text four characters long.
  const char code[4] = {'a', 'v', 'c', 0};
  EXPECT_EQ(codec_characters(code), "avc.");
  EXPECT_EQ(codec_characters(0x6a706567u), "jpeg");
  EXPECT_EQ(codec_characters(0x0a0b6364u), "..cd");

  const char* expected[] = {"B", "B", "RG", "G", "G", "RB", "R", "R", "GB", "RGB", "A", "L", "Z"};
  for (int v = 0; v < 13; ++v) EXPECT_STREQ(view_short_name(v), expected[v]);
  // 13 is the first value past the table.
  EXPECT_STREQ(view_short_name(13), "");

  track_info l = sequence_layer(3);
  // The third stem ends in a letter, so it yields no number.
  l.file_names = {"a_0007.exr", "a_0008.exr", "a_x.exr"};
  EXPECT_EQ(l.frame_number_from_name(1), "0008");
  EXPECT_EQ(l.frame_number_from_name(2), "");
  // The file names are still filled in; the kind alone decides the empty result.
  l.kind = track_info::st_avi;
  EXPECT_EQ(l.frame_number_from_name(1), "");
}
