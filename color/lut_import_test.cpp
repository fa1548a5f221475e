/*
 * Feeds small look-up-table files to load_lookup_table and checks the 1-D or 3-D table that comes
 * out. Fixtures are built as text in a temporary folder, written under a name whose extension
 * selects the reader, and loaded from there. Expected values are computed apart from the readers,
 * by formulas that depend on channel and position, so a swapped axis or a wrong scale shows up.
 * Malformed files are checked for the kind of exception, its message and path, and for leaving the
 * caller's table alone.
 */
#include "color/lut_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "color/color_values.h"
#include "color/lookup_table.h"
#include "formats/test_files.h"
#include "foundation/io_exception.h"

namespace img {
namespace {

using img::testing::temp_dir;

// Seventeen significant digits bring a double back exactly, so the reader works on the very value
// the test computed and the 14-bit results can be compared for equality.
std::string real(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Writes a fixture, keeps it as a fuzz seed of its reader, and returns its path.
std::string fixture(const temp_dir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary) << text;
  // The extension is lower-cased so that "upper.CUBE" lands among the same "lut-cube" seeds as the
  // other cube files.
  const std::string ext = name.substr(name.rfind('.') + 1);
  std::string lower;
  for (char c : ext) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  img::testing::keep_seed(("lut-" + lower).c_str(), name,
                          std::vector<std::uint8_t>(text.begin(), text.end()));
  return path;
}

// Distinct 14-bit outputs per lattice point and channel.
unsigned expected_fixed(int r, int g, int b, int c) {
  // Each axis has its own factor, so exchanged axes give other numbers: a step in red adds 977, a
  // step in blue only 17. The modulus keeps results below 16384, the limit of 14 bits.
  return static_cast<unsigned>((r * 977 + g * 131 + b * 17 + c * 5003) % 16000);
}

// A 17-point lattice as ".cube" lines (red fastest) or ".3dl" lines (blue fastest).
std::string lattice_lines(bool red_fastest) {
  std::string s;
  for (int i = 0; i < 4913; ++i) {
    const int fast = i % 17, mid = (i / 17) % 17, slow = i / 289;
    const int r = red_fastest ? fast : slow, g = mid, b = red_fastest ? slow : fast;
    for (int c = 0; c < 3; ++c)
      s += real(expected_fixed(r, g, b, c) / 4096.0 - 0.125) + (c < 2 ? " " : "\n");
    // Both readers must skip this comment and the blank line without losing their place in the
    // lattice.
    if (i == 100) s += "# a comment between data lines\n\n";
  }
  return s;
}

TEST(LutImport, ExtensionChoosesTheReader) {
  temp_dir dir;
  const std::string cube = "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
  lookup_table t;
  load_lookup_table(fixture(dir, "upper.CUBE", cube), t);
  EXPECT_NE(t.table1d(), nullptr);
  EXPECT_TRUE(t.srgb_output1());
  // The content is a valid cube table each time, so only the name can be the cause of the refusal.
  for (const char* name : {"a.cube.txt", "noext", "a.png"}) {
    const std::string path = dir.file(name);
    std::ofstream(path) << cube;
    try {
      load_lookup_table(path, t);
      ADD_FAILURE() << name;
    } catch (const io::invalid_format& e) {
      EXPECT_STREQ(e.message(), "Unrecognized file type");
      EXPECT_EQ(e.name(), path);
    }
  }
  EXPECT_THROW(load_lookup_table(dir.file("missing.cube"), t), io::open_error);
}

// Both files describe the same lattice in opposite axis orders and must give the same entries.
// Their headers also hold lines the readers have to pass over: "3DMESH" starts with a digit but is
// no whole number, and "Mesh 4 12" starts with a word.
TEST(LutImport, CubeListsRedFastest3dlBlueFastest) {
  temp_dir dir;
  lookup_table cube, three;
  load_lookup_table(fixture(dir, "lattice.cube",
                            "# written by a grading tool\nTITLE \"lattice\"\n\nDOMAIN_MIN 0 0 0\n"
                            "DOMAIN_MAX 1 1 1\nLUT_3D_SIZE 17\n" +
                                lattice_lines(true)),
                    cube);
  std::string mesh;
  // A mesh line of reals puts ".3dl" in real mode, so the same outputs can be written exactly.
  for (int k = 0; k < 17; ++k) mesh += real(k / 16.0) + (k < 16 ? " " : "\n");
  load_lookup_table(
      fixture(dir, "lattice.3dl", "3DMESH\nMesh 4 12\n" + mesh + lattice_lines(false)), three);
  ASSERT_NE(cube.table3d(), nullptr);
  ASSERT_NE(three.table3d(), nullptr);
  EXPECT_TRUE(cube.srgb_output3());
  for (int r = 0; r < 17; ++r)
    for (int g = 0; g < 17; ++g)
      for (int b = 0; b < 17; ++b)
        for (int c = 0; c < 4; ++c) {
          // The fourth value of an entry is not in the file and must come out as 0.
          const unsigned want = c < 3 ? expected_fixed(r, g, b, c) : 0;
          const int e = 4 * (r * 289 + g * 17 + b) + c;
          ASSERT_EQ(cube.table3d()[e], want) << r << " " << g << " " << b << " " << c;
          ASSERT_EQ(three.table3d()[e], want) << r << " " << g << " " << b << " " << c;
        }
  EXPECT_FALSE(three.srgb_output3());
  // The second data line of each file: r = 1 in ".cube" (index 289), b = 1 in ".3dl" (index 1).
  EXPECT_EQ(cube.table3d()[4 * 289], expected_fixed(1, 0, 0, 0));
  EXPECT_EQ(three.table3d()[4 * 1], expected_fixed(0, 0, 1, 0));
}

TEST(LutImport, CubeResamplesLargerLatticesAndInputRanges) {
  temp_dir dir;
  // 33 points: lattice point k is the file's point 2k.
  std::string s = "LUT_3D_SIZE 33\n";
  // Each channel depends on its own axis alone, so an error along one axis shows in one channel.
  auto out = [](int i, int c) { return i * 100 + c * 7; };
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r)
        s += real(out(r, 0) / 4096.0) + " " + real(out(g, 1) / 4096.0) + " " +
             real(out(b, 2) / 4096.0) + "\n";
  lookup_table t;
  load_lookup_table(fixture(dir, "big.cube", s), t);
  for (int r : {0, 5, 16})
    for (int g : {0, 9, 16})
      for (int b : {0, 3, 16}) {
        const std::uint16_t* e = t.table3d() + 4 * (r * 289 + g * 17 + b);
        // The position r / 16 times 32 steps is exactly 2 r, so the fraction is 0 and no rounding
        // from interpolation enters the comparison.
        EXPECT_EQ(e[0], float_to_fixed14(out(2 * r, 0) / 4096.0));
        EXPECT_EQ(e[1], float_to_fixed14(out(2 * g, 1) / 4096.0));
        EXPECT_EQ(e[2], float_to_fixed14(out(2 * b, 2) / 4096.0));
      }

  // 2 points with an input range 0.5..1: the low lattice codes (linear below 0.5) take the
  // first entry along each axis, the highest the last.
  lookup_table ranged;
  load_lookup_table(fixture(dir, "ranged.cms",
                            "LUT_3D_INPUT_RANGE 0.5 1\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n"
                            "0 0 1\n1 0 1\n0 1 1\n1 1 1\n"),
                    ranged);
  EXPECT_FALSE(ranged.srgb_output3());
  const std::uint16_t* low = ranged.table3d();
  EXPECT_EQ(low[0], float_to_fixed14(0));
  // This is the last of the 4913 entries. Its code 1023 is far above linear 1, the top of the
  // range, and so it is clamped to the last point.
  const std::uint16_t* high = ranged.table3d() + 4 * (16 * 289 + 16 * 17 + 16);
  EXPECT_EQ(high[0], float_to_fixed14(1));
  EXPECT_EQ(high[1], float_to_fixed14(1));
}

TEST(LutImport, Cube1dSizesAndRange) {
  temp_dir dir;
  lookup_table t;
  // The word after the third number of the last line must be ignored.
  load_lookup_table(fixture(dir, "two.cube", "LUT_1D_SIZE 2\n0 0.5 1\n1 1.5 3 extra\n"), t);
  const double* v = t.table1d();
  ASSERT_NE(v, nullptr);
  EXPECT_DOUBLE_EQ(v[0], 0);
  EXPECT_DOUBLE_EQ(v[1023], 1);
  // Two entries make a straight line over the codes, so red at code 512 is simply the position 512
  // / 1023.
  EXPECT_DOUBLE_EQ(v[512], 512 / 1023.0);
  EXPECT_DOUBLE_EQ(v[1024 + 1023], 1.5);
  EXPECT_DOUBLE_EQ(v[2048 + 1023], 3);

  // Input range 0..1: code 685 (linear 1) and above take the last value, 0..95 the first.
  load_lookup_table(fixture(dir, "range.cube",
                            "LUT_1D_SIZE 3\nLUT_1D_INPUT_RANGE 0 1\n"
                            "0.25 0.25 0.25\n0.5 0.5 0.5\n4 4 4\n"),
                    t);
  v = t.table1d();
  for (int i : {0, 50, 95}) EXPECT_DOUBLE_EQ(v[i], 0.25) << i;
  for (int i : {685, 900, 1023}) EXPECT_DOUBLE_EQ(v[i], 4) << i;

  // Same content as ".cms": only the flag differs.
  lookup_table cms;
  load_lookup_table(fixture(dir, "range.cms",
                            "LUT_1D_SIZE 3\nLUT_1D_INPUT_RANGE 0 1\n"
                            "0.25 0.25 0.25\n0.5 0.5 0.5\n4 4 4\n"),
                    cms);
  EXPECT_FALSE(cms.srgb_output1());
  // With the flag set by hand, the comparison of whole tables shows that the values agree.
  cms.sRGB_output1 = true;
  EXPECT_EQ(cms, t);
}

TEST(LutImport, LutText) {
  temp_dir dir;
  // Values are written one channel after another, as this format wants them, with a line break
  // after every seventh so that lines and channels do not coincide.
  auto lut = [&](int n, const std::function<int(int, int)>& value) {
    std::string s = "some tool's header\nLUT: 3 " + std::to_string(n) + "\n";
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < n; ++i) s += std::to_string(value(c, i)) + (i % 7 == 6 ? "\n" : " ");
      s += "\n\n";  // values run over lines; blank lines are white space
    }
    return s;
  };
  lookup_table t;
  // The size is already 1024, so the values are only divided, not resampled. The highest is 2 * 10
  // + 1023 = 1043, in blue, and it sets the divisor for red and green as well.
  load_lookup_table(fixture(dir, "copy.lut", lut(1024, [](int c, int i) { return c * 10 + i; })),
                    t);
  EXPECT_TRUE(t.srgb_output1());
  EXPECT_DOUBLE_EQ(t.table1d()[5], 5 / 4095.0);  // peak 1043 -> 4095
  EXPECT_DOUBLE_EQ(t.table1d()[2048 + 1023], 1043 / 4095.0);

  // 256 values spread over the codes: output i at position 255 i / 1023.
  load_lookup_table(fixture(dir, "spread.lut", lut(256, [](int, int i) { return i; })), t);
  for (int i : {0, 1, 500, 1023}) EXPECT_NEAR(t.table1d()[i], 255.0 * i / 1023 / 255, 1e-12);

  struct {
    int peak;
    double divisor;
  } peaks[] = {{255, 255}, {256, 1023}, {1023, 1023}, {1024, 4095}, {4096, 65535}};
  // The peaks stand on both sides of the limits: 255 still divides by 255, while 256 already
  // divides by 1023. The -3 in front shows that negative values are accepted and scaled but do not
  // choose the divisor.
  for (const auto& p : peaks) {
    load_lookup_table(fixture(dir, "peak.lut", lut(2, [&](int, int i) { return i ? p.peak : -3; })),
                      t);
    EXPECT_DOUBLE_EQ(t.table1d()[1023], p.peak / p.divisor) << p.peak;
    EXPECT_DOUBLE_EQ(t.table1d()[0], -3 / p.divisor) << p.peak;
  }
  // Values beyond 3 N are ignored.
  load_lookup_table(fixture(dir, "more.lut", "LUT: 3 2\n0 255 0 255 0 255 7 hello\n"), t);
  EXPECT_DOUBLE_EQ(t.table1d()[1023], 1);
}

// Every malformed file is refused with its path and leaves the caller's table as it was.
TEST(LutImport, MalformedFilesLeaveTheTableUnchanged) {
  // One line short of the 4913 that a 17-point lattice needs.
  std::string lattice_short = "LUT_3D_SIZE 17\n";
  for (int i = 0; i < 4912; ++i) lattice_short += "0 0 0\n";
  std::string mesh17;
  for (int k = 0; k < 17; ++k) mesh17 += std::to_string(k * 64) + " ";
  // 200 points are more than the 129 allowed per axis, so the mesh line itself is refused.
  std::string mesh200;
  for (int k = 0; k < 200; ++k) mesh200 += std::to_string(k) + " ";
  // Messages with a line number come from checks made while a line is being read. Those without
  // one come from checks made after the header, when no single line is to blame, or from the end
  // of the file.
  struct {
    const char* name;
    std::string text;
    bool eof;  // io::eof_error, else io::invalid_format
    const char* message;
  } cases[] = {
      {"few.lut", "LUT: 3 4\n1 2 3 4 5 6 7 8 9 10 11\n", true, "Unexpected end of file"},
      {"real.lut", "LUT: 3 2\n0 0.5 1 1 1 1\n", false, "Invalid table value (line 2)"},
      {"hash.lut", "LUT: 3 2\n0 1\n# note\n0 1 0 1\n", false, "Invalid table value (line 3)"},
      {"chan.lut", "LUT: 1 1024\n", false,
       "Unsupported channel count or invalid table size (line 1)"},
      {"one.lut", "LUT: 3 1\n0 0 0\n", false,
       "Unsupported channel count or invalid table size (line 1)"},
      {"huge.lut", "LUT: 3 100000000\n0\n", false,
       "Unsupported channel count or invalid table size (line 1)"},
      {"noheader.lut", "1 2 3\n", true, "Unexpected end of file"},
      {"few.cube", lattice_short, true, "Unexpected end of file"},
      {"huge.cube", "LUT_3D_SIZE 10000\n0 0 0\n", false, "Invalid 3D table size"},
      {"text.cube", "LUT_3D_SIZE two\n0 0 0\n", false, "Invalid 3D table size (line 1)"},
      {"one.cube", "LUT_1D_SIZE 1\n0 0 0\n", false, "Invalid 1D table size"},
      {"neg.cube", "LUT_3D_SIZE -2\n0 0 0\n", false, "Invalid 3D table size"},
      {"both.cube", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n0 0 0\n", false,
       "3D+1D tables are not supported"},
      {"none.cube", "TITLE \"x\"\n0 0 0\n", false, "Missing table size"},
      {"data.cube", "LUT_1D_SIZE 3\n0 0 0\n0.5 x 0.5\n1 1 1\n", false,
       "Invalid data line (line 3)"},
      {"nan.cube", "LUT_1D_SIZE 2\n0 0 0\nnan 1 1\n", false, "Invalid data line (line 3)"},
      {"range.cube", "LUT_1D_INPUT_RANGE 0 high\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", false,
       "Invalid input range (line 1)"},
      {"few.3dl", mesh17 + "\n0 0 0\n", true, "Unexpected end of file"},
      {"text.3dl", mesh17 + "\n0 0 0\n4095 zero 0\n", false, "Invalid data line (line 3)"},
      {"huge.3dl", mesh200 + "\n0 0 0\n", false, "Invalid 3D table size (line 1)"},
  };
  temp_dir dir;
  // Only the first element is 1; the language sets the rest to 0.
  const double ones[table1d_size] = {1};
  const lookup_table before = lookup_table::from_table1d(ones, true);
  for (const auto& c : cases) {
    const std::string path = fixture(dir, c.name, c.text);
    // Each case starts from a fresh copy, so a change made by one file cannot hide in the next.
    lookup_table t = before;
    try {
      load_lookup_table(path, t);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const io::exception& e) {
      // The two checks together demand exactly one of the two exception types: a short file must
      // give eof_error and not invalid_format, any other fault the reverse.
      EXPECT_EQ(c.eof, dynamic_cast<const io::eof_error*>(&e) != nullptr) << c.name;
      EXPECT_EQ(c.eof, dynamic_cast<const io::invalid_format*>(&e) == nullptr) << c.name;
      EXPECT_STREQ(e.message(), c.message) << c.name;
      EXPECT_EQ(e.name(), path) << c.name;
    }
    // Some of these files fail only after many values have been read, so this would catch a reader
    // that stored its results too early.
    EXPECT_EQ(t, before) << c.name;
  }
}

TEST(LutImport, ThreeDlIntegerAndRealModes) {
  temp_dir dir;
  std::string mesh;
  for (int k = 0; k < 17; ++k) mesh += std::to_string(k * 64) + " ";
  std::string s = mesh + "\n";
  std::string reals = "0.0 0.0625 0.125 0.1875 0.25\n";  // a 5-point mesh of reals
  for (int i = 0; i < 4913; ++i) {
    const int r = i / 289, g = (i / 17) % 17, b = i % 17;
    // The channels end at 4095, 1023 and 4096, which shows that the divisor does not follow the
    // peak as it does in ".lut" files; the last comes out slightly above 1.
    s += std::to_string(r * 4095 / 16) + " " + std::to_string(g * 1023 / 16) + " " +
         std::to_string(b * 256) + "\n";
  }
  // All 125 points of the 5-point lattice are equal, so any interpolated entry must return the
  // same triple.
  for (int i = 0; i < 125; ++i) reals += "0.5 0.25 1.5\n";
  lookup_table t;
  load_lookup_table(fixture(dir, "int.3dl", s), t);
  EXPECT_TRUE(t.srgb_output3());
  const std::uint16_t* top = t.table3d() + 4 * (16 * 289 + 16 * 17 + 16);
  EXPECT_EQ(top[0], float_to_fixed14(1.0));
  EXPECT_EQ(top[1], float_to_fixed14(1023 / 4095.0));  // the divisor is always 4095
  EXPECT_EQ(top[2], float_to_fixed14(4096 / 4095.0));
  EXPECT_EQ(t.table3d()[0], float_to_fixed14(0));
  load_lookup_table(fixture(dir, "real.3dl", reals), t);
  EXPECT_FALSE(t.srgb_output3());
  // Entry 300 is 289 + 11, the point (1, 0, 11), which lies between the file's points on red and
  // blue; offset 2 is its blue value.
  EXPECT_EQ(t.table3d()[4 * 300 + 2], float_to_fixed14(1.5));
}

}  // namespace
}  // namespace img
