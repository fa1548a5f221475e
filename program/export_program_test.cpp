// Frames saved from the command line as a user saves them: the program opens a picture,
// runs --save_frame_as once for each target while a stand-in dialog helper answers with
// the target's path, and ends at --exit. Each file must show the layer's frame as the
// viewer converts it for display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "color/display_transfer.h"
#include "color/transfer.h"
#include "formats/exr_test_files.h"
#include "formats/format.h"
#include "foundation/float_image.h"
#include "foundation/image.h"
#include "layers/track_info.h"
#include "platform/dialog_protocol.h"
#include "program/program_test_kit.h"
#include "state/open_media.h"
#include "state/state.h"

namespace {

using namespace vkr::testing::program;
namespace fs = std::filesystem;
namespace proto = vkr::platform::dialog_protocol;

constexpr int width = 61, height = 7;

// A value per plane and pixel in 0 .. 1.25: ramps with some values above white.
float sample(int plane, int x, int y) {
  return static_cast<float>((x * (plane + 2) + y * 11 + plane * 5) % 81) / 64.0f;
}

img::float_image float_picture(bool alpha) {
  img::float_image picture;
  picture.create(width, height, alpha);
  for (int p = 0; p < (alpha ? 4 : 3); ++p)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        picture.planes[p][static_cast<std::size_t>(y) * width + x] = sample(p, x, y);
  return picture;
}

void write_half_exr(const std::string& path) {
  img::find_format(nullptr, "exr")->write_float(float_picture(true), path.c_str(), {});
}

void write_float_exr(const std::string& path) {
  exr_test::part_spec part;
  part.display = part.data = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
  // Planes of the record: blue 0, green 1, red 2, alpha 3.
  const std::pair<const char*, int> channels[] = {{"A", 3}, {"B", 0}, {"G", 1}, {"R", 2}};
  for (const auto& [name, plane] : channels)
    part.channels.push_back(
        {name, Imf::FLOAT, [plane = plane](int x, int y) { return sample(plane, x, y); }});
  exr_test::write_parts_only(path, {part});
}

void write_dpx(const std::string& path) {
  img::find_format(nullptr, "dpx")->write_float(float_picture(false), path.c_str(), {});
}

void write_float_tiff(const std::string& path) {
  img::find_format(nullptr, "tiff")->write_float(float_picture(true), path.c_str(), {});
}

void write_png(const std::string& path) {
  img::image picture("BGRA", 8, width, height);
  for (int p = 0; p < 4; ++p)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        picture.planes[p][static_cast<std::size_t>(y) * width + x] =
            static_cast<std::uint8_t>(std::min(255.0f, 204.0f * sample(p, x, y)));
  img::export_image(picture, path.c_str());
}

// The frame as the viewer shows the layer: the file read as the layer reads it, through
// the transfer the layer has once opened.
img::image shown_by_the_viewer(const std::string& source) {
  vkr::state s;
  vkr::add_file_as_layer(s, source, true, false, false);
  EXPECT_EQ(s.layer_count(), 1u);
  img::image frame, shown;
  img::import_image(frame, source.c_str());
  img::convert_with_transfer(shown, frame,
                             s.layer_count() ? s.layer_at(0).transfer : img::transfer());
  return shown;
}

img::image read(const std::string& path) {
  img::image picture;
  img::import_image(picture, path.c_str());
  return picture;
}

// A written picture as bytes to compare: an EXR file's half samples as shown.
img::image as_bytes(const img::image& picture) {
  if (picture.bits[0] == 8) return picture;
  img::image bytes;
  img::convert_with_transfer(bytes, picture, img::transfer());
  return bytes;
}

// The largest difference of the colour planes and, where both have it, the alpha plane;
// -1 when the pictures differ in size or form.
int largest_difference(const img::image& a, const img::image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  const bool alpha = a.channels[3] == 'A' && b.channels[3] == 'A';
  int worst = 0;
  for (int p = 0; p < (alpha ? 4 : 3); ++p) {
    const std::size_t n = std::size_t(a.width) * a.height;
    if (a.bits[p] != 8 || b.bits[p] != 8 || a.planes[p].size() < n || b.planes[p].size() < n)
      return -1;
    for (std::size_t i = 0; i < n; ++i)
      worst = std::max(worst, std::abs(a.planes[p][i] - b.planes[p][i]));
  }
  return worst;
}

// The stand-in for the dialog helper: it answers the n-th dialog with the n-th reply the
// test left beside it.
struct stand_in_dialogs {
  fs::path folder;
  explicit stand_in_dialogs(const fs::path& home) : folder(home / "answers") {
    fs::create_directories(folder);
    const std::string script = "#!/bin/sh\nd='" + folder.string() +
                               "'\n"
                               "cat > /dev/null\n"
                               "n=$(cat \"$d/count\" 2>/dev/null || echo 0)\n"
                               "echo $((n + 1)) > \"$d/count\"\n"
                               "cat \"$d/reply.$n\"\n";
    std::ofstream(folder / "helper") << script;
    fs::permissions(folder / "helper", fs::perms::owner_all);
  }
  void answer_with(const std::vector<std::string>& paths) const {
    fs::remove(folder / "count");
    for (std::size_t i = 0; i < paths.size(); ++i) {
      proto::message m;
      m.add("result", "ok");
      m.add("path", paths[i]);
      std::ofstream(folder / ("reply." + std::to_string(i)), std::ios::binary) << proto::encode(m);
    }
  }
  std::string helper() const { return (folder / "helper").string(); }
};

started start_with_dialogs(const program_home& home, const stand_in_dialogs& dialogs,
                           const std::vector<std::string>& args, const std::string& name) {
  // In place of the test kit's own stand-in, which declines every dialog.
  std::vector<std::string> env = home.environment("");
  for (std::string& e : env)
    if (e.rfind("VKR_DIALOG_HELPER=", 0) == 0) e = "VKR_DIALOG_HELPER=" + dialogs.helper();
  return start_program_in(home, args, env, name);
}

TEST(export_program, saved_frames_show_the_layer_as_the_viewer_converts_it) {
  program_home home;
  const stand_in_dialogs dialogs(home.root);
  const struct {
    const char* what;
    const char* file;
    void (*write)(const std::string&);
  } sources[] = {
      {"half-float EXR", "half.exr", write_half_exr}, {"float EXR", "float.exr", write_float_exr},
      {"10-bit DPX", "log.dpx", write_dpx},           {"float TIFF", "float.tif", write_float_tiff},
      {"8-bit PNG", "bytes.png", write_png},
  };
  const char* const targets[] = {"png", "jpg", "tif", "exr"};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.what);
    const fs::path folder = home.root / fs::path(source.file).stem();
    fs::create_directories(folder);
    const std::string file = (folder / source.file).string();
    source.write(file);
    const img::image shown = shown_by_the_viewer(file);
    ASSERT_EQ(shown.bits[0], 8);

    std::vector<std::string> saved;
    std::vector<std::string> args = {"--transient", file};
    for (const char* target : targets) {
      saved.push_back((folder / (std::string("saved.") + target)).string());
      args.push_back("--save_frame_as");
    }
    args.push_back("--exit");
    dialogs.answer_with(saved);
    const started s = start_with_dialogs(home, dialogs, args, fs::path(source.file).stem());
    ASSERT_GT(s.pid, 0);
    EXPECT_EQ(wait_exit(s, 60000), 0);
    const std::string out = s.text();
    EXPECT_EQ(out.find("exported"), std::string::npos) << out;

    for (std::size_t t = 0; t < std::size(targets); ++t) {
      SCOPED_TRACE(targets[t]);
      ASSERT_TRUE(fs::exists(saved[t])) << out;
      // The viewer's picture through the same writer: what a faithful save gives, with
      // JPEG's own loss and EXR's linear half samples.
      const std::string reference = (folder / (std::string("reference.") + targets[t])).string();
      img::export_image(shown, reference.c_str());
      const img::image written = as_bytes(read(saved[t]));
      const img::image wanted = as_bytes(read(reference));
      EXPECT_EQ(written.channels[3] == 'A', wanted.channels[3] == 'A');
      const int worst = largest_difference(written, wanted);
      EXPECT_GE(worst, 0);
      EXPECT_LE(worst, 2);
    }
  }
}

TEST(export_program, a_save_that_fails_is_told_on_standard_error_and_exit_still_ends) {
  program_home home;
  const stand_in_dialogs dialogs(home.root);
  const std::string file = (home.root / "half.exr").string();
  write_half_exr(file);
  const std::string missing = (home.root / "no_such_folder" / "saved.png").string();
  const std::string unknown = (home.root / "saved.unknown").string();
  dialogs.answer_with({missing, unknown});
  const started s = start_with_dialogs(
      home, dialogs, {"--transient", file, "--save_frame_as", "--save_frame_as", "--exit"},
      "failed");
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 60000), 0);
  const std::string out = s.text();
  EXPECT_NE(out.find("\"" + missing + "\": "), std::string::npos) << out;
  EXPECT_NE(out.find("\"" + unknown + "\": No image format writes \"saved.unknown\""),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(unknown));
}

}  // namespace
