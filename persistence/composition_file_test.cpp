// Composition files: a round trip of every member in both forms, every older version's
// gates and rules, the range rules, the look-up-table merge, the in-memory layers, crafted
// counts, failed saves and the opening sequence.
#include "persistence/composition_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "audio/output_ring.h"
#include "audio/wave_context.h"
#include "formats/test_files.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/record_fixture.h"
#include "persistence/recent_items.h"
#include "persistence/record_test_support.h"
#include "platform/audio.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using io::testing::record_fixture;
using namespace vkr::testing;

// Stands in for the layers' loaders: the calls are noted, nothing is opened.
struct fake_sources : layer_sources {
  // Mutable because the loaders' interface is const: reopen has to note its call through a const
  // reference.
  mutable std::vector<std::string> calls;
  void reopen(track_info& l) const override {
    calls.push_back("reopen " + l.path);
    l.previous_kind = l.kind;
  }
  void restore_shared_memory(track_info& l, const bytes&) const override {
    l.previous_kind = l.kind;
  }
};

// The packed record of a state's composition: equal bytes, equal compositions.
bytes record_of(const vkr::state& s) {
  // The bytes start at the class version, as no archive header is written here. Whoever wants to
  // read them back puts a header in front, as the round-trip test does. The cast is there because
  // a view takes a mutable state, the same view serving for reading.
  io::memory_writer out;
  io::archive_writer w(out);
  vkr::composition_view(const_cast<vkr::state&>(s)).write(w);
  return out.bytes();
}

// Unlike record_of this gives a whole document, with header, named record and footer, so the
// result can go straight into read_text.
std::string text_of(const vkr::state& s) {
  std::ostringstream out;
  io::xml_archive_writer w(out);
  w.write_header();
  vkr::composition_view(const_cast<vkr::state&>(s)).write(w, composition_root_name);
  w.write_footer();
  return out.str();
}

// The data must begin with an archive header, which fixtures write with header(4). The default
// sources are a temporary that ends with the call, so a test that wants to look at the noted calls
// passes its own object.
void read_packed(const bytes& data, vkr::state& s, const layer_sources& sources = fake_sources{}) {
  io::memory_reader in(data.data(), data.data() + data.size());
  io::archive_reader r(in);
  r.read_header();
  vkr::composition_view(s).read(r, sources);
}

// The footer is read too, which is why the fixtures append the closing stream tag to their text.
void read_text(const std::string& text, vkr::state& s,
               const layer_sources& sources = fake_sources{}) {
  std::istringstream in(text);
  io::xml_archive_reader r(in, "fixture");
  r.read_header();
  vkr::composition_view(s).read(r, sources);
  r.read_footer();
}

// A seed of each fuzz pass over composition records: an archive header, then the record.
void keep_seed(const std::string& name, const bytes& packed, const std::string& text) {
  img::testing::keep_seed("composition", name + ".bin", packed);
  img::testing::keep_seed("composition-xml", name + ".xml", bytes(text.begin(), text.end()));
}

// All 3072 entries hold the same value, so a table is identified by one number: the merge test
// sees from table_of(0.25) or table_of(0.75) whose table survived. The temporary vector lives
// until the end of the return expression, long enough for the call.
img::lookup_table table_of(double v) {
  return img::lookup_table::from_table1d(std::vector<double>(3072, v).data(), true);
}

// The path names nothing on disk, which is fine with fake_sources. The crop covers the full 64 by
// 32 picture, and there is one frame state for each of the 20 source frames; keep these pairs in
// step when changing a number.
track_info file_layer(const std::string& name, std::int32_t kind) {
  track_info l;
  l.kind = kind;
  l.name = name;
  l.path = "/shots/" + name + "/";
  l.pattern = name + ".????.exr";
  l.source_frame_count = 20;
  l.frame_states.resize(20);
  l.width = 64;
  l.height = 32;
  l.crop_width = 64;
  l.crop_height = 32;
  l.rate = 2500;
  l.position_x = 3;
  l.opacity = 70;
  return l;
}

// A composition of three layers whose every member differs from the default. Members
// without a setter of their own are set through the text record.
void make_composition(vkr::state& s) {
  // add_layer puts the new layer at index 0, so the stack ends up in the reverse order of these
  // calls: bg is 0, title is 1 and plate is 2.
  track_info graded = file_layer("plate", track_info::st_sequence);
  graded.transfer.set_lookup_table("warm", table_of(0.25));
  s.add_layer(graded, false);
  track_info title = file_layer("title", track_info::st_text);
  title.layer_text = u"Shot {frame}";
  s.add_layer(title, false);
  s.add_layer(file_layer("bg", track_info::st_image), false);
  // The layer's transfer carries the table, and the state's map has to hold it under the same name
  // too. Only a table that some layer uses is taken from a file, so without the plate's use of
  // "warm" the loaded map would be empty and the records would differ.
  s.lookup_table_map()["warm"] = table_of(0.25);

  s.set_view_type(3);
  s.set_back_color({255, 9, 8, 7});
  s.set_safe_area_type(2);
  s.set_mask_type(3);
  s.set_mask_size(1280, 720);
  s.toggle_grid();
  s.set_counter_type(4);
  s.set_loop_mode(1);
  s.set_fps(2400);
  s.set_can_drop_frames(true);
  // The length goes first because the work area and the current frame belong inside it: a new
  // state has 250 frames, and the work area's end of 300 would lie outside them.
  s.set_length(400, false);
  s.set_work_area_in(10);
  s.set_work_area_out(300);
  s.set_current_frame(12.5);
  s.play_backward();
  s.set_pan({3.5, -4.25});
  // Clearing first makes the two toggles give exactly the selection {0, 2}, whatever adding the
  // layers had selected.
  s.layer_select_none();
  s.toggle_layer_selected(0);
  s.toggle_layer_selected(2);
  s.toggle_layer_stack();
  s.toggle_layer_stack();
  s.set_pp_visible(true);
  s.set_pp_position({0.3, 0.4});
  s.set_pp_tab(5);
  s.set_frame_base(1);
  s.toggle_infobar();
  s.set_pixel_aspect(0.9);
  s.set_cache_resolution(1);
  s.set_brush_color({128, 1, 2, 3});
  s.set_timeline_visible(false);
  s.toggle_pv_tooltip();
  s.set_mask_transforms_enabled(true);
  s.set_stereo_eye(1);
  s.set_stereo_view(2);
  s.user_variables()["shot"] = "010";
  s.user_variables()["take"] = "3 & <4>";
  s.set_metadata_pos({0.2, 0.3});
  s.set_metadata_width(300);
  s.set_metadata_view(true);
  s.set_counter2_type(5);
  full_screen fs;
  // With full-screen services attached, the same setters reach a second set of values that is
  // stored beside the window's. Each is given something else than before, such as position {0.6,
  // 0.7} against {0.3, 0.4}, so that a mix-up of the two sets shows in the record.
  s.set_services(&fs);
  s.set_timeline_visible(true);
  s.toggle_infobar();
  s.set_pp_visible(true);
  s.set_pp_position({0.6, 0.7});
  s.toggle_pv_tooltip();
  s.set_metadata_pos({0.4, 0.6});
  s.set_metadata_height(800);
  // The services object is local to this function, so it has to be detached before the state
  // outlives it. From here on the getters answer for the window again.
  s.set_services(nullptr);

  std::string text = text_of(s);
  for (const auto& [name, value] : {std::pair{"zoom", "250"},
                                    {"brush_size", "17"},
                                    {"brush_softness", "30"},
                                    {"brush_spacing", "25"},
                                    {"track_rows_restore", "6"}}) {
    // The name is matched together with its quotes, so zoom cannot hit a longer name, and the
    // value ends at the next tag. A name that matches nothing leaves the text as it was without
    // any error, which is why the round-trip test asserts the zoom and brush size first.
    const std::regex field("<f name=\"" + std::string(name) + "\">[^<]*</f>");
    text =
        std::regex_replace(text, field, "<f name=\"" + std::string(name) + "\">" + value + "</f>");
  }
  // The edited text is read into the state it came from, so the read has to replace the three
  // layers, not add three more.
  read_text(text, s);
}

struct composition_files : ::testing::Test {
  // The process id keeps test programs running at the same time out of each other's folders.
  // Within one process the tests run one after the other and each removes the folder at its end.
  fs::path root = fs::temp_directory_path() / ("vkr_composition_" + std::to_string(::getpid()));
  // Layers with sound open the sound output: a fake one.
  void SetUp() override {
    fs::create_directories(root);
    set_audio_device_opener([](const vkr::platform::audio_ring_format& f) {
      return std::make_unique<vkr::platform::fake_audio_device>(f);
    });
  }
  // The output is closed while the fake opener is still in place, then the opener is reset, so the
  // next test begins with neither a device nor an opener of this one.
  void TearDown() override {
    audio_output_close();
    set_audio_device_opener({});
    fs::remove_all(root);
  }
  std::string path(const char* name) const { return (root / name).string(); }
  // Opened as binary so that the packed form is compared byte for byte. A file that cannot be
  // opened gives an empty string.
  std::string bytes_of(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(composition_files, a_saved_composition_loads_back_equal_in_both_forms) {
  vkr::state saved;
  make_composition(saved);
  io::testing::packed_bytes header;
  // record_of leaves out the archive header, so the seed gets one by hand. The 4 is the same
  // stream version that the text form carries in its stream tag.
  header.u8('L').u8('S').u8('B').u8(0x1A).i32(4);
  header.raw(record_of(saved));
  keep_seed("three_layers", header.bytes, text_of(saved));
  // These two fail if the edits of the text in make_composition did not take. Without them the
  // comparisons below could pass with the default on both sides.
  ASSERT_EQ(saved.zoom_percent(), 250);
  ASSERT_EQ(saved.brush_size(), 17);
  // The name's ending picks the form: .xml is saved and loaded as text, the other name as the
  // packed record.
  for (const char* name : {"a.vkrcomp", "a.vkrcomp.xml"}) {
    SCOPED_TRACE(name);
    save_composition_file(path(name), saved);
    vkr::state loaded;
    fake_sources sources;
    load_composition_file(path(name), loaded, sources);
    EXPECT_EQ(record_of(loaded), record_of(saved));
    EXPECT_EQ(text_of(loaded), text_of(saved));
    // Each source opened again, in the stack's order.
    EXPECT_EQ(sources.calls, (std::vector<std::string>{"reopen /shots/bg/", "reopen /shots/title/",
                                                       "reopen /shots/plate/"}));
    // Equal records say nothing about a member that the writer leaves out, so a few values are
    // also asked for directly.
    EXPECT_EQ(loaded.layer_count(), 3u);
    EXPECT_EQ(loaded.layer_at(2).transfer.lookup_table_name(), "warm");
    EXPECT_EQ(loaded.selection(), (std::set<std::int32_t>{0, 2}));
    EXPECT_TRUE(loaded.is_playing_backward());
    EXPECT_EQ(loaded.current_frame(), 12.5);
    EXPECT_EQ(loaded.user_variables().at("take"), "3 & <4>");
    EXPECT_EQ(loaded.layer_rows_remembered(), 6);
  }
  // The position of the record's tag must equal the length of the declaration and the stream tag,
  // so nothing else fits in between. A tag that is missing gives npos and fails as well.
  EXPECT_EQ(bytes_of(path("a.vkrcomp.xml")).find("<r v=\"15\" name=\"velkaro.composition\">"),
            std::string("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n"
                        "<stream version=\"4\">\n\n")
                .size());
}

// After the header: the class version, then the members in order; the layers' own class
// versions come before the first layer.
TEST(composition_record, the_packed_record_has_the_documented_bytes) {
  vkr::state s;
  io::testing::packed_bytes expected;
  // The order is that of composition_fixture for the newest version: 15 is the class version, 9
  // the view type of a new state, 0 the background index. The mask size, 720 by 576, is two bare
  // numbers without a version of its own.
  expected.i32(15).i32(9).i32(0).u8(0).i32(1).i32(1).i32(720).i32(576).u8(0).i32(1);
  // Among these are the rate 2500, the length 250, the work area from 0 to 250, the current frame
  // 0 and the zoom 100.
  expected.u8(0).u8(1).i32(2).i32(2500).u8(0).i32(250).i32(0).i32(250).f64(0).i32(100);
  expected.f64(0).f64(0).seq(0).seq(0).i32(0).u8(0).f64(1).f64(1).i32(0).i32(0).u8(1);
  expected.u8(0).f64(1.0666667).i32(0).i32(2).i32(0).i32(5);
  // The colours' class version, 0, stands once, before the first colour. The brush colour's four
  // bytes follow it, and the background colour 255, 54, 58, 69 comes next without a version.
  expected.i32(0).u8(255).u8(255).u8(255).u8(255).u8(255).u8(54).u8(58).u8(69);
  expected.u8(1).u8(1).u8(0).u8(1).u8(0).f64(1).f64(1).u8(0).u8(0).seq(0).i32(0).i32(0);
  // The metadata values come twice, first the window's and then the full screen's, each as a flag,
  // a position, a width and a height. The last number is the second counter's type.
  expected.i32(0).seq(0).u8(0).f64(0.1).f64(0.9).i32(512).i32(512);
  expected.u8(0).f64(0.1).f64(0.9).i32(512).i32(512).i32(0);
  EXPECT_EQ(record_of(s), expected.bytes);
}

// The values a fixture stores, each unlike the default.
struct stored {
  std::int32_t view_type = 3;
  // Index 7 is kept where 8 reads as 0. It selects the background colour that the record itself
  // stores from version 5 on, so expect_version can check that colour through back_color.
  std::int32_t back = 7;
  std::int32_t safe_area = 2;
  std::int32_t mask_type = 3;
  std::int32_t mask_w = 1280;
  std::int32_t counter = 4;
  std::int32_t loop = 1;
  std::int32_t fps = 2400;
  std::int32_t length = 400;
  std::int32_t work_in = 10, work_out = 300;
  double current = 12.5;
  std::int32_t zoom = 250;
  double pan_x = 3.5;
  std::vector<std::int64_t> selection = {0, 2};
  std::int32_t single_index = 2;  // before version 4
  std::int32_t rows = 2;
  std::int32_t pp_tab = 5;
  std::int32_t cache_resolution = 1;
  std::int32_t brush_size = 17;
  std::int32_t stereo_eye = 1;
  std::int32_t counter2 = 5;
};

// The packed and text forms of three layers, as the layers' part of a record.
struct stored_layers {
  bytes packed;
  std::string text;
};

// The real layer writers produce both forms, so the layers are in today's layout even inside a
// composition record of an old version. One archive writer takes all three, and so the class
// versions appear only where a class first occurs.
stored_layers three_layers() {
  std::vector<track_info> layers = {file_layer("a", track_info::st_image),
                                    file_layer("b", track_info::st_image),
                                    file_layer("c", track_info::st_image)};
  stored_layers out;
  io::memory_writer m;
  io::archive_writer w(m);
  w.write_sequence_size(3);
  for (const auto& l : layers) write_track_info(w, l);
  out.packed = m.bytes();
  std::ostringstream t;
  io::xml_archive_writer x(t);
  x.begin_sequence(3, io::xml_name("layers"));
  for (std::size_t i = 0; i < layers.size(); ++i)
    write_track_info_xml(x, layers[i], "[" + std::to_string(i) + "]");
  x.end_sequence();
  out.text = t.str();
  return out;
}

// A composition record of class version v as that version stored it, without layers
// unless given.
record_fixture composition_fixture(std::int32_t v, const stored& s = {},
                                   const stored_layers* layers = nullptr) {
  // Each call on the fixture adds the same member to the packed bytes and to the text, which keeps
  // the two forms in step. The order of the calls is the format: moving one moves every byte after
  // it.
  record_fixture f;
  f.header(4).begin(v);
  f.i32(s.view_type).i32(s.back).boolean(true).i32(s.safe_area).i32(s.mask_type);
  f.begin_plain().i32(s.mask_w).i32(720).end();
  f.boolean(true).i32(s.counter).boolean(true).boolean(false).i32(s.loop).i32(s.fps);
  f.boolean(true).i32(s.length).i32(s.work_in).i32(s.work_out).f64(s.current).i32(s.zoom);
  double_point(f, s.pan_x, -4.25);
  // The layers come ready made in both forms, so they are appended to the two outputs directly and
  // not through the fixture's calls.
  if (layers) {
    f.packed.raw(layers->packed);
    f.text += layers->text;
  } else {
    f.begin_seq(0).end_seq();
  }
  // Version 4 replaced the single selected index by a list. Only one of the two is in a record, so
  // single_index has no effect from 4 on and selection none before it.
  if (v >= 4) {
    f.begin_seq(s.selection.size());
    for (const auto i : s.selection) f.i32(i);
    f.end_seq();
  } else {
    f.i32(s.single_index);
  }
  f.i32(s.rows).boolean(true);
  double_point(f, 0.3, 0.4);
  f.i32(s.pp_tab).i32(1).boolean(false);
  if (v >= 1) f.boolean(true).f64(0.9);
  // Versions 1 to 7 store one more flag here that later ones do not have. The reader has to
  // consume it, or every member after it would be read one byte too early in the packed form.
  if (v >= 1 && v <= 7) f.boolean(true);
  if (v >= 2) f.i32(s.cache_resolution);
  // A packed class version is written once, before the first object of its class. When layers are
  // stored, colours have already occurred in them, so the brush colour must then come without a
  // version.
  const bool colors_first = layers == nullptr;
  if (v >= 3) {
    f.i32(s.brush_size).i32(30).i32(25);
    color(f, colors_first, 128, 1, 2, 3);
  }
  // This is not the first colour in any record: each version from 5 on has the brush colour ahead
  // of it, so the flag comes out false. The stored alpha is 100 on purpose, as the background
  // reads back as opaque, {255, 9, 8, 7}.
  if (v >= 5) color(f, colors_first && v < 3, 100, 9, 8, 7);
  if (v >= 6) {
    // From version 6 the full screen has flags and a position of its own. A version 5 record lacks
    // this block, and the full screen then shows the window's position {0.3, 0.4}.
    f.boolean(false).boolean(false).boolean(true).boolean(false).boolean(true);
    double_point(f, 0.6, 0.7);
    f.boolean(true);
  }
  if (v >= 7) f.boolean(true);
  // Two flags that exist in version 7 alone. Together with the one kept up to 7, a version 7
  // record has three that version 8 no longer has.
  if (v == 7) f.boolean(true).boolean(true);
  if (v >= 9) {
    // A table that no layer uses: read, and not taken.
    begin_map(f, 1);
    f.begin_plain().str("unused");
    // The table's class version is written only without layers, for the same reason as with the
    // colours: stored layers have brought it already.
    f.begin(2, layers == nullptr).u16s({}).boolean(false).doubles({0.5}).boolean(true).end();
    f.end();
    end_map(f);
  }
  if (v >= 10) f.i32(6);
  if (v >= 11) f.i32(s.stereo_eye).i32(2);
  if (v >= 12) {
    begin_map(f, 1);
    f.begin_plain().str("shot").str("010").end();
    end_map(f);
  }
  if (v >= 13) {
    f.boolean(true);
    double_point(f, 0.2, 0.3);
    f.i32(300).i32(400);
  }
  if (v >= 14) {
    f.boolean(true);
    double_point(f, 0.4, 0.6);
    f.i32(700).i32(800);
  }
  if (v >= 15) f.i32(s.counter2);
  f.end();
  f.text += "</stream>\n";
  return f;
}

// Window values are checked first, then full-screen services are attached and the same getters
// asked again. The services are detached at the end because they are local, and because the caller
// still takes the state's record afterwards.
void expect_version(vkr::state& s, std::int32_t v, const std::string& form) {
  SCOPED_TRACE(form + " version " + std::to_string(v));
  using dpoint = math::point2<double>;
  // A new state supplies the expected value wherever the version does not store the member.
  const vkr::state d;
  EXPECT_EQ(s.view_type(), 3);
  EXPECT_EQ(s.back_color_index(), 7);
  EXPECT_TRUE(s.mask_shown());
  EXPECT_EQ(s.safe_area_type(), 2);
  EXPECT_EQ(s.mask_type(), 3);
  EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{1280, 720}));
  EXPECT_TRUE(s.grid_visible());
  EXPECT_EQ(s.counter_type(), 4);
  EXPECT_TRUE(s.is_playing_backward());
  EXPECT_EQ(s.loop_mode(), 1);
  EXPECT_EQ(s.fps(), 2400);
  EXPECT_TRUE(s.can_drop_frames());
  EXPECT_EQ(s.length(), 400);
  EXPECT_EQ(s.work_area_in(), 10);
  EXPECT_EQ(s.work_area_out(), 300);
  EXPECT_EQ(s.current_frame(), 12.5);
  EXPECT_EQ(s.zoom_percent(), 250);
  EXPECT_EQ(s.pan(), (dpoint{3.5, -4.25}));
  EXPECT_EQ(s.layer_rows_shown(), 0);  // no layers to show
  EXPECT_TRUE(s.pp_visible());
  EXPECT_EQ(s.pp_position(), (dpoint{0.3, 0.4}));
  EXPECT_EQ(s.pp_tab(), 5);
  EXPECT_EQ(s.frame_base(), 1);
  EXPECT_FALSE(s.infobar_visible());
  EXPECT_EQ(s.aspect_correction(), v >= 1);
  EXPECT_EQ(s.aspect(), v >= 1 ? 0.9 : d.aspect());
  EXPECT_EQ(s.cache_resolution(), v >= 2 ? 1 : 0);
  EXPECT_EQ(s.brush_size(), v >= 3 ? 17 : 2);
  EXPECT_EQ(s.brush_spacing(), v >= 3 ? 25 : 5);
  EXPECT_EQ(s.brush_color(), (v >= 3 ? lib::color{128, 1, 2, 3} : d.brush_color()));
  s.set_back_color_index(7);
  // Before version 5 no colour is stored, and index 7 then gives the default 54, 58, 69.
  EXPECT_EQ(s.back_color(), (v >= 5 ? lib::color{255, 9, 8, 7} : lib::color{255, 54, 58, 69}));
  EXPECT_EQ(s.timeline_visible(), v < 6);
  EXPECT_EQ(s.pv_tooltip_enabled(), v < 6);
  EXPECT_EQ(s.mask_transforms_enabled(), v >= 7);
  EXPECT_TRUE(s.lookup_table_map().empty());
  EXPECT_EQ(s.layer_rows_remembered(), v >= 10 ? 6 : 0);
  EXPECT_EQ(s.stereo_eye(), v >= 11 ? 1 : 0);
  EXPECT_EQ(s.stereo_view(), v >= 11 ? 2 : 0);
  EXPECT_EQ(s.user_variables().size(), v >= 12 ? 1u : 0u);
  EXPECT_EQ(s.metadata_visible(), v >= 13);
  EXPECT_EQ(s.metadata_pos(), (v >= 13 ? dpoint{0.2, 0.3} : d.metadata_pos()));
  EXPECT_EQ(s.metadata_width(), v >= 13 ? 300 : 512);
  EXPECT_EQ(s.counter2_type(), v >= 15 ? 5 : 0);
  full_screen services;
  s.set_services(&services);
  EXPECT_EQ(s.timeline_visible(), v >= 6);
  EXPECT_EQ(s.infobar_visible(), false);  // before 6 the window's value
  EXPECT_EQ(s.pp_visible(), v >= 6);
  EXPECT_EQ(s.pp_position(), (v >= 6 ? dpoint{0.6, 0.7} : dpoint{0.3, 0.4}));
  // Version 13 stores one set of metadata values. The full screen takes its position and its
  // height of 400 from the window's, but not its visibility; from 14 on it has its own, with a
  // height of 800.
  EXPECT_EQ(s.metadata_visible(), v >= 14);
  EXPECT_EQ(s.metadata_pos(), (v >= 14   ? dpoint{0.4, 0.6}
                               : v >= 13 ? dpoint{0.2, 0.3}
                                         : d.metadata_pos()));
  EXPECT_EQ(s.metadata_height(), v >= 14 ? 800 : v >= 13 ? 400 : 512);
  s.set_services(nullptr);
}

TEST(composition_record, every_version_reads_its_members_with_the_older_rules) {
  for (std::int32_t v = 0; v <= composition_class_version; ++v) {
    const record_fixture f = composition_fixture(v);
    keep_seed("v" + std::to_string(v), f.packed.bytes, f.text);
    vkr::state packed, text;
    read_packed(f.packed.bytes, packed);
    read_text(f.text, text);
    expect_version(packed, v, "packed");
    expect_version(text, v, "text");
    EXPECT_EQ(record_of(packed), record_of(text)) << v;
  }
  // Before 15 a counter showing frames meant the timecode.
  stored frames;
  // Zero is the value whose meaning changed: it reads as 1 from version 14 and stays 0 from 15.
  // The 4 used by the other fixtures is left alone in every version.
  frames.counter = 0;
  vkr::state s14, s15;
  read_packed(composition_fixture(14, frames).packed.bytes, s14);
  read_packed(composition_fixture(15, frames).packed.bytes, s15);
  EXPECT_EQ(s14.counter_type(), 1);
  EXPECT_EQ(s15.counter_type(), 0);
}

TEST(composition_record, the_selection_keeps_indices_of_layers_read) {
  const stored_layers layers = three_layers();
  // With three layers the indices 0 to 2 exist. From {-1, 1, 3, 2000000} only 1 remains: the
  // others are dropped one by one and do not make the read fail.
  struct {
    std::int32_t version;
    std::int32_t single_index;
    std::vector<std::int64_t> selection;
    std::set<std::int32_t> expected;
  } cases[] = {
      {3, 2, {}, {2}},         // one index before version 4
      {3, 7, {}, {}},          // outside the layers: nothing
      {3, -1, {}, {}},         //
      {4, 0, {0, 2}, {0, 2}},  //
      {15, 0, {-1, 1, 3, 2000000}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    stored st;
    st.single_index = c.single_index;
    st.selection = c.selection;
    // More rows than there are layers, so that the count has to come down to 3.
    st.rows = 99;
    const record_fixture f = composition_fixture(c.version, st, &layers);
    vkr::state packed, text;
    read_packed(f.packed.bytes, packed);
    read_text(f.text, text);
    EXPECT_EQ(packed.layer_count(), 3u);
    EXPECT_EQ(packed.selection(), c.expected);
    EXPECT_EQ(text.selection(), c.expected);
    EXPECT_EQ(packed.layer_rows_shown(), 3);  // at most the layers there are
    EXPECT_EQ(record_of(packed), record_of(text));
  }
}

TEST(composition_record, stored_values_go_through_the_setters_and_range_rules) {
  // Each case changes one or a few stored values and names the result. The check runs on the
  // packed and on the text form, so a rule that only one reader applies is found.
  struct {
    const char* what;
    std::function<void(stored&)> change;
    std::function<void(vkr::state&)> check;
  } cases[] = {
      {"loop 5 reads loop", [](stored& s) { s.loop = 5; },
       [](vkr::state& s) { EXPECT_EQ(s.loop_mode(), 2); }},
      {"view 13 reads 9", [](stored& s) { s.view_type = 13; },
       [](vkr::state& s) { EXPECT_EQ(s.view_type(), 9); }},
      {"safe area 3 and mask 4 read 0", [](stored& s) { s.safe_area = 3, s.mask_type = 4; },
       [](vkr::state& s) {
         EXPECT_EQ(s.safe_area_type(), 0);
         EXPECT_EQ(s.mask_type(), 0);
       }},
      {"background 8 and counters 7 read 0",
       [](stored& s) { s.back = 8, s.counter = s.counter2 = 7; },
       [](vkr::state& s) {
         EXPECT_EQ(s.back_color_index(), 0);
         EXPECT_EQ(s.counter_type(), 0);
         EXPECT_EQ(s.counter2_type(), 0);
       }},
      {"cache resolution 3 and eye 3 read 0",
       [](stored& s) { s.cache_resolution = s.stereo_eye = 3; },
       [](vkr::state& s) {
         EXPECT_EQ(s.cache_resolution(), 0);
         EXPECT_EQ(s.stereo_eye(), 0);
       }},
      {"zoom 0 and rate -5 read 1", [](stored& s) { s.zoom = 0, s.fps = -5; },
       [](vkr::state& s) {
         EXPECT_EQ(s.zoom_percent(), 1);
         EXPECT_EQ(s.fps(), 1);
       }},
      {"a length of 3 is 10 frames, the work area inside it",
       [](stored& s) { s.length = 3, s.work_in = 50, s.work_out = 80, s.current = 1e9; },
       [](vkr::state& s) {
         // The length 3 is raised to 10 first, and the rest follows from it: the work area's end
         // 80 comes down to 10, its start 50 to 9, one below the end, and the current frame 1e9 to
         // 10.
         EXPECT_EQ(s.length(), 10);
         EXPECT_EQ(s.work_area_in(), 9);
         EXPECT_EQ(s.work_area_out(), 10);
         EXPECT_EQ(s.current_frame(), 10.0);
       }},
      {"a work area turned round",
       [](stored& s) { s.work_in = 200, s.work_out = -4, s.current = -3; },
       [](vkr::state& s) {
         // Only the relation is required here, not the numbers: whatever 200 and -4 become, the
         // start lies before the end and not below 0.
         EXPECT_LT(s.work_area_in(), s.work_area_out());
         EXPECT_GE(s.work_area_in(), 0);
         EXPECT_EQ(s.current_frame(), 0.0);
       }},
      {"tab 9 leaves the tab", [](stored& s) { s.pp_tab = 9; },
       [](vkr::state& s) { EXPECT_EQ(s.pp_tab(), 0); }},
      {"mask width 10 is no mask size", [](stored& s) { s.mask_w = 10; },
       [](vkr::state& s) {
         // The size is taken whole or not at all. The stored height 720 is acceptable by itself,
         // yet with the width 10 refused the default 720 by 576 stays.
         EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{720, 576}));
       }},
      {"brush size 0 reads 1", [](stored& s) { s.brush_size = 0; },
       [](vkr::state& s) { EXPECT_EQ(s.brush_size(), 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stored st;
    c.change(st);
    const record_fixture f = composition_fixture(composition_class_version, st);
    vkr::state packed, text;
    read_packed(f.packed.bytes, packed);
    read_text(f.text, text);
    c.check(packed);
    c.check(text);
  }
  const double inf = std::numeric_limits<double>::infinity();
  // Numbers that are not finite have no nearest valid value, so they are not brought into range
  // like the 1e9 above: the read fails.
  for (const auto& change : std::vector<std::function<void(stored&)>>{
           [](stored& s) { s.current = std::numeric_limits<double>::quiet_NaN(); },
           [&](stored& s) { s.pan_x = -inf; }}) {
    stored st;
    change(st);
    const record_fixture f = composition_fixture(composition_class_version, st);
    for (const bool packed : {true, false}) {
      vkr::state s;
      try {
        packed ? read_packed(f.packed.bytes, s) : read_text(f.text, s);
        ADD_FAILURE() << "read";
      } catch (const io::invalid_format& e) {
        EXPECT_STREQ(e.message(), "Invalid number");
      }
      // A failed read does not undo what it has set. The rate comes before both bad values in the
      // record, so it is already 2400 and not the default 2500.
      EXPECT_EQ(s.fps(), 2400);  // read before the failure
    }
  }
}

// A forged layer count costs what the data holds: the read ends at the end of the data.
TEST(composition_record, a_forged_layer_count_ends_at_the_end_of_the_data) {
  record_fixture f;
  f.header(4).begin(composition_class_version);
  f.i32(3).i32(7).boolean(true).i32(2).i32(3);
  f.begin_plain().i32(1280).i32(720).end();
  f.boolean(true).i32(4).boolean(true).boolean(false).i32(1).i32(2400);
  f.boolean(true).i32(400).i32(10).i32(300).f64(12.5).i32(250);
  double_point(f, 3.5, -4.25);
  // The data ends right after the count of two billion. A reader that set aside room for that many
  // layers beforehand would exhaust memory; one that reads layer by layer stops at the first.
  f.begin_seq(2000000000);
  vkr::state packed, text;
  EXPECT_THROW(read_packed(f.packed.bytes, packed), io::eof_error);
  EXPECT_THROW(read_text(f.text, text), io::exception);
  EXPECT_LE(packed.layer_count(), 1u);
  // A newer record is not guessed at.
  const record_fixture newer = composition_fixture(composition_class_version + 1);
  EXPECT_THROW(read_packed(newer.packed.bytes, packed), io::invalid_version);
  EXPECT_THROW(read_text(newer.text, text), io::invalid_version);
}

// Tables that no layer uses stay out; one of the same name replaces the state's; the
// state's others stay.
TEST_F(composition_files, look_up_tables_are_merged_by_the_layers_that_use_them) {
  vkr::state saved;
  track_info graded = file_layer("plate", track_info::st_sequence);
  graded.transfer.set_lookup_table("warm", table_of(0.25));
  saved.add_layer(graded, false);
  saved.lookup_table_map()["warm"] = table_of(0.25);
  saved.lookup_table_map()["unused"] = table_of(0.5);
  for (const char* name : {"t.vkrcomp", "t.xml"}) {
    save_composition_file(path(name), saved);
    vkr::state loaded;
    // The state starts with two tables and the file brings "warm" and "unused". Afterwards there
    // are two again: "warm" with the file's 0.25 in place of 0.75, and "other" untouched at 0.125.
    loaded.lookup_table_map()["warm"] = table_of(0.75);
    loaded.lookup_table_map()["other"] = table_of(0.125);
    load_composition_file(path(name), loaded, fake_sources{});
    EXPECT_EQ(loaded.lookup_table_map().size(), 2u);
    EXPECT_EQ(loaded.lookup_table_map().at("warm"), table_of(0.25));
    EXPECT_EQ(loaded.lookup_table_map().at("other"), table_of(0.125));
  }
}

// Pictures, canvases and sound held in memory come back from the packed form only.
TEST_F(composition_files, in_memory_layers_need_the_packed_form) {
  vkr::state saved;
  track_info brush = file_layer("brush", track_info::st_brush);
  brush.canvas = img::image("BGRA", 8, 4, 4);
  brush.canvas.fill_bgra(1, 2, 3, 4);
  saved.add_layer(brush, false);
  track_info still = file_layer("still", track_info::st_clipboard_image);
  still.picture = std::make_shared<img::image>("BGR", 8, 2, 2);
  saved.add_layer(still, false);
  track_info sound = file_layer("sound", track_info::st_embedded_audio);
  sound.audio = make_wave_context({48000, 16, 2}, bytes{1, 2, 3, 4, 5, 6, 7, 8});
  saved.add_layer(sound, false);
  track_info paint = file_layer("paint", track_info::st_brush_sequence);
  paint.canvases[3] = img::image("BGRA", 8, 2, 2);
  saved.add_layer(paint, false);
  save_composition_file(path("m.vkrcomp"), saved);
  save_composition_file(path("m.xml"), saved);
  vkr::state packed, text;
  load_composition_file(path("m.vkrcomp"), packed, fake_sources{});
  load_composition_file(path("m.xml"), text, fake_sources{});
  EXPECT_EQ(record_of(packed), record_of(saved));
  ASSERT_EQ(packed.layer_count(), 4u);
  ASSERT_EQ(text.layer_count(), 4u);
  // The brush was added first and so lies at the bottom, index 3; the sound, added third, is at 1.
  // The 4 is the last value given to fill_bgra, found in the fourth plane.
  EXPECT_EQ(packed.layer_at(3).canvas.planes[3][0], 4);
  EXPECT_EQ(packed.layer_at(1).audio->samples(), (bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(packed.layer_at(i).kind, saved.layer_at(i).kind);
    // In the text form such a layer keeps its place and its name but has lost its contents, and
    // its kind becomes st_none.
    EXPECT_EQ(text.layer_at(i).kind, track_info::st_none) << i;
    EXPECT_EQ(text.layer_at(i).name, saved.layer_at(i).name);
  }
}

TEST_F(composition_files, a_missing_or_broken_file_is_reported_to_the_caller) {
  vkr::state s;
  EXPECT_THROW(load_composition_file(path("none.vkrcomp"), s, fake_sources{}), io::open_error);
  EXPECT_THROW(load_composition_file(path("none.xml"), s, fake_sources{}), io::open_error);
  std::ofstream(path("bad.xml"))
      << "<?xml version=\"1.0\"?>\n<stream version=\"4\">\n<r v=\"15\">\n<f>x</f>";
  EXPECT_THROW(load_composition_file(path("bad.xml"), s, fake_sources{}), std::exception);
  // Cut anywhere, a packed composition ends in an error, never a crash.
  vkr::state saved;
  make_composition(saved);
  save_composition_file(path("whole.vkrcomp"), saved);
  const std::string whole = bytes_of(path("whole.vkrcomp"));
  // The first round writes an empty file. The step of 7 keeps the number of loads down and still
  // cuts inside the members of every size.
  for (std::size_t n = 0; n < whole.size(); n += 7) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before it is loaded.
    std::ofstream(path("cut.vkrcomp"), std::ios::binary).write(whole.data(), n);
    vkr::state cut;
    EXPECT_THROW(load_composition_file(path("cut.vkrcomp"), cut, fake_sources{}), io::exception)
        << n;
  }
  // Cut in its last bytes, the stream's checksum, after the whole record.
  for (std::size_t cut_bytes = 1; cut_bytes <= 4; ++cut_bytes) {
    // At this point every member has been read. A loader that stopped after the record would
    // accept the file, so these cuts show that the checksum is read as well.
    std::ofstream(path("cut.vkrcomp"), std::ios::binary)
        .write(whole.data(), static_cast<std::streamsize>(whole.size() - cut_bytes));
    vkr::state cut;
    try {
      load_composition_file(path("cut.vkrcomp"), cut, fake_sources{});
      ADD_FAILURE() << "cut by " << cut_bytes << " loaded";
    } catch (const io::eof_error& e) {
      EXPECT_EQ(std::string(e.message()), "Unexpected end of file");
    }
  }
}

// The disk runs full during the save: a file-size limit makes the writes fail as ENOSPC
// would. The error reaches the caller and the old file stays whole.
TEST_F(composition_files, a_full_disk_leaves_the_old_file_whole) {
  for (const char* name : {"c.vkrcomp", "c.xml"}) {
    SCOPED_TRACE(name);
    vkr::state first;
    first.add_layer(file_layer("first", track_info::st_image), false);
    save_composition_file(path(name), first);
    const std::string before = bytes_of(path(name));
    vkr::state larger;
    for (int i = 0; i < 40; ++i) {
      track_info brush = file_layer("brush" + std::to_string(i), track_info::st_brush);
      brush.canvas = img::image("BGRA", 8, 64, 64);
      std::uint32_t noise = 12345u + static_cast<std::uint32_t>(i);
      // Noise does not shrink if the record is compressed: one plane has 4096 bytes, so 40 layers
      // bring about 160 KB against a limit of 16 KB. The top byte is used because the low bits of
      // such a generator repeat quickly.
      for (std::size_t k = 0; k < 64 * 64; ++k) {
        noise = noise * 1664525u + 1013904223u;
        brush.canvas.planes[0][k] = static_cast<std::uint8_t>(noise >> 24);
      }
      larger.add_layer(brush, false);
    }
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error, which is what the save has to handle.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit is lowered. A process without privileges could not raise the hard one
    // again, and the rest of the tests would keep it.
    small.rlim_cur = 16384;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only noted inside the try and checked after limit and handler are back, so
    // that the test's own output is not held to the small limit.
    bool failed = false;
    try {
      save_composition_file(path(name), larger);
    } catch (const io::write_error&) {
      failed = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(failed);
    EXPECT_EQ(bytes_of(path(name)), before);
  }
  // Just the two saved files remain, so a failed save leaves no partial file behind in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 2);
}

// Opening: the preload queue emptied first, then the file read, the layers relocated
// against its folder and rescanned, the hash taken, the file noted, the sound opened.
TEST_F(composition_files, opening_runs_every_step) {
  // The value is copied because setenv may invalidate the pointer. Afterwards the pointer only
  // tells whether the variable was set, since one that was unset must be removed at the end and
  // not left empty. The new value keeps the list of recent files inside the test's folder.
  const char* saved_env = ::getenv("XDG_STATE_HOME");
  const std::string saved_value = saved_env ? saved_env : "";
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);

  vkr::state written;
  track_info sound = file_layer("sound", track_info::st_embedded_audio);
  sound.audible = true;
  sound.audio = make_wave_context({48000, 16, 2}, bytes(64, 1));
  written.add_layer(sound, false);
  save_composition_file(path("open.vkrcomp"), written);
  // Adding the layer with sound has opened the output. It is closed here so that finding it
  // present later is the work of the opening.
  audio_output_close();

  struct watching : state_services {
    int clears = 0;
    void preload_clear_queue() override { ++clears; }
  };
  watching services;
  // The services are declared before the state and so outlive it.
  vkr::state s(&services);
  const std::uint64_t empty_hash = s.composition_hash();
  open_composition_path(path("open.vkrcomp"), true, s, fake_sources{});
  EXPECT_EQ(services.clears, 1);
  EXPECT_EQ(s.layer_count(), 1u);
  EXPECT_EQ(s.layer_at(0).path, "/shots/sound/");  // found nowhere else: kept
  EXPECT_NE(s.composition_hash(), empty_hash);
  const std::uint64_t opened_hash = s.composition_hash();
  s.recompute_composition_hash();
  // Taking the hash again changes nothing, so the opening took it after its last change to the
  // layers. A composition just opened therefore does not look modified.
  EXPECT_EQ(s.composition_hash(), opened_hash);
  EXPECT_TRUE(audio_output_present());
  EXPECT_EQ(recent_items("open"), (std::vector<recent_item>{{path("open.vkrcomp"), 0}}));
  // Without recording, the list stays; a failing read reaches the caller.
  open_composition_path(path("open.vkrcomp"), false, s, fake_sources{});
  EXPECT_EQ(recent_items("open").size(), 1u);
  EXPECT_THROW(open_composition_path(path("none.vkrcomp"), true, s, fake_sources{}),
               io::open_error);
  // Recording was asked for here, but the read failed: a file is noted only once it has been read.
  EXPECT_EQ(recent_items("open").size(), 1u);

  if (saved_env)
    ::setenv("XDG_STATE_HOME", saved_value.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
