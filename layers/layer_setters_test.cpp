// The layer's setters: what each one drops (held pictures, the direct-load picture, cached
// frames, preloads, frame states, the expanded text), text attributes, the R3D look, names
// and the restored shared-memory block.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "cache/frame_cache.h"
#include "formats/test_files.h"
#include "foundation/file_utils.h"
#include "layers/layer_test_support.h"
#include "layers/track_info.h"
#include "platform/shared_memory.h"
#include "sources/r3d_context.h"
#include "sources/shm_context.h"
#include "sources/shm_frame_block.h"

namespace {

using layer_testing::cache_spy;

// A layer of the kind as a loader leaves it after a few fetches: a picture held, a frame
// in the direct-load memory, known frame states and an expanded text.
track_info loaded(std::int32_t kind) {
  // The fields are set by hand and nothing is opened, so r3d_source stays null even for an R3D
  // kind; the table's two "without a clip" rows depend on that.
  track_info l;
  l.kind = kind;
  // Image, text and R3D layers share the movie's path here, which is why the image rows expect
  // calls that name clip.mov.
  l.path = kind == track_info::st_sequence ? "/shots/sq/" : "/shots/clip.mov";
  if (kind == track_info::st_sequence) l.file_names = {"f.1.exr", "f.2.exr", "f.3.exr"};
  l.source_frame_count = 3;
  // At scale 1 a time reads straight as a source index: the table's 1.5 picks index 1, f.2.exr,
  // while 7 lies outside 0..2, so no file is dropped for it although the held pictures still go.
  l.length_scale = 1.0;
  // No state is 0, so a reset to zeros can be told from states left alone.
  l.frame_states = {2, 1, 3};
  l.current_image = std::make_shared<img::image>("BGR", 8, 2, 2);
  l.direct_image = img::image("BGR", 8, 2, 2);
  // The key must differ from the default one, or observe could not tell a reset from an untouched
  // key.
  l.direct_key.path = "/shots/sq/f.1.exr";
  l.expanded_text = u"expanded";
  return l;
}

// What an operation dropped.
struct drops {
  bool images = false;  // the held picture released
  bool states = false;  // every frame state back to 0
  bool direct = false;  // the direct-load picture and key reset
  bool text = false;    // the expanded text emptied
  // The cache calls in the order they were made, as the spy writes them: an operation word, then
  // the layer id or the path.
  std::vector<std::string> calls = {};
  // The calls are compared in order as well, so an extra, missing or swapped call fails a row just
  // as a wrong flag does.
  friend bool operator==(const drops&, const drops&) = default;
};

// GoogleTest finds this by the type of its argument and prints both sides of a failed comparison
// with it.
std::ostream& operator<<(std::ostream& os, const drops& d) {
  os << "images " << d.images << " states " << d.states << " direct " << d.direct << " text "
     << d.text << " calls";
  for (const std::string& c : d.calls) os << " [" << c << "]";
  return os;
}

// Works on a layer made by loaded: the state check compares with exactly three zeros, so another
// frame count would read as states not dropped.
drops observe(const track_info& l, cache_spy& spy) {
  drops d;
  d.images = l.current_image == nullptr;
  d.states = l.frame_states == std::vector<std::uint8_t>(3, 0);
  // Picture and key have to be reset together; one without the other counts as not dropped.
  d.direct = l.direct_image.channels[0] == 0 && l.direct_key == track_info::default_direct_key();
  d.text = l.expanded_text.empty();
  d.calls = spy.calls;
  return d;
}

// Each row runs one operation on a fresh layer and compares everything it dropped. Fields left out
// of want are false or empty, so a row ending in {} states that the operation drops nothing at
// all.
TEST(LayerSetters, EachDropsExactlyWhatItMakesWrong) {
  using T = track_info;
  const std::string seq = "/shots/sq/";
  // A movie's frames are named under its path, frame 2 as the path followed by "\A,2". That is why
  // update_all drops the movie's path as a folder, but the same path as a file when the layer is
  // an image.
  const std::string movie = "/shots/clip.mov";
  // The id is known once the row's layer exists, so the table holds the bare word and the loop
  // puts the real line in its place.
  const auto cancel = [](const T& l) { return "cancel " + std::to_string(l.id); };
  const struct {
    const char* what;
    std::int32_t kind;
    std::function<void(T&)> op;
    drops want;  // calls: "cancel" stands for the layer's own cancel line
  } cases[] = {
      {"alpha mode", T::st_sequence, [](T& l) { l.set_alpha_mode(2); }, {}},
      {"blend mode", T::st_sequence, [](T& l) { l.set_blend_mode(3); }, {}},
      {"depth mode", T::st_sequence, [](T& l) { l.set_depth_mode(2); }, {}},
      {"difference blend", T::st_sequence, [](T& l) { l.toggle_difference_blend(); }, {}},
      {"visible", T::st_sequence, [](T& l) { l.toggle_visible(); }, {}},
      {"channel view",
       T::st_sequence,
       [](T& l) { l.set_channel_view(vkr::view_r_color); },
       {.images = true}},
      {"other image layer",
       T::st_sequence,
       [](T& l) {
         // Differs from a new layer's selection, so the setter gets past its early return. Another
         // image layer means other pixels from the same files, hence the frame states go as well
         // as the picture.
         l.set_image_layer({1, 0, "diffuse"});
       },
       {.images = true, .states = true}},
      {"same image layer",
       T::st_sequence,
       [](T& l) {
         // Equal to a new layer's selection in kind, index and name, so the setter returns before
         // it releases anything.
         l.set_image_layer({0, -1, ""});
       },
       {}},
      {"text", T::st_text, [](T& l) { l.set_text(u"new"); }, {.images = true, .text = true}},
      {"text size", T::st_text, [](T& l) { l.set_text_size(30); }, {.images = true, .text = true}},
      {"font", T::st_text, [](T& l) { l.set_font("Serif"); }, {.images = true, .text = true}},
      {"back colour",
       T::st_text,
       [](T& l) {
         l.set_text_back_color({255, 1, 2, 3});
       },
       {.images = true, .text = true}},
      {"all attributes",
       T::st_text,
       [](T& l) { l.set_text_attributes({}); },
       {.images = true, .text = true}},
      {"r3d kelvin",
       T::st_r3d,
       [](T& l) { l.set_r3d_kelvin(5600); },
       {.images = true, .states = true}},
      {"r3d gamma curve",
       T::st_r3d,
       [](T& l) { l.set_r3d_gamma_curve(3); },
       {.images = true, .states = true}},
      {"r3d video track",
       T::st_r3d,
       [](T& l) { l.set_r3d_video_track(1); },
       {.images = true, .states = true}},
      {"r3d resolution without a clip", T::st_r3d, [](T& l) { l.set_r3d_resolution(3); }, {}},
      {"r3d preset without a clip", T::st_r3d, [](T& l) { l.set_r3d_preset(0); }, {}},
      {"invalidate a sequence",
       T::st_sequence,
       [](T& l) { l.invalidate_frames(); },
       {.images = true}},
      {"invalidate with caching off",
       T::st_sequence,
       [](T& l) {
         // Set directly, since toggle_caching would run update_all and its drops would show up in
         // this row.
         l.caching_disabled = true;
         l.invalidate_frames();
       },
       {}},
      {"invalidate a text", T::st_text, [](T& l) { l.invalidate_frames(); }, {}},
      {"update all of a sequence",
       T::st_sequence,
       [](T& l) { l.update_all(); },
       {.images = true, .direct = true, .calls = {"cancel", "folder " + seq}}},
      {"update all of an image",
       T::st_image,
       [](T& l) { l.update_all(); },
       {.images = true, .direct = true, .calls = {"cancel", "file " + movie}}},
      {"update all of a movie",
       T::st_avi,
       [](T& l) { l.update_all(); },
       {.images = true, .direct = true, .calls = {"cancel", "folder " + movie}}},
      {"update all of a text",
       T::st_text,
       [](T& l) { l.update_all(); },
       {.images = true, .direct = true, .calls = {"cancel"}}},
      {"update a sequence frame",
       T::st_sequence,
       [](T& l) { l.update_frame(1.5); },
       {.images = true, .direct = true, .calls = {"file " + seq + "f.2.exr"}}},
      {"update a movie frame",
       T::st_avi,
       [](T& l) { l.update_frame(2); },
       {.images = true, .direct = true, .calls = {"file " + movie + "\\A,2"}}},
      {"update a frame outside",
       T::st_sequence,
       [](T& l) { l.update_frame(7); },
       {.images = true, .direct = true}},
      {"update an image frame",
       T::st_image,
       [](T& l) { l.update_frame(0); },
       {.images = true, .direct = true, .calls = {"file " + movie}}},
      {"update a text frame", T::st_text, [](T& l) { l.update_frame(0); }, {}},
      {"modified image",
       T::st_image,
       [](T& l) { l.update_modified(); },
       {.images = true, .direct = true, .calls = {"stale " + movie}}},
      {"modified sequence",
       T::st_sequence,
       [](T& l) { l.update_modified(); },
       {.images = true,
        .direct = true,
        .calls = {"stale " + seq + "f.1.exr", "stale " + seq + "f.2.exr",
                  "stale " + seq + "f.3.exr"}}},
      {"modified movie", T::st_avi, [](T& l) { l.update_modified(); }, {}},
      {"caching off",
       T::st_sequence,
       [](T& l) { l.toggle_caching(); },
       {.images = true, .direct = true, .calls = {"cancel", "folder " + seq}}},
      {"caching on",
       T::st_sequence,
       [](T& l) {
         // Starts from caching off, so the toggle turns it on. That branch lets go of the layer's
         // own pictures but cancels no preload and drops nothing from the cache.
         l.caching_disabled = true;
         l.toggle_caching();
       },
       {.images = true, .direct = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new spy for each row, made before the operation runs, so that its list holds this row's
    // calls alone.
    cache_spy spy;
    track_info l = loaded(c.kind);
    c.op(l);
    // The table is const, so the placeholder is replaced in a copy.
    drops want = c.want;
    // For a layer with id 17 the list "cancel", "folder /shots/sq/" becomes "cancel 17", "folder
    // /shots/sq/". Its order also checks that update_all cancels the preloads before it drops the
    // frames.
    for (std::string& call : want.calls)
      if (call == "cancel") call = cancel(l);
    // The expanded text goes only with text changes; the states only where the table says.
    EXPECT_EQ(observe(l, spy), want);
  }
}

TEST(LayerSetters, ComposingSettingsAndToggles) {
  track_info l;
  l.set_alpha_mode(2);
  // Mode 1 is add, which the first toggle below has to leave as it is.
  l.set_blend_mode(1);
  l.set_depth_mode(0);
  EXPECT_EQ(l.alpha_mode, img::alpha_type::pm);
  EXPECT_EQ(l.depth_mode, img::depth_blend_type::ignore);
  // Add stays add; normal and difference trade places.
  l.toggle_difference_blend();
  EXPECT_EQ(l.blend_mode, img::blend_type::add);
  // Mode 0 is normal, the starting point for the two toggles that follow.
  l.set_blend_mode(0);
  l.toggle_difference_blend();
  EXPECT_EQ(l.blend_mode, img::blend_type::difference);
  l.toggle_difference_blend();
  EXPECT_EQ(l.blend_mode, img::blend_type::normal);
  // A new layer starts hidden, so one toggle shows it.
  l.toggle_visible();
  EXPECT_TRUE(l.visible);
  l.set_channel_view(vkr::view_alpha);
  EXPECT_EQ(l.channel_view(), vkr::view_alpha);
  EXPECT_FALSE(l.caching_disabled);
  l.toggle_caching();
  EXPECT_TRUE(l.caching_disabled);
}

// A released picture that only the layer held stays as the spare for the next fetch; one
// that the frame cache also holds is only let go.
TEST(LayerSetters, ReleasedPicturesBecomeTheSpareOnlyWhenUnshared) {
  track_info l = loaded(track_info::st_sequence);
  // A plain pointer, because a second shared_ptr would make the picture shared and it would then
  // not become the spare.
  const img::image* held = l.current_image.get();
  l.set_channel_view(vkr::view_g_color);
  EXPECT_EQ(l.spare_image.get(), held);

  // The local pointer plays the part of the frame cache: while the layer releases the picture, it
  // has two owners.
  std::shared_ptr<img::image> cached = new_cache_image(img::image("BGR", 8, 2, 2));
  l.current_image = cached;
  l.release_images();
  // Still the first picture: releasing the shared one did not replace the spare.
  EXPECT_EQ(l.spare_image.get(), held);
  // The count of one shows that the layer let go of its reference and did not tuck it away
  // elsewhere.
  EXPECT_EQ(cached.use_count(), 1);
  // A copy shares the picture: releasing it in one leaves the other's alone.
  l.current_image = std::make_shared<img::image>("BGR", 8, 2, 2);
  track_info copy = l;
  l.release_images();
  EXPECT_NE(copy.current_image, nullptr);
  // The copy still owned the released picture, so it was shared and the old spare stays.
  EXPECT_EQ(l.spare_image.get(), held);
}

TEST(LayerSetters, TextAttributesReadBackAndSmallSizesGrow) {
  track_info l;
  // The text reads back as typed, with {name} in place; its expansion is kept apart in
  // expanded_text, which each text setter empties.
  l.set_text(u"Shot {name}");
  l.set_text_align_x(2);
  l.set_text_align_y(0);
  l.set_font("DejaVu Sans");
  // Below the smallest size: max(3, 6) stores 6.
  l.set_text_size(3);
  l.set_text_bold(true);
  l.set_text_italic(true);
  l.set_text_color({255, 10, 20, 30});
  l.set_text_outline_color({128, 1, 1, 1});
  l.set_text_shadow_color({64, 2, 2, 2});
  l.set_text_back_enabled(true);
  l.set_text_back_color({200, 9, 9, 9});
  l.set_text_back_cover_layer(true);
  EXPECT_EQ(l.text(), u"Shot {name}");
  EXPECT_EQ(l.text_align_x(), 2);
  EXPECT_EQ(l.text_align_y(), 0);
  EXPECT_EQ(l.font(), "DejaVu Sans");
  EXPECT_EQ(l.text_size(), 6);
  EXPECT_TRUE(l.text_bold() && l.text_italic() && l.text_back_enabled() &&
              l.text_back_cover_layer());
  EXPECT_EQ(l.text_color(), (lib::color{255, 10, 20, 30}));
  EXPECT_EQ(l.text_outline_color(), (lib::color{128, 1, 1, 1}));
  EXPECT_EQ(l.text_shadow_color(), (lib::color{64, 2, 2, 2}));
  EXPECT_EQ(l.text_back_color(), (lib::color{200, 9, 9, 9}));
  // The attributes travel as one value, without the text itself, and must arrive in another layer
  // unchanged.
  const text_attr whole = l.text_attributes();
  track_info other;
  other.set_text_attributes(whole);
  EXPECT_EQ(other.text_attributes(), whole);
  // One above the smallest size, so it is stored as given.
  other.set_text_size(7);
  EXPECT_EQ(other.text_size(), 7);
}

TEST(LayerSetters, R3dLookFollowsTheClip) {
  auto kit = std::make_shared<layer_testing::memory_r3d_kit>(4096, 2160);
  std::int32_t code = -1;
  track_info l = loaded(track_info::st_r3d);
  l.r3d_source = r3d_context::create(kit, "A001.r3d", code);
  ASSERT_TRUE(l.r3d_source);
  // The clip's 4096 x 2160 halved, which is its size at resolution 2, the value a new layer starts
  // with.
  l.width = 2048;
  l.height = 1080;

  // Only 0..4 are decode resolutions.
  for (const std::int32_t r : {5, -1}) {
    // Refused values return before anything is written, so the resolution, the size and the held
    // picture all stay.
    l.set_r3d_resolution(r);
    EXPECT_EQ(l.r3d_resolution, 2);
    EXPECT_EQ(l.width, 2048);
    EXPECT_NE(l.current_image, nullptr);
  }
  // The divisors for resolutions 0 to 4 are 1, 2, 2, 4 and 8. Resolution 3 gives 4096 / 4 = 1024
  // by 2160 / 4 = 540, and resolution 1 gives the same size as 2.
  const struct {
    std::int32_t r, w, h;
  } sizes[] = {{3, 1024, 540}, {0, 4096, 2160}, {1, 2048, 1080}, {4, 512, 270}};
  for (const auto& s : sizes) {
    // Made known again for each size, or the zeros left by the pass before would satisfy the
    // check.
    l.frame_states = {2, 2, 2};
    l.set_r3d_resolution(s.r);
    EXPECT_EQ(l.r3d_resolution, s.r);
    EXPECT_EQ(l.width, s.w);
    EXPECT_EQ(l.height, s.h);
    EXPECT_EQ(l.frame_states, std::vector<std::uint8_t>(3, 0));
    EXPECT_EQ(l.current_image, nullptr);
  }

  // The clip preset fills the look from the clip's recorded settings.
  l.frame_states = {2, 2, 2};
  l.set_r3d_preset(0);
  EXPECT_EQ(l.r3d_settings.preset, 0);
  // This and the three values below come from the memory kit's clip; the setter itself stores just
  // the preset number before it asks the clip for the rest.
  EXPECT_EQ(l.r3d_settings.kelvin, 3200);
  EXPECT_EQ(l.r3d_settings.tint, 50);
  EXPECT_EQ(l.r3d_settings.iso, 800);
  EXPECT_EQ(l.r3d_settings.exposure, 25);
  EXPECT_EQ(l.frame_states, std::vector<std::uint8_t>(3, 0));

  // The other setters clamp as the look does.
  l.set_r3d_kelvin(100);
  l.set_r3d_tint(20000);
  l.set_r3d_exposure(-900);
  l.set_r3d_iso(1000);
  // The colour space is stored as given, with no clamping in the setter.
  l.set_r3d_color_space(4);
  EXPECT_EQ(l.r3d_settings.kelvin, 1700);
  EXPECT_EQ(l.r3d_settings.tint, 10000);
  EXPECT_EQ(l.r3d_settings.exposure, -800);
  EXPECT_EQ(l.r3d_settings.color_space, 4);
  // The expected ISO is taken from the look's own set_iso, so the test holds whichever value that
  // picks for 1000.
  r3d_color_settings snapped;
  snapped.set_iso(1000);
  EXPECT_EQ(l.r3d_settings.iso, snapped.iso);

  l.save_r3d_look();
  EXPECT_EQ(kit->record->saves, 1);
  // The clip receives the clamped look, not the 100 that was asked for.
  EXPECT_EQ(kit->record->saved.kelvin, 1700.0f);
  track_info without;
  without.save_r3d_look();  // nothing to save into
  EXPECT_EQ(kit->record->saves, 1);
}

TEST(LayerSetters, RenameKeepsTheFirstName) {
  track_info l;
  l.name = "plate";
  l.rename("");  // never renamed: nothing
  EXPECT_EQ(l.name, "plate");
  EXPECT_EQ(l.original_name, "");
  // The first rename stores "plate" as the original name; the second finds one stored and leaves
  // it, so "hero" is not remembered.
  l.rename("hero");
  l.rename("hero v2");
  EXPECT_EQ(l.name, "hero v2");
  EXPECT_EQ(l.original_name, "plate");
  // An empty name goes back to the original, which stays stored so that later renames can return
  // to it too.
  l.rename("");
  EXPECT_EQ(l.name, "plate");
  EXPECT_EQ(l.original_name, "plate");
}

TEST(LayerSetters, IdsRenewAndReserve) {
  track_info a;
  track_info b = a;
  // Copying a layer keeps its id, so a copy meant to live as a layer of its own needs renew_id.
  EXPECT_EQ(b.id, a.id);
  b.renew_id();
  EXPECT_GT(b.id, a.id);
  track_info stored;
  // An id well ahead of those handed out so far, as a stored layer may bring. reserve_id moves the
  // counter past it, so the next new layer gets the following number and cannot clash.
  stored.id = b.id + 50;
  stored.reserve_id();
  track_info next;
  EXPECT_EQ(next.id, stored.id + 1);
}

// The fetch's reuse test of a picture against the file it names.
TEST(LayerSetters, NeedsReloadComparesPathAndFileTime) {
  img::testing::temp_dir dir;
  const std::string file = dir.file("still.png");
  img::export_image(img::image("BGR", 8, 2, 2), file.c_str());
  const std::int32_t time = file_time(file);
  // The older picture's time is derived from this one, so the file must have a real time first.
  ASSERT_NE(time, 0);
  img::image held("BGR", 8, 2, 2);
  held.path = file;
  held.modified_time = time;
  img::image older = held;
  older.modified_time = time - 10;
  // Path and requested name agree, so the missing file alone decides: the held picture is kept,
  // even with the time checked.
  img::image gone = held;
  gone.path = dir.file("gone.png");
  const img::image empty;
  const struct {
    const char* what;
    // A reference to one of the pictures above, which therefore have to outlive the table.
    const img::image& picture;
    std::string name;
    bool check_time, want;
  } cases[] = {
      {"empty picture", empty, file, false, true},
      {"another file", held, dir.file("other.png"), false, true},
      {"same file", held, file, true, false},
      {"file changed, not checked", older, file, false, false},
      {"file changed", older, file, true, true},
      {"file missing", gone, gone.path, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(img::needs_reload(c.picture, c.name, c.check_time), c.want) << c.what;
}

// Shared-memory names are seen by all processes on the machine: the process id keeps parallel test
// runs apart, and the counter keeps the blocks of one run apart.
std::string block_name() {
  static int serial = 0;
  return "vkr_layer_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
}

// A block of exactly the size its header calls for, with pixels left at zero, since the tests look
// at the header's width and height.
std::vector<std::uint8_t> stored_block(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> bytes(img::shm_block_bytes(w, h));
  img::write_shm_header(bytes.data(), img::make_shm_header(w, h, img::shm_color_srgb));
  return bytes;
}

track_info shmem_layer(const std::string& name) {
  track_info l;
  l.kind = track_info::st_shmem;
  // restore_shared_memory cuts off these five leading characters to get the block's name.
  l.path = "shm:/" + name;
  return l;
}

TEST(LayerSetters, RestoredSharedMemoryTakesTheBlocksSize) {
  // The stored bytes make the block when none of that name is there.
  track_info made = shmem_layer(block_name());
  made.restore_shared_memory(stored_block(6, 4));
  ASSERT_TRUE(made.shared_memory);
  EXPECT_EQ(made.kind, track_info::st_shmem);
  // The former kind is noted before the block is attached, so it is set on success as well as on
  // failure.
  EXPECT_EQ(made.previous_kind, track_info::st_shmem);
  EXPECT_EQ(made.width, 6);
  EXPECT_EQ(made.height, 4);

  // A live block of the name keeps its bytes and gives its size.
  const std::string live_name = block_name();
  vkr::platform::shared_memory live;
  // The size differs from the stored 6 x 4, so the layer's width and height tell which of the two
  // blocks was used.
  ASSERT_EQ(live.create(live_name, img::shm_block_bytes(5, 3)), 0);
  // Written before the restore, because the layer takes its size from the header.
  img::write_shm_header(live.data(), img::make_shm_header(5, 3, img::shm_color_linear));
  const std::vector<std::uint8_t> before(live.data(), live.data() + live.size());
  track_info kept = shmem_layer(live_name);
  kept.restore_shared_memory(stored_block(6, 4));
  ASSERT_TRUE(kept.shared_memory);
  EXPECT_EQ(kept.width, 5);
  EXPECT_EQ(kept.height, 3);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), live.data()));
  // Removes the name from the system, so that the block does not stay behind after the test.
  vkr::platform::shared_memory::remove_name(live_name);

  // No bytes, broken bytes or a bad name: kind none, the path and former kind kept.
  const struct {
    const char* what;
    std::string path;
    std::vector<std::uint8_t> bytes;
  } failures[] = {
      {"nothing stored", "shm:/" + block_name(), {}},
      {"cut short", "shm:/" + block_name(),
       [] {
         auto b = stored_block(6, 4);
         // One byte fewer than a 6 x 4 block needs is enough for the stored bytes to be refused as
         // a whole.
         b.pop_back();
         return b;
       }()},
      {"no name", "shm:/", stored_block(2, 2)},
      {"a path for a name", "shm://etc/passwd", stored_block(2, 2)},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    track_info l;
    l.kind = track_info::st_shmem;
    l.path = f.path;
    // Matches none of the stored sizes, so a failed restore that touched the width would show.
    l.width = 7;
    l.restore_shared_memory(f.bytes);
    EXPECT_FALSE(l.shared_memory);
    EXPECT_EQ(l.kind, track_info::st_none);
    EXPECT_EQ(l.previous_kind, track_info::st_shmem);
    EXPECT_EQ(l.path, f.path);
    EXPECT_EQ(l.width, 7);
  }
}

// No capture device carries this name: the layer keeps its size.
TEST(LayerSetters, AMissingCaptureDeviceOpensNothing) {
  track_info l;
  l.kind = track_info::st_video;
  l.device_name = "no such camera \x01";
  // A size from an earlier session, say; opening returns before it writes width or height when no
  // device is found.
  l.width = 640;
  l.height = 480;
  EXPECT_FALSE(l.open_capture_device());
  EXPECT_FALSE(l.video_input);
  EXPECT_EQ(l.width, 640);
  EXPECT_EQ(l.height, 480);
}

}  // namespace
