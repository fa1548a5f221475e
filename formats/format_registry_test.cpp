/*
 * Checks extension lookup and the entry points that rest on it, then the behaviours a format
 * inherits when it overrides only the pure virtual calls. The registry tests run against the real
 * format objects and compare whole error texts, and the export tests work in temporary directories
 * named by process id. The base tests use a small format that returns a fixed picture, together
 * with conversion hooks that leave marks in the metadata, so the path a read took can be told from
 * its output. Those hooks are installed for the whole process, so they must be in place before a
 * base read runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/format.h"
#include "foundation/display_conversion.h"
#include "foundation/float_image.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

namespace {

namespace fs = std::filesystem;

// Runs f and flattens the caught exception to "type path: message", so one comparison covers all
// three parts. Only E is caught: an exception of another type leaves the helper and fails the
// test. The text returned when nothing is thrown matches no expected string.
template <class E, class F>
std::string failure(F f) {
  try {
    f();
  } catch (const E& e) {
    return std::string(e.what()) + " " + e.name() + ": " + e.message();
  }
  return "no exception";
}

// Every registered extension and the name of its format; formats that are not
// built yet answer as unsupported.
struct registered {
  const char* extension;
  const char* name;
};
// Kept by hand beside the registry's own table, which holds the same 28 extensions; one added
// there is not tested until it has a row here.
constexpr registered all_extensions[] = {
    {"bmp", "bmp"},   {"dib", "bmp"},     {"dds", "dds"},  {"dng", "dng"},   {"dpx", "dpx"},
    {"cin", "dpx"},   {"exr", "exr"},     {"sxr", "exr"},  {"hdr", "hdr"},   {"iff", "iff"},
    {"jpg", "jpeg"},  {"jpeg", "jpeg"},   {"pic", "pic"},  {"yuv", "yuv"},   {"png", "png"},
    {"psd", "psd"},   {"rla", "rla"},     {"rpf", "rla"},  {"sgi", "sgi"},   {"sgi16", "sgi"},
    {"rgb", "sgi"},   {"rgb16", "sgi"},   {"tga", "tga"},  {"tiff", "tiff"}, {"tif", "tiff"},
    {"ftif", "tiff"}, {"vrimg", "vrimg"}, {"vri", "vrimg"}};
// Extensions that must resolve to an object; for the rest a null result is accepted as long as
// every spelling agrees on it.
const char* const built[] = {"bmp", "dpx", "yuv"};

// The cast to unsigned char matters because toupper is undefined for negative values other than
// EOF, which a signed char can hold.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(format_registry, every_extension_resolves_to_its_format_in_any_case) {
  for (const auto& r : all_extensions) {
    const std::string lower = r.extension;
    const img::format* f = img::find_format(nullptr, r.extension);
    // For "jpeg" this tries "jpeg", "JPEG" and "Jpeg", each as an explicit extension and at the
    // end of a path whose earlier dot, before "0001", must not be taken.
    for (const std::string& spelled :
         {lower, upper(lower), upper(lower.substr(0, 1)) + lower.substr(1)}) {
      EXPECT_EQ(f, img::find_format(nullptr, spelled.c_str())) << spelled;
      EXPECT_EQ(f, img::find_format(("/some/dir/frame.0001." + spelled).c_str())) << spelled;
      EXPECT_EQ(f != nullptr, img::is_supported(("a." + spelled).c_str()));
    }
    if (f) {
      EXPECT_STREQ(r.name, f->name()) << r.extension;
    }
  }
  for (const char* ext : built) EXPECT_NE(nullptr, img::find_format(nullptr, ext)) << ext;
  EXPECT_TRUE(img::find_format(nullptr, "dpx")->prefers_float());
  EXPECT_FALSE(img::find_format(nullptr, "bmp")->prefers_float());
}

TEST(format_registry, unregistered_and_missing_extensions_find_nothing) {
  // The text after the last dot is used even across a directory separator: "/dir.dpx/file" yields
  // "dpx/file", which is not registered, while "x." yields an empty extension and "noext" none at
  // all.
  for (const char* path : {"x.jpe", "x.tga2", "x.", "x.tga.bak", "noext", "/dir.tga/file",
                           "/dir.dpx/file", "C:\\frames.dpx\\file", ""})
    EXPECT_FALSE(img::is_supported(path)) << path;
  EXPECT_EQ(nullptr, img::find_format(nullptr, ""));
  // With neither argument the lookup returns before it builds a string from the path.
  EXPECT_EQ(nullptr, img::find_format(nullptr, nullptr));
  // An explicit extension wins over the path's.
  EXPECT_EQ(img::find_format(nullptr, "dpx"), img::find_format("x.unknown", "DPX"));
  // An explicit extension that is unknown does not fall back to the path's, although "dpx" is
  // registered.
  EXPECT_EQ(nullptr, img::find_format("x.dpx", "jpe"));
}

// With no dot in "noext" the lookup gives null, so all three calls throw from the same place,
// before a format object is reached.
TEST(format_registry, entry_points_refuse_unknown_types_before_opening_anything) {
  img::image picture("BGR", 8, 2, 2);
  std::vector<img::layer> layers;
  const std::string expected = "io::invalid_format noext: Unrecognized file type";
  EXPECT_EQ(expected, failure<io::invalid_format>([&] { img::import_image(picture, "noext"); }));
  EXPECT_EQ(expected,
            failure<io::invalid_format>([&] { img::list_layers("noext", nullptr, layers); }));
  EXPECT_EQ(expected, failure<io::invalid_format>([&] { img::export_image(picture, "noext"); }));
}

TEST(format_registry, writes_to_read_only_formats_create_no_file) {
  const fs::path dir = fs::temp_directory_path() / ("vkr_registry_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const img::image picture("BGR", 8, 2, 2);
  const std::string path = (dir / "frame.yuv").string();
  EXPECT_EQ("io::logic_error " + path + ": Unsupported functionality",
            failure<io::logic_error>([&] { img::export_image(picture, path.c_str()); }));
  EXPECT_FALSE(fs::exists(path));
  fs::remove_all(dir);
}

TEST(format_registry, picture_writers_refuse_planes_that_are_not_bytes) {
  // Half-float and packed samples written as bytes come out as noise: every writer of
  // pictures refuses them, and leaves no file behind.
  const fs::path dir = fs::temp_directory_path() / ("vkr_wide_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  img::image half("BGRA", 16, 5, 3);
  for (int p = 0; p < 4; ++p)
    for (std::size_t i = 0; i < half.planes[p].size(); i += 2) {
      half.planes[p][i] = 0x00;  // 1.0 as a little-endian half
      half.planes[p][i + 1] = 0x3C;
    }
  // The alpha plane is added by hand: 5 × 3 samples of two bytes make 30 bytes, more than the 15
  // that require_byte_planes asks for, so it is the depth of 16 bits that gets it refused.
  img::image alpha_only("BGR", 8, 5, 3);  // 8-bit colour, a half alpha
  alpha_only.channels[3] = 'A';
  alpha_only.bits[3] = 16;
  alpha_only.planes[3].resize(5 * 3 * 2);
  const struct {
    const char* what;
    img::image picture;
    // False means every writer below must refuse the picture; true means that a writer without
    // alpha must accept it, since its three colour planes are plain bytes.
    bool alpha_written;  // only by writers that write alpha
  } pictures[] = {
      {"16-bit BGR", img::image("BGR", 16, 5, 3), false},
      {"half BGRA", half, false},
      {"16-bit grey", img::image("L", 16, 5, 3), false},
      {"packed 10-bit", img::image("U", 32, 5, 3), false},
      {"8-bit colour, half alpha", alpha_only, true},
  };
  const struct {
    const char* extension;
    bool writes_alpha;
  } writers[] = {{"bmp", false}, {"dpx", false}, {"exr", true}, {"jpg", false}, {"png", true},
                 {"psd", true},  {"sgi", true},  {"tga", true}, {"tif", true}};
  for (const auto& w : writers)
    for (const auto& k : pictures) {
      const std::string path = (dir / (std::string("frame.") + w.extension)).string();
      const std::string what = std::string(w.extension) + ", " + k.what;
      if (k.alpha_written && !w.writes_alpha) {
        EXPECT_NO_THROW(img::export_image(k.picture, path.c_str())) << what;
        // Pictures of one writer share a path, so a file left here would fail the existence check
        // of any picture listed after this one.
        fs::remove(path);
        continue;
      }
      EXPECT_EQ("io::invalid_format " + path + ": Only 8-bit images can be exported",
                failure<io::invalid_format>([&] { img::export_image(k.picture, path.c_str()); }))
          << what;
      EXPECT_FALSE(fs::exists(path)) << what;
    }
  // Planes that are not written are not looked at.
  img::image depth("BGR", 8, 5, 3);
  // Plane 3 has no channel, so written_planes would count this one as the fourth: 0, 1, 2, 4. The
  // export succeeds only if the PNG writer keeps plane 4 out of its byte test.
  depth.channels[4] = 'Z';
  depth.bits[4] = 16;
  depth.planes[4].resize(5 * 3 * 2);
  const std::string png = (dir / "depth.png").string();
  EXPECT_NO_THROW(img::export_image(depth, png.c_str()));
  EXPECT_TRUE(fs::exists(png));
  fs::remove_all(dir);
}

// A format that hands out a fixed picture, to check the base behaviours.
class fixed_fmt final : public img::format {
 public:
  explicit fixed_fmt(int bits) : bits_(bits) {}
  void read(img::image& out, const char* path, const img::layer&) const override {
    out.create("BGR", bits_, 3, 2);
    out.path = path;
  }
  const char* name() const override { return "fixed"; }
  void write(const img::image& picture, const char*, const img::export_options&) const override {
    last_written = picture;
  }
  // Mutable because write is const in the interface; it keeps a copy of the last picture so that a
  // test can see what write_float passed on.
  mutable img::image last_written;

 private:
  int bits_;
};

// Stand-in colour conversions that mark what they did.
void install_marking_conversion() {
  img::display_conversion c;
  c.apply_transfer = [](img::image& i, const img::transfer&) { i.metadata["applied"] = "1"; };
  c.convert_with_transfer = [](img::image& dst, const img::image& src, const img::transfer&) {
    dst.create("BGR", 8, src.width, src.height);
    dst.copy_attributes(src);
    // Set after the attributes are copied, so that nothing brought over from the source can
    // replace the mark.
    dst.metadata["converted"] = "1";
  };
  c.convert_to_float_with_transfer = [](img::float_image& dst, const img::image& src,
                                        const img::transfer&, bool linear) {
    dst.create(src.width, src.height, false);
    dst.metadata["linear"] = linear ? "1" : "0";
  };
  img::install_display_conversion(std::move(c));
}

const img::transfer& no_transfer() {
  static int dummy;  // the stand-in conversions never look at it
  return *reinterpret_cast<const img::transfer*>(&dummy);
}

// Covers the four paths of the base read_display: 16-bit and 8-bit pictures, each with and without
// a scratch image. The depth of plane 0 decides between converting into another image and applying
// the transfer in place.
TEST(format_base, read_display_converts_in_place_or_through_the_scratch_image) {
  install_marking_conversion();
  const fixed_fmt half(16), bytes(8);
  img::image out, scratch;
  half.read_display(out, "f", {}, no_transfer(), &scratch);
  EXPECT_EQ(16, scratch.bits[0]);  // the file's own picture stays in the scratch image
  EXPECT_EQ(8, out.bits[0]);
  EXPECT_EQ("1", out.metadata["converted"]);

  // A 1 × 1 grey picture cannot be confused with the 3 × 2 one the format reads, so finding it in
  // the scratch image proves that the two were swapped.
  img::image previous("L", 8, 1, 1);
  out = previous;
  bytes.read_display(out, "f", {}, no_transfer(), &scratch);
  EXPECT_EQ("1", out.metadata["applied"]);
  EXPECT_EQ(3, out.width);
  EXPECT_EQ(previous, scratch);  // the output's old content moved to the scratch image

  half.read_display(out, "f", {}, no_transfer(), nullptr);
  EXPECT_EQ(8, out.bits[0]);
  EXPECT_EQ("1", out.metadata["converted"]);
  bytes.read_display(out, "f", {}, no_transfer(), nullptr);
  EXPECT_EQ("1", out.metadata["applied"]);
}

TEST(format_base, float_calls_and_layers_use_the_base_behaviours) {
  install_marking_conversion();
  const fixed_fmt bytes(8);
  img::float_image f;
  img::image scratch;
  bytes.read_float(f, "f", {}, no_transfer(), true, &scratch);
  EXPECT_EQ("1", f.metadata["linear"]);
  // The width of 3 shows that the picture was read into the caller's scratch image; the null call
  // below makes read_float use a local one.
  EXPECT_EQ(3, scratch.width);
  bytes.read_float(f, "f", {}, no_transfer(), false, nullptr);
  EXPECT_EQ("0", f.metadata["linear"]);

  img::float_image alpha;
  // Created with alpha, so the 8-bit picture that write_float makes must arrive at write with a
  // fourth channel.
  alpha.create(2, 2, true);
  bytes.write_float(alpha, "f", {});
  EXPECT_EQ(std::string("BGRA"), std::string(bytes.last_written.channels.data(), 4));

  // Starts with three entries, so an empty result shows that the base clears the list and does not
  // just leave it alone.
  std::vector<img::layer> layers(3);
  bytes.list_layers("f", layers);
  EXPECT_TRUE(layers.empty());
  EXPECT_FALSE(bytes.prefers_float());
  EXPECT_EQ(img::layer{}, (img::layer{0, -1, ""}));
}

}  // namespace
