// The layer record: defaults, ids, copies and the pictures it holds.
#include "layers/track_info.h"

#include <gtest/gtest.h>

#include "audio/wave_context.h"
#include "cache/frame_cache.h"
#include "layers/track_cache_layer.h"

namespace {

// Constructed with no arguments and const, so each value below comes from the record's own
// initialisers and not from a setter.
TEST(TrackInfo, NewLayerHasTheRecordDefaults) {
  const track_info l;
  EXPECT_EQ(l.kind, track_info::st_none);
  EXPECT_EQ(l.previous_kind, 0);
  EXPECT_EQ(l.source_frame_count, 0);
  EXPECT_TRUE(l.frame_states.empty());
  EXPECT_EQ(l.start_frame, 0);
  EXPECT_EQ(l.length_scale, 1.0);
  EXPECT_EQ(l.in_fraction, 0.0);
  EXPECT_EQ(l.out_fraction, 1.0);
  EXPECT_EQ(l.alpha_mode, img::alpha_type::ignore);
  EXPECT_EQ(l.blend_mode, img::blend_type::normal);
  EXPECT_EQ(l.depth_mode, img::depth_blend_type::replace);
  EXPECT_FALSE(l.visible);
  EXPECT_EQ(l.opacity, 100);
  EXPECT_EQ(l.alpha_source_id, 0);
  EXPECT_EQ(l.alpha_source_channel, 3);
  EXPECT_EQ(l.alpha_source_channel2, 3);
  EXPECT_EQ(l.pixel_aspect, 1.0);
  EXPECT_EQ(l.scale_x, 100);
  EXPECT_EQ(l.scale_y, 100);
  EXPECT_EQ(l.border_color, (lib::color{255, 58, 107, 139}));
  EXPECT_TRUE(l.lift_linked && l.gamma_linked && l.gain_linked && l.exposure_linked &&
              l.brightness_linked && l.contrast_linked && l.hue_linked && l.saturation_linked);
  EXPECT_TRUE(l.uniform_scale);
  EXPECT_EQ(l.r3d_resolution, 2);
  EXPECT_EQ(l.r3d_settings, r3d_color_settings{});
  // Both colour keys start from the same values, so one loop over pointers to them covers the
  // pair.
  for (const color_key* k : {&l.primary_key, &l.secondary_key}) {
    EXPECT_FALSE(k->enabled);
    EXPECT_EQ(k->color, (lib::color{255, 0, 0, 0}));
    EXPECT_EQ(k->gain, 6);
    EXPECT_EQ(k->threshold, 48);
  }
  EXPECT_EQ(l.image_layer, img::layer{});
  // The index is also checked as a number: the comparison before it has a default layer on both
  // sides and would still pass if that default moved.
  EXPECT_EQ(l.image_layer.index, -1);
  EXPECT_EQ(l.target_view, tv_both);
  EXPECT_EQ(l.layer_view, vkr::view_rgb);
  EXPECT_EQ(l.volume, 100);
  EXPECT_EQ(l.layer_text_attr, text_attr{});
  EXPECT_EQ(l.layer_text_attr.font, "Arial");
  EXPECT_FALSE(l.current_image);
  EXPECT_FALSE(l.spare_image);
  // A zero first channel letter marks a picture without content. The spare picture test further
  // down uses the same sign for a new empty picture.
  EXPECT_EQ(l.canvas.channels[0], 0);
  EXPECT_EQ(l.direct_image.width, 0);
  EXPECT_EQ(l.direct_key.path, "");
  EXPECT_EQ(l.direct_key.r3d_resolution, 2);
  EXPECT_EQ(l.direct_key.resolution, cache_full);
  EXPECT_FALSE(l.direct_key.has_table3d);
  EXPECT_EQ(l.direct_key.table3d_checksum, 0u);
  // The separate key fields are checked first, then the whole key against default_direct_key(), so
  // the member defaults and that function cannot drift apart unnoticed.
  EXPECT_EQ(l.direct_key, track_info::default_direct_key());
}

// The record carries transfers derived from its settings. They have to be right without any setter
// having run, and of the three the keying one alone starts with cc disabled.
TEST(TrackInfo, DerivedTransfersRightAfterConstruction) {
  const track_info l;
  EXPECT_FALSE(l.transfer.cc_disabled());
  EXPECT_TRUE(l.keying_transfer.cc_disabled());
  EXPECT_FALSE(l.post_key_transfer.cc_disabled());
  EXPECT_EQ(l.post_key_transfer.color_space(), 0);
  EXPECT_FALSE(l.post_key_transfer.has_table3d());
  EXPECT_EQ(l.post_key_transfer.lookup_table_name(), "");
}

TEST(TrackInfo, IdsCountUpAndCopiesKeepThem) {
  const track_info a;
  const track_info b;
  EXPECT_GT(a.id, 0);
  // Holds as long as nothing else draws an id between the two constructions: if a gets 5, b gets
  // 6.
  EXPECT_EQ(b.id, a.id + 1);
  const track_info copy(b);
  EXPECT_EQ(copy.id, b.id);
  // Default construction draws an id of its own here, and the assignment then overwrites it with
  // a's. That is why the renewed id below is tested as greater than b's and not as an exact
  // number.
  track_info assigned;
  assigned = a;
  EXPECT_EQ(assigned.id, a.id);

  track_info renewed(a);
  renewed.renew_id();
  EXPECT_GT(renewed.id, b.id);
  EXPECT_EQ(track_info().id, renewed.id + 1);
}

TEST(TrackInfo, ReservedIdsNeverComeAgain) {
  track_info read1, read2;
  // The temporary draws the newest id and is gone at once, so base + 3 and base + 7 both lie ahead
  // of the counter, as ids read from elsewhere might.
  const std::int32_t base = track_info().id;
  read1.id = base + 7;
  read2.id = base + 3;
  // The higher id is reserved first on purpose. With base 10 the ids are 17 and 13, and the next
  // layer must get 18; a counter that simply followed the last call would give 14.
  read1.reserve_id();
  read2.reserve_id();  // lower: the counter stays
  EXPECT_EQ(track_info().id, base + 8);
}

TEST(TrackInfo, CopiesOwnTheirCanvasesAndShareTheirSources) {
  track_info brush;
  brush.kind = track_info::st_brush;
  brush.canvas = img::image("BGRA", 8, 4, 2);
  // The map of canvases is filled as well, since its images must be copied as deeply as the single
  // canvas.
  brush.canvases.emplace(3, img::image("BGRA", 8, 2, 2));
  brush.direct_image = img::image("L", 8, 2, 1);
  brush.audio = make_wave_context({48000, 16, 2}, std::vector<std::uint8_t>(8, 0));
  brush.picture = std::make_shared<img::image>("BGR", 8, 1, 1);
  brush.current_image = std::make_shared<img::image>("BGR", 8, 1, 1);
  // Set through the record before copying, so that the copy's keying transfer can be asked for the
  // 150 on channel 1 below.
  brush.set_gain(-1, 150);

  track_info copy(brush);
  // The writes go into the copy and the reads below look at the original: a shared pixel buffer
  // would show up there as 99, 98 or 97 instead of 0.
  copy.canvas.planes[0][0] = 99;
  copy.canvases.at(3).planes[0][0] = 98;
  copy.direct_image.planes[0][0] = 97;
  copy.keying_transfer.set_gamma(0, 50);
  EXPECT_EQ(brush.canvas.planes[0][0], 0);
  EXPECT_EQ(brush.canvases.at(3).planes[0][0], 0);
  EXPECT_EQ(brush.direct_image.planes[0][0], 0);
  EXPECT_EQ(brush.keying_transfer.gamma(0), 100);
  EXPECT_EQ(copy.keying_transfer.gain(1), 150);  // the derived transfers are copied too
  EXPECT_EQ(copy.audio, brush.audio);
  // Comparing shared pointers compares addresses, so equality here means the very same picture and
  // not one with equal pixels.
  EXPECT_EQ(copy.picture, brush.picture);
  EXPECT_EQ(copy.current_image, brush.current_image);

  // Assignment replaces the owned parts by copies and shares the rest the same way.
  track_info other;
  // A canvas of another size and channel is put in first, so the assignment has something to
  // replace.
  other.canvas = img::image("A", 8, 9, 9);
  other = brush;
  EXPECT_EQ(other.canvas, brush.canvas);
  other.canvas.planes[0][1] = 5;
  EXPECT_EQ(brush.canvas.planes[0][1], 0);
  EXPECT_EQ(other.current_image, brush.current_image);
  EXPECT_EQ(other.id, brush.id);
}

// Follows one picture from current to spare and back. Releasing keeps a picture for reuse when
// nobody else holds it; otherwise the reference is dropped and the earlier spare remains.
TEST(TrackInfo, ReleasedPicturesStayAsSpareOnlyWhenHeldAlone) {
  track_info l;
  auto alone = std::make_shared<img::image>("BGR", 8, 2, 2);
  // A raw address is noted because a second shared pointer would itself count as a holder, and the
  // release would then not keep the picture as a spare.
  const img::image* alone_address = alone.get();
  l.current_image = std::move(alone);
  l.release_current_image();
  EXPECT_FALSE(l.current_image);
  EXPECT_EQ(l.spare_image.get(), alone_address);

  // Shared with a copy: only our reference goes, the spare stays what it was.
  l.current_image = std::make_shared<img::image>("BGR", 8, 3, 3);
  {
    // The copy raises the use count of both the current picture and the spare to two, until the
    // end of this block.
    track_info holder(l);
    l.release_current_image();
    EXPECT_FALSE(l.current_image);
    EXPECT_EQ(l.spare_image.get(), alone_address);
    EXPECT_TRUE(holder.current_image);
    // The copy shares the spare too, so neither may decode into it.
    holder.take_spare();
    EXPECT_NE(holder.current_image.get(), alone_address);
  }

  // A picture made by the cache is never written again, so it is no spare either.
  l.current_image = new_cache_image(img::image("BGR", 8, 1, 1));
  l.release_current_image();
  EXPECT_EQ(l.spare_image.get(), alone_address);

  // The holder is gone by now, so the spare has a single owner again and can become the current
  // picture itself.
  l.take_spare();
  EXPECT_EQ(l.current_image.get(), alone_address);
  EXPECT_FALSE(l.spare_image);
  // Keeps the old picture alive through the next call. Were it freed, the new picture could be
  // allocated at the same address and the comparison below would fail by chance.
  const auto kept = l.current_image;
  l.take_spare();  // no spare left: a new empty picture
  EXPECT_NE(l.current_image.get(), alone_address);
  EXPECT_EQ(l.current_image->channels[0], 0);
}

// Freeing pictures in a copy must drop the copy's references without reaching into the layer it
// was made from.
TEST(TrackInfo, FreedCopiesHoldNoPictures) {
  track_info l;
  l.current_image = std::make_shared<img::image>("BGR", 8, 2, 2);
  l.spare_image = std::make_shared<img::image>("BGR", 8, 2, 2);
  l.direct_image = img::image("BGR", 8, 2, 2);
  l.direct_key.path = "x.png";
  l.folder_watch = std::make_shared<int>(1);
  l.frame_states = {2, 3, 1};

  track_info copy(l);
  copy.free_images();
  EXPECT_FALSE(copy.current_image);
  EXPECT_FALSE(copy.spare_image);
  EXPECT_FALSE(copy.folder_watch);
  EXPECT_EQ(copy.direct_image, img::image());
  EXPECT_EQ(copy.direct_key, track_info::default_direct_key());
  EXPECT_TRUE(l.current_image && l.spare_image && l.folder_watch);
  EXPECT_EQ(l.direct_key.path, "x.png");

  // Resetting sets the states to zero but keeps their number: three entries stay three.
  l.reset_frame_states();
  EXPECT_EQ(l.frame_states, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(TrackInfo, TheCacheSeesTheLayerThroughItsInterface) {
  track_info l;
  l.kind = track_info::st_r3d;
  l.current_image = std::make_shared<img::image>("BGR", 8, 2, 2);
  l.audio = make_wave_context({48000, 16, 2}, std::vector<std::uint8_t>(4, 0));
  const track_cache_layer lent(l);
  EXPECT_EQ(lent.id(), l.id);
  EXPECT_TRUE(lent.is_r3d());

  const std::unique_ptr<cache_layer> task = lent.clone();
  EXPECT_EQ(task->id(), l.id);
  task->free_images();
  // The cast is unchecked and relies on clone() of a track_cache_layer returning that same type.
  auto& copy = static_cast<track_cache_layer&>(*task).layer();
  EXPECT_NE(&copy, &l);
  EXPECT_FALSE(copy.current_image);
  EXPECT_TRUE(l.current_image);
  // free_images() drops pictures but leaves the sound, which clone and layer go on sharing.
  EXPECT_EQ(copy.audio, l.audio);

  img::image out;
  // A layer of kind st_r3d without a clip must report failure through the return value, not by
  // throwing.
  EXPECT_FALSE(task->read_source_frame(0, out));  // no clip attached
}

}  // namespace
