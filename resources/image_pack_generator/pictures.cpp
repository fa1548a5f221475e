// The interface pictures: one flat style for every control. Buttons are
// rounded bodies whose shade tells the state (darker at rest, lighter under
// the pointer, the accent blue while lit or held) with light glyphs on them;
// the property panel's small controls use the panel's own blues; glyphs that
// the viewer paints as masks are white.
#include "resources/image_pack_generator/pictures.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "resources/image_pack_generator/letters.h"
#include "resources/image_pack_generator/raster.h"

namespace pack {
namespace {

// The interface's palette (the colours the panels draw with themselves).
constexpr color white{255, 255, 255};
constexpr color panel_text{150, 213, 255};     // text of active controls
constexpr color panel_caption{107, 190, 245};  // captions
constexpr color panel_dim{44, 80, 106};        // inactive controls
constexpr color panel_frame{29, 68, 94};
constexpr color panel_inner{5, 22, 36};
constexpr color navy{7, 29, 46};
constexpr color accent{36, 110, 170};
constexpr color orange{250, 173, 22};
constexpr color teal{81, 195, 193};
constexpr color red{240, 96, 96};
constexpr color green{100, 210, 110};
constexpr color blue{100, 156, 255};

constexpr double stroke = 1.5;  // glyph lines of the 17-pixel buttons

// The states a picture can show. Each family of pictures draws just the few it lists, and suffix()
// turns the state into the end of the picture's name.
enum class look { normal, over, pressed, pressed_over, disabled, off, off_over, on, on_over, drag };

const char* suffix(look l) {
  switch (l) {
    case look::normal:
      return "";
    case look::over:
      return "_over";
    case look::pressed:
      return "_pressed";
    case look::pressed_over:
      return "_pressed_over";
    case look::disabled:
      return "_disabled";
    case look::off:
      return "_off";
    case look::off_over:
      return "_off_over";
    case look::on:
      return "_on";
    case look::on_over:
      return "_on_over";
    case look::drag:
      return "_drag";
  }
  // The cases above cover the whole enum. A state added without a case would end up here and share
  // its name with the normal picture.
  return "";
}

// Covers the push buttons' looks; two-state controls ask is_on() instead.
bool is_lit(look l) { return l == look::pressed || l == look::pressed_over; }

// Button bodies and the glyphs on them.
color body_of(look l) {
  // Looks without a case of their own share the rest shade, so a body drawn for disabled or off
  // would look like a normal one.
  switch (l) {
    case look::over:
      return {84, 92, 110};
    case look::pressed:
      return accent;
    case look::pressed_over:
      return accent.lighter(0.14);
    default:
      return {66, 72, 86};
  }
}

color glyph_of(look l) {
  // Tested first so that pressed_over is as white as pressed; the pointer changes the glyph's
  // colour on unlit buttons alone.
  if (is_lit(l)) return white;
  return l == look::over ? color{242, 246, 252} : color{198, 208, 222};
}

// A channel's own tint at rest, brighter under the pointer, white while lit.
color tinted(color tint, look l) {
  if (is_lit(l)) return white;
  return l == look::over ? tint.lighter(0.35) : tint;
}

using glyph = std::function<void(canvas&, look)>;

// Gathers the finished pictures in the order they are added. It doesn't check for a name used
// twice, so the drawing functions have to keep their names distinct.
class pictures {
 public:
  // Moves the list out, so it belongs after the last add().
  img::named_images take() { return std::move(entries_); }

  void add(const std::string& base, look l, img::image picture) {
    entries_.emplace_back(base + suffix(l) + ".tga", std::move(picture));
  }
  // For pictures without states. The name comes out the same as with look::normal, so one base
  // name must not go through both forms.
  void add(const std::string& name, img::image picture) {
    entries_.emplace_back(name + ".tga", std::move(picture));
  }

 private:
  img::named_images entries_;
};

// Covers the canvas from edge to edge, so it has to come before the glyph, which is painted over
// it.
void body(canvas& c, look l, double radius) {
  shape s;
  s.round_rect(0, 0, c.width(), c.height(), radius);
  c.fill(s, body_of(l));
}

// ---- glyphs of the 17 x 17 option buttons (centre 8.5, 8.5) ----

void letter_glyph(canvas& c, char ch, color col) {
  // At k = 1 the letter is 8 pixels high, from 4.5 to 12.5. An A, 5.6 wide, starts at 8.5 - 2.8 =
  // 5.7 and ends at 11.3.
  const double k = 1.0;
  const double w = letter_width(ch) * k;
  shape s;
  add_letter(s, ch, 8.5 - w / 2, 8.5 - 4 * k, k, stroke);
  c.fill(s, col);
}

void audio_glyph(canvas& c, color col) {
  shape s;
  // The cone's mouth lies on x = 8.5, the centre of both arcs. Angle 0 points right, so -50 to 50
  // opens the waves away from the cone; the outer one reaches 8.5 + 5 + 0.75 = 14.25.
  s.polygon({{3.5, 6.5}, {5.5, 6.5}, {8.5, 3.5}, {8.5, 13.5}, {5.5, 10.5}, {3.5, 10.5}});
  s.arc(8.5, 8.5, 2.6, stroke, -50, 50);
  s.arc(8.5, 8.5, 5.0, stroke, -50, 50);
  c.fill(s, col);
}

void background_glyph(canvas& c, color col) {
  shape frame;
  frame.round_frame(3.5, 3.5, 13.5, 13.5, 1.5, 1.4);
  c.fill(frame, col);
  shape half;
  // The half below the rising diagonal; above it the button's body stays visible inside the frame.
  half.polygon({{3.5, 13.5}, {13.5, 3.5}, {13.5, 13.5}});
  c.fill(half, col);
}

void metadata_glyph(canvas& c, color col) {
  shape s;
  s.round_frame(4, 2.5, 13, 14.5, 1.5, 1.4);
  s.rect(6, 5.5, 11, 6.9);
  s.rect(6, 8.3, 11, 9.7);
  s.rect(6, 11.1, 9.5, 12.5);
  c.fill(s, col);
}

// Stereo glasses; a filled lens is an eye that is shown.
void stereo_glyph(canvas& c, color col, bool left, bool right) {
  shape s;
  const double r = 2.9;
  // A ring's radius is that of its middle line, so a filled lens needs r + stroke / 2 = 3.65 to be
  // as large as an open one.
  for (const auto& [cx, filled] : {std::pair{5.0, left}, std::pair{12.0, right}}) {
    if (filled)
      s.circle(cx, 9.5, r + stroke / 2);
    else
      s.ring(cx, 9.5, r, stroke);
  }
  // From 200 to 340 degrees the arc passes over 270, the top, and so forms the bridge between the
  // lenses.
  s.arc(8.5, 9.5, 1.6, stroke, 200, 340);
  s.line({2.2, 8.6}, {1.3, 5.6}, stroke);
  s.line({14.8, 8.6}, {15.7, 5.6}, stroke);
  c.fill(s, col);
}

void external_glyph(canvas& c, color col) {
  shape front;
  front.round_rect(2.5, 6.5, 10.5, 12.5, 1);
  front.rect(5, 13.5, 8, 14.8);
  // The front window's outline grown by 1.5 pixels. Cut out of the back frame, it leaves a margin
  // of bare body, so the two windows stay apart though they have one colour.
  shape gap;
  gap.round_rect(1, 5, 12, 14, 1.5);
  shape back;
  back.round_frame(6.5, 2.5, 14.5, 8.5, 1, 1.4);
  back.cut(gap);
  c.fill(back, col);
  c.fill(front, col);
}

void grid_glyph(canvas& c, color col) {
  shape lines;
  // Lines one pixel wide on whole pixels stay sharp. Inside the frame, which takes 2 to 3 and 14
  // to 15, they leave cells of 3 pixels: 3 to 6, 7 to 10 and 11 to 14.
  for (const double v : {6.0, 10.0}) {
    lines.rect(v, 2, v + 1, 15);
    lines.rect(2, v, 15, v + 1);
  }
  c.fill(lines, col);
  shape frame;
  frame.round_frame(2, 2, 15, 15, 1, 1);
  c.fill(frame, col.with_alpha(0.55));
}

void info_glyph(canvas& c, color col) {
  shape s;
  s.ring(8.5, 8.5, 5.6, stroke);
  s.circle(8.5, 5.7, 1.0);
  s.rect(7.8, 7.4, 9.2, 11.9);
  c.fill(s, col);
}

void properties_glyph(canvas& c, color col) {
  shape rails;
  shape knobs;
  // rows and knob_x go together by index, one rail and one knob for each.
  const double rows[] = {4.5, 8.5, 12.5};
  const double knob_x[] = {6.0, 11.0, 8.0};
  for (int i = 0; i < 3; ++i) {
    rails.rect(3, rows[i] - 0.6, 14, rows[i] + 0.6);
    knobs.circle(knob_x[i], rows[i], 1.9);
  }
  // The rails go first, so that the stronger knobs cover them where they cross.
  c.fill(rails, col.with_alpha(0.7));
  c.fill(knobs, col);
}

void safe_area_glyph(canvas& c, color col) {
  shape outer;
  outer.round_frame(2, 3.5, 15, 13.5, 1, 1.3);
  c.fill(outer, col);
  shape inner;
  // Cutting a rectangle 1.2 smaller on each side leaves an outline of that thickness with square
  // corners.
  inner.rect(5, 6, 12, 11).cut(shape().rect(6.2, 7.2, 10.8, 9.8));
  c.fill(inner, col.with_alpha(0.8));
}

void server_glyph(canvas& c, color col) {
  shape s;
  s.ring(8.5, 8.5, 5.6, stroke);
  // Half as high as the ring's radius is wide, 5.6, so this meridian meets the circle at top and
  // bottom; the bar below is the equator.
  s.ellipse_ring(8.5, 8.5, 2.4, 5.6, 1.3);
  s.rect(3, 7.85, 14, 9.15);
  c.fill(s, col);
}

void transparent_glyph(canvas& c, color col) {
  // A checkerboard of nine 3-pixel cells from 4 to 13. Cells with an even i + j go to light, five
  // of them, and the other four to dark; two shapes are needed because each is filled with its own
  // opacity.
  shape light, dark;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      ((i + j) % 2 ? dark : light).rect(4 + 3 * i, 4 + 3 * j, 7 + 3 * i, 7 + 3 * j);
  c.fill(light, col);
  c.fill(dark, col.with_alpha(0.3));
}

void vsync_glyph(canvas& c, color col) {
  shape s;
  // One pulse of a square wave, 1.4 thick: low from 2, up at 5, level to 12, down again and low to
  // 15. Neighbouring pieces overlap at the corners, which closes them.
  s.rect(2, 11, 6, 12.4);
  s.rect(5, 5, 6.4, 12.4);
  s.rect(5, 5, 12, 6.4);
  s.rect(10.6, 5, 12, 12.4);
  s.rect(10.6, 11, 15, 12.4);
  c.fill(s, col);
}

// Resolution: the square in blocks of 1, 2 x 2 or 4 x 4 samples.
void quality_glyph(canvas& c, color col, int blocks) {
  // The square stays 8 pixels wide, from 4.5 to 12.5, whatever the count: 4 blocks give cells of 2
  // pixels, 2 give cells of 4. With 1 block the single cell is light and dark stays empty. blocks
  // must be above zero.
  const double size = 8.0 / blocks;
  shape light, dark;
  for (int j = 0; j < blocks; ++j)
    for (int i = 0; i < blocks; ++i)
      ((i + j) % 2 ? dark : light)
          .rect(4.5 + size * i, 4.5 + size * j, 4.5 + size * (i + 1), 4.5 + size * (j + 1));
  c.fill(light, col);
  c.fill(dark, col.with_alpha(0.45));
  shape frame;
  frame.round_frame(2.5, 2.5, 14.5, 14.5, 1.5, 1.2);
  c.fill(frame, col.with_alpha(0.8));
}

// Each picture gets a canvas of its own. The glyph is handed the look as well as the canvas, since
// it chooses its colour by itself.
img::image option_button(look l, const glyph& g) {
  canvas c(17, 17);
  body(c, l, 3);
  g(c, l);
  return c.bgra();
}

void option_buttons(pictures& out) {
  const look four[] = {look::normal, look::over, look::pressed, look::pressed_over};
  // The three helpers here wrap drawing functions with different parameters into the one glyph
  // signature, so that a single table can hold them. They capture by value, because the wrapped
  // glyph outlives the helper's arguments.
  auto plain = [](void (*draw)(canvas&, color)) {
    return glyph([draw](canvas& c, look l) { draw(c, glyph_of(l)); });
  };
  auto channel = [](char ch, color tint) {
    return glyph([ch, tint](canvas& c, look l) { letter_glyph(c, ch, tinted(tint, l)); });
  };
  auto stereo = [](bool left, bool right) {
    return glyph([left, right](canvas& c, look l) { stereo_glyph(c, glyph_of(l), left, right); });
  };
  const std::pair<const char*, glyph> families[] = {
      {"a", channel('A', {232, 232, 236})},
      {"audio", plain(audio_glyph)},
      {"b", channel('B', blue)},
      {"bg", plain(background_glyph)},
      {"button_metadata", plain(metadata_glyph)},
      {"button_stereo", stereo(true, true)},
      {"button_stereo_l", stereo(true, false)},
      {"button_stereo_r", stereo(false, true)},
      {"ext", plain(external_glyph)},
      {"g", channel('G', green)},
      {"grid", plain(grid_glyph)},
      {"info", plain(info_glyph)},
      {"l", channel('L', {196, 196, 200})},
      {"properties", plain(properties_glyph)},
      {"r", channel('R', red)},
      {"safe", plain(safe_area_glyph)},
      {"server", plain(server_glyph)},
      {"transp_bg", plain(transparent_glyph)},
      {"vsync", plain(vsync_glyph)},
      {"z", channel('Z', {176, 150, 240})},
  };
  // Twenty families in four looks give 80 pictures.
  for (const auto& [base, draw] : families)
    for (const look l : four) out.add(base, l, option_button(l, draw));

  const std::pair<const char*, int> qualities[] = {
      {"quality_full", 4}, {"quality_half", 2}, {"quality_quarter", 1}};
  // These come without a plain pressed look. The lambda takes its own copy of blocks out of the
  // structured binding.
  for (const auto& [base, blocks] : qualities)
    for (const look l : {look::normal, look::over, look::pressed_over})
      out.add(base, l, option_button(l, [blocks = blocks](canvas& c, look s) {
                quality_glyph(c, glyph_of(s), blocks);
              }));
}

// ---- transport buttons: bodies and faces ----

void button_backgrounds(pictures& out) {
  const look four[] = {look::normal, look::over, look::pressed, look::pressed_over};
  for (const look l : four) {
    canvas c(80, 24);
    body(c, l, 4);
    out.add("button", l, c.bgra());
  }
  // The full-screen bar lies over the picture: its bodies let some of it through.
  for (const look l : four) {
    canvas c(52, 19);
    shape s;
    s.round_rect(0, 0, 52, 19, 4);
    // Written out instead of calling body(), which has no way to pass an opacity. A lit body lets
    // less through, 0.9 against 0.78, so that it stands out over a bright picture.
    c.fill(s, body_of(l).with_alpha(is_lit(l) ? 0.9 : 0.78));
    out.add("fs_button", l, c.bgra());
  }
}

// The six from first to last are laid out by transport_arrows(), the other four by
// transport_face(). A value with a case in neither leaves the canvas unpainted.
enum class face { first, prev, back, forward, next, last, pause, loop, ping_pong, once };

// Triangles and bars laid out left to right and centred in the face.
void transport_arrows(canvas& c, face f, color col) {
  const double h = c.height();
  const double cy = h / 2;
  const double half = (h - 1) / 2;
  // Sizes follow the height and are rounded to whole pixels, to keep the bars' edges sharp. At h =
  // 11 a triangle is 9 wide and a bar 2; at h = 9 the triangle is 7, and the bar is again 2.
  const double tw = std::round((h - 1) * 0.9);
  const double bw = std::max(2.0, std::round(h * 0.2));
  const double gap = 1;
  int triangles = 0;
  bool bar_before = false, bar_after = false, pointing_left = false;
  switch (f) {
    case face::first:
      triangles = 2, bar_before = true, pointing_left = true;
      break;
    case face::prev:
      triangles = 1, bar_before = true, pointing_left = true;
      break;
    case face::back:
      triangles = 1, pointing_left = true;
      break;
    case face::forward:
      triangles = 1;
      break;
    case face::next:
      triangles = 1, bar_after = true;
      break;
    case face::last:
      triangles = 2, bar_after = true;
      break;
    default:
      return;
  }
  // Triangles touch each other, and the gap comes once, beside the bar. For first at 27 x 11 that
  // is 2 * 9 + 2 + 1 = 21, so drawing starts at x = 3.
  const double total = triangles * tw + (bar_before || bar_after ? bw + gap : 0);
  double x = std::round((c.width() - total) / 2);
  shape s;
  if (bar_before) {
    s.rect(x, 0.5, x + bw, h - 0.5);
    // Moves past the bar and its gap, so the triangles start from the same kind of left edge with
    // or without a bar.
    x += bw + gap;
  }
  for (int i = 0; i < triangles; ++i) {
    if (pointing_left)
      s.polygon({{x, cy}, {x + tw, cy - half}, {x + tw, cy + half}});
    else
      s.polygon({{x, cy - half}, {x + tw, cy}, {x, cy + half}});
    x += tw;
  }
  // x has advanced past the last triangle by now, so the bar stands one gap after its tip.
  if (bar_after) s.rect(x + gap, 0.5, x + gap + bw, h - 0.5);
  c.fill(s, col);
}

void transport_face(canvas& c, face f, color col) {
  const double w = c.width(), h = c.height();
  shape s;
  switch (f) {
    case face::pause: {
      // Each bar takes three eighths of the width, rounded down: 3 of 8 pixels, with 2 between the
      // bars.
      const double bar = std::floor(w * 3 / 8);
      s.rect(0, 0.5, bar, h - 0.5);
      s.rect(w - bar, 0.5, w, h - 0.5);
      break;
    }
    case face::loop: {
      // A circuit with an arrow on each run.
      const double line = h / 9;
      // Leaves half a line and half a pixel free outside the stroke. At h = 15 the line is 1.67
      // and r is 5.33, so the upper run lies at y = 2.17 and its outer edge at 1.33.
      const double r = (h - 2 * line) / 2 - 0.5;
      const double cy = h / 2;
      const double x0 = line + r + 0.5, x1 = w - line - r - 0.5;
      // 90 to 270 degrees is the left half circle, -90 to 90 the right one; the two straight runs
      // join their ends.
      s.arc(x0, cy, r, line, 90, 270);
      s.arc(x1, cy, r, line, -90, 90);
      s.line({x0, cy - r}, {x1, cy - r}, line);
      s.line({x0, cy + r}, {x1, cy + r}, line);
      const double a = h * 0.36, hh = h * 0.24;
      // The upper arrow points right and the lower one left, so the circuit runs clockwise. Their
      // centres at 0.6 and 0.4 of the width set them off from each other.
      const double top = w * 0.6, bottom = w * 0.4;
      s.polygon({{top - a / 2, cy - r - hh}, {top + a / 2, cy - r}, {top - a / 2, cy - r + hh}});
      s.polygon(
          {{bottom + a / 2, cy + r - hh}, {bottom - a / 2, cy + r}, {bottom + a / 2, cy + r + hh}});
      break;
    }
    case face::ping_pong: {
      const double cy = h / 2, a = h * 1.0;
      // The shaft reaches one pixel into each arrowhead, so no seam shows at the joint. At 39 x 6
      // it spans 5.5 to 33.5, while the heads' bases lie at 6.5 and 32.5.
      s.rect(a - 0.5, cy - h * 0.14, w - a + 0.5, cy + h * 0.14);
      s.polygon({{0.5, cy}, {a + 0.5, 0}, {a + 0.5, h}});
      s.polygon({{w - 0.5, cy}, {w - a - 0.5, 0}, {w - a - 0.5, h}});
      break;
    }
    case face::once: {
      const double cy = h / 2, a = h * 1.0, bar = std::max(1.5, h * 0.3);
      // The tip stops 1.5 pixels before the end bar. At 37 x 6 the bar is 1.8 wide and the tip
      // lies at 33.7; at height 4 the lower limit of 1.5 sets the bar's width.
      const double tip = w - bar - 1.5;
      s.rect(0.5, cy - h * 0.14, tip - a + 0.5, cy + h * 0.14);
      s.polygon({{tip, cy}, {tip - a, 0}, {tip - a, h}});
      s.rect(w - bar, 0, w, h);
      break;
    }
    default:
      // The arrows are filled by that function itself; the shape here is still empty, so there is
      // nothing left to paint.
      transport_arrows(c, f, col);
      return;
  }
  c.fill(s, col);
}

void transport_faces(pictures& out) {
  const struct {
    const char* name;
    face f;
    int width, height;  // of the main bar's face; the full-screen face after it
    int fs_width, fs_height;
  } faces[] = {
      {"first_frame", face::first, 27, 11, 23, 9},  {"last_frame", face::last, 27, 11, 23, 9},
      {"next_frame", face::next, 17, 11, 15, 9},    {"prev_frame", face::prev, 17, 11, 15, 9},
      {"play_back", face::back, 12, 11, 10, 9},     {"play_forward", face::forward, 12, 11, 10, 9},
      {"pause", face::pause, 8, 11, 0, 0},          {"loop", face::loop, 36, 15, 32, 13},
      {"ping-pong", face::ping_pong, 39, 6, 32, 4}, {"play_once", face::once, 37, 6, 32, 4},
  };
  const color rest{206, 214, 226};
  for (const auto& f : faces)
    for (const bool full_screen : {false, true}) {
      const int w = full_screen ? f.fs_width : f.width;
      const int h = full_screen ? f.fs_height : f.height;
      // A zero width in the table marks a face without a full-screen form, as pause has.
      if (w == 0) continue;
      const std::string name = std::string(full_screen ? "fs_" : "") + f.name;
      // Only the face is painted, without a body, and the two looks differ in nothing but its
      // colour.
      for (const look l : {look::normal, look::pressed}) {
        canvas c(w, h);
        transport_face(c, f.f, l == look::pressed ? white : rest);
        out.add(name, l, c.bgra());
      }
    }
}

// ---- fields and wide buttons of the bars ----

// The look of the bars' edit fields: a dark well with a thin frame.
void field(canvas& c, color frame) {
  shape well;
  well.rect(0, 0, c.width(), c.height());
  c.fill(well, {7, 28, 45});
  shape edge;
  // Cutting the inside away leaves an edge one pixel wide on whole pixels. It goes over the well,
  // whose outermost pixels it covers.
  edge.rect(0, 0, c.width(), c.height()).cut(shape().rect(1, 1, c.width() - 1, c.height() - 1));
  c.fill(edge, frame);
}

void clock_glyph(canvas& c, double cx, double cy, double r, color col) {
  shape s;
  s.ring(cx, cy, r, 1.3);
  // One polyline runs through the centre, so both hands share a joint there: one goes straight up
  // by 0.6 of the radius, the other right and slightly down.
  s.polyline({{cx, cy - r * 0.6}, {cx, cy}, {cx + r * 0.5, cy + r * 0.25}}, 1.3);
  c.fill(s, col);
}

void range_glyph(canvas& c, double cx, double cy, double half_width, double half_height,
                 color col) {
  shape s;
  // Two square brackets with a line between them. With half_width 6 about 9.5 the brackets stand
  // at 3.5 and 15.5; the line starts where their 3-pixel arms end, from 6.5 to 12.5.
  const double x0 = cx - half_width, x1 = cx + half_width, y0 = cy - half_height,
               y1 = cy + half_height;
  s.rect(x0, y0, x0 + 1.4, y1);
  s.rect(x0, y0, x0 + 3, y0 + 1.4);
  s.rect(x0, y1 - 1.4, x0 + 3, y1);
  s.rect(x1 - 1.4, y0, x1, y1);
  s.rect(x1 - 3, y0, x1, y0 + 1.4);
  s.rect(x1 - 3, y1 - 1.4, x1, y1);
  s.rect(x0 + 3, cy - 0.6, x1 - 3, cy + 0.6);
  c.fill(s, col);
}

void wide_buttons(pictures& out) {
  const color field_frame{30, 67, 94};
  for (const look l : {look::normal, look::over}) {
    canvas c(46, 19);
    field(c, l == look::over ? panel_caption : field_frame);
    out.add("fps", l, c.bgra());
  }
  // The two halves of the frame-rate switch: a fixed rate ticks evenly, a free
  // one follows the display.
  for (const bool fixed : {true, false})
    for (const look l : {look::normal, look::over, look::pressed}) {
      canvas c(46, 9);
      body(c, l, 2);
      shape s;
      if (fixed) {
        // Five ticks, 5 pixels apart from 13 to 33. The last one ends at 34.4, exactly where the
        // base line below ends.
        for (int i = 0; i < 5; ++i) s.rect(13 + 5 * i, 2, 14.4 + 5 * i, 7);
        s.rect(13, 6, 34.4, 7);
      } else {
        std::vector<point> wave;
        for (int i = 0; i <= 40; ++i) {
          // Forty segments draw one full sine period from x = 12 to 34, fine enough to look
          // curved. The minus sign below makes the wave rise first, since y grows downwards.
          const double x = 12 + 22.0 * i / 40;
          wave.push_back({x, 4.5 - 2 * std::sin((x - 12) / 22 * 2 * 3.14159265)});
        }
        s.polyline(wave, 1.3);
      }
      c.fill(s, glyph_of(l));
      out.add(fixed ? "fps_fixed" : "fps_free", l, c.bgra());
    }
  {
    canvas c(41, 20);
    field(c, field_frame);
    clock_glyph(c, 8.5, 10, 4.6, orange);
    out.add("time", c.bgra());
  }
  {
    canvas c(41, 20);
    field(c, field_frame);
    range_glyph(c, 9.5, 10, 6, 5, teal);
    out.add("work_area", c.bgra());
  }
  for (const look l : {look::normal, look::over, look::pressed, look::pressed_over}) {
    canvas c(39, 17);
    body(c, l, 3);
    shape key;
    key.ring(13.5, 8.5, 3.0, 1.6);
    // The shaft starts inside the ring's stroke, whose outer edge is at 13.5 + 3 + 0.8 = 17.3, and
    // the two teeth start inside the shaft, so the key is one piece.
    key.rect(16.3, 7.75, 27, 9.25);
    key.rect(22.3, 9.0, 23.8, 11.8);
    key.rect(25.4, 9.0, 27, 12.2);
    c.fill(key, glyph_of(l));
    out.add("key", l, c.bgra());
  }
  for (const look l : {look::normal, look::pressed}) {
    canvas c(43, 17);
    body(c, l, 3);
    shape frame;
    frame.round_frame(13.5, 3.5, 29.5, 13.5, 1, 1.3);
    // The frame is weaker than the lines within it, so that the text stays the stronger mark at
    // this size.
    c.fill(frame, glyph_of(l).with_alpha(0.75));
    shape lines;
    lines.rect(16, 9, 27, 10.3);
    lines.rect(16, 11, 23, 12.3);
    lines.rect(16, 5.7, 20, 7);
    c.fill(lines, glyph_of(l));
    out.add("data_overlay", l, c.bgra());
  }
  for (const bool up : {false, true})
    for (const look l : {look::normal, look::pressed}) {
      canvas c(9, 8);
      // At rest the arrow has no body behind it; pressing adds one.
      if (l == look::pressed) {
        shape back;
        back.round_rect(0, 0, 9, 8, 1.5);
        c.fill(back, {84, 92, 110});
      }
      shape arrow;
      // The two arrows mirror each other about y = 4, the middle of the canvas.
      if (up)
        arrow.polygon({{1, 6}, {4.5, 2}, {8, 6}});
      else
        arrow.polygon({{1, 2}, {4.5, 6}, {8, 2}});
      c.fill(arrow, l == look::pressed ? white : color{160, 168, 182});
      out.add(up ? "scroll_up" : "scroll_down", l, c.bgra());
    }
}

// ---- the property panel's small controls ----

void panel_buttons(pictures& out) {
  for (const char* base : {"button_panel_next", "button_panel_previous", "button_x"})
    for (const look l : {look::normal, look::disabled, look::over, look::pressed}) {
      canvas c(11, 11);
      // A back appears under the pointer or while pressed; at rest and disabled the glyph stands
      // alone, told apart by colour.
      if (l == look::over || l == look::pressed) {
        shape back;
        back.round_rect(0, 0, 11, 11, 2);
        c.fill(back, l == look::pressed ? accent : panel_frame);
      }
      const color col = l == look::disabled  ? panel_dim
                        : l == look::over    ? panel_text
                        : l == look::pressed ? white
                                             : panel_caption;
      shape s;
      // Made a string so that the comparisons below look at the text; == between char pointers
      // would compare addresses.
      const std::string name = base;
      if (name == "button_panel_next")
        s.polygon({{3.5, 2}, {8.5, 5.5}, {3.5, 9}});
      else if (name == "button_panel_previous")
        s.polygon({{7.5, 2}, {2.5, 5.5}, {7.5, 9}});
      else
        s.line({3, 3}, {8, 8}, 1.6).line({8, 3}, {3, 8}, 1.6);
      c.fill(s, col);
      out.add(base, l, c.bgra());
    }
}

// disabled says nothing about on or off, so each control picks the form it takes: the check box is
// drawn empty, the lock bracket closed, the colour switch as a hollow square and the scale switch
// as two squares.
const look two_state_looks[] = {look::disabled, look::off, look::off_over, look::on, look::on_over};

bool is_on(look l) { return l == look::on || l == look::on_over; }
bool hovered(look l) { return l == look::off_over || l == look::on_over; }

void check_boxes(pictures& out) {
  for (const look l : two_state_looks) {
    canvas c(11, 11);
    shape box;
    box.round_rect(0, 0, 11, 11, 2);
    if (is_on(l)) {
      // When on, the box is solid and the tick is painted over it in the dark navy, so the
      // contrast is the reverse of the empty box.
      c.fill(box, hovered(l) ? panel_text : panel_caption);
      shape tick;
      tick.polyline({{2.7, 5.6}, {4.6, 7.6}, {8.4, 3.3}}, 1.6);
      c.fill(tick, navy);
    } else {
      // The dark inside starts one pixel in, where the frame of width 1 around it ends.
      c.fill(shape().round_rect(1, 1, 10, 10, 1), panel_inner);
      shape frame;
      frame.round_frame(0, 0, 11, 11, 2, 1);
      c.fill(frame, l == look::disabled ? panel_dim
                    : hovered(l)        ? panel_text
                                        : color{70, 125, 165});
    }
    out.add("checkbox", l, c.bgra());
  }
}

color two_state_color(look l) {
  // On and off get the same colour, so a control drawn with this has to show the difference by its
  // shape.
  return l == look::disabled ? panel_dim : hovered(l) ? panel_text : panel_caption;
}

// The bracket that links two or three rows of fields; open, it is broken.
void lock_brackets(pictures& out) {
  for (const auto& [base, height] : {std::pair{"panel_lock2", 21}, std::pair{"panel_lock3", 42}})
    for (const look l : two_state_looks) {
      // A disabled bracket is drawn closed. The open form is one pixel narrower, so the picture's
      // width changes with the state, and whoever places it must go by the picture's own size.
      const bool linked = is_on(l) || l == look::disabled;
      canvas c(linked ? 10 : 9, height);
      // For the height of 21 the arms lie at 2.5 and 18.5 and the middle at 10.5. The open form
      // leaves out 3 pixels on each side of the middle, from 7.5 to 13.5, where the closed one has
      // its knob.
      const double top = 2.5, bottom = height - 2.5, mid = height / 2.0;
      const double x = linked ? 6.0 : 5.5;
      shape s;
      if (linked) {
        s.polyline({{0.8, top}, {x, top}, {x, bottom}, {0.8, bottom}}, 1.4);
        s.circle(x, mid, 2.4);
      } else {
        s.polyline({{0.8, top}, {x, top}, {x, mid - 3}}, 1.4);
        s.polyline({{x, mid + 3}, {x, bottom}, {0.8, bottom}}, 1.4);
      }
      c.fill(s, two_state_color(l));
      out.add(base, l, c.bgra());
    }
}

// The link switches beside split fields: on means the colour row is split into
// its three channels, and the scale is one value for both axes.
void link_switches(pictures& out) {
  for (const look l : two_state_looks) {
    canvas c(7, 7);
    if (is_on(l)) {
      // Three stripes of 2 pixels with half a pixel between them fill the width of 7. They have
      // colours of their own, so hovering lightens them by k instead of going through
      // two_state_color().
      const double k = hovered(l) ? 0.25 : 0;
      c.fill(shape().rect(0, 0.5, 2, 6.5), red.lighter(k));
      c.fill(shape().rect(2.5, 0.5, 4.5, 6.5), green.lighter(k));
      c.fill(shape().rect(5, 0.5, 7, 6.5), blue.lighter(k));
    } else if (l == look::disabled) {
      // A hollow square, where the off states get a filled one, so disabled differs by form as
      // well as by colour.
      c.fill(shape().rect(0, 0, 7, 7).cut(shape().rect(1, 1, 6, 6)), panel_dim);
    } else {
      c.fill(shape().round_rect(0.5, 0.5, 6.5, 6.5, 1), two_state_color(l));
    }
    out.add("split_color", l, c.bgra());
  }
  for (const look l : two_state_looks) {
    const bool one = is_on(l);
    // One value is a single 3-pixel square, two values are two of them a pixel apart. The canvas
    // shrinks with the content, so the on pictures are 3 wide and the others 7.
    canvas c(one ? 3 : 7, 3);
    shape s;
    s.rect(0, 0, 3, 3);
    if (!one) s.rect(4, 0, 7, 3);
    c.fill(s, two_state_color(l));
    out.add("split_scale", l, c.bgra());
  }
}

// ---- timeline ----

void timeline_pictures(pictures& out) {
  {
    canvas c(100, 17);
    c.vertical_gradient({{60, 65, 77}, {46, 50, 60}, {40, 44, 53}});
    out.add("timeline_bg", c.bgra());
  }
  {
    // Same size and number of stops as timeline_bg; just the colours differ.
    canvas c(100, 17);
    c.vertical_gradient({{58, 92, 98}, {44, 74, 80}, {38, 64, 70}});
    out.add("work_area_bg", c.bgra());
  }
  for (const bool left : {true, false})
    for (const look l : {look::normal, look::drag}) {
      canvas c(5, 13);
      shape s;
      // The spine takes the outer 2 of the 5 pixels, 0 to 2 on the left handle and 3 to 5 on the
      // right. With the arms across the full width, each bracket opens towards the other.
      const double spine = left ? 0 : 3;
      s.rect(spine, 0, spine + 2, 13);
      s.rect(0, 0, 5, 2);
      s.rect(0, 11, 5, 13);
      c.fill(s, l == look::drag ? orange : color{178, 188, 204});
      out.add(left ? "tm_handle_left" : "tm_handle_right", l, c.bgra());
    }
}

// ---- track rows and the viewer ----

// The eye, loudspeaker and transfer marks of the track rows are coverage
// masks: white, so that the colour they are painted in is theirs.
void track_marks(pictures& out) {
  {
    canvas c(18, 12);
    // The eye's outline comes from two circles of radius 10.2 with centres 7.6 below and above the
    // middle. Their overlap is a pointed lens, 10.2 - 7.6 = 2.6 high on each side of the middle
    // and about 6.8 wide on each side of x = 9.
    const double cy = 6, r = 10.2, offset = 7.6;
    shape lids;
    lids.custom(
        [=](double x, double y) {
          const double dx = x - 9;
          // A point lies in a lens when both circles contain it. The outline is what the lens of
          // radius r + 0.7 has beyond the one of r - 0.7, so its thickness across the arc is 1.4.
          const bool outer = std::hypot(dx, y - (cy + offset)) <= r + 0.7 &&
                             std::hypot(dx, y - (cy - offset)) <= r + 0.7;
          const bool inner = std::hypot(dx, y - (cy + offset)) <= r - 0.7 &&
                             std::hypot(dx, y - (cy - offset)) <= r - 0.7;
          return outer && !inner;
        },
        0, 0, 18, 12);
    lids.circle(9, cy, 2.9);
    // Cut after the pupil has been added, since this highlight is a hole in it.
    lids.cut(shape().circle(10.1, cy - 1.1, 0.9));
    c.fill(lids, white);
    out.add("visible", c.bgra());
  }
  {
    canvas c(16, 10);
    shape s;
    s.round_frame(0.5, 0.5, 15.5, 9.5, 1.5, 1.2);
    std::vector<point> curve;
    for (int i = 0; i <= 24; ++i) {
      const double t = i / 24.0;
      // Eases in and out: e is 0, 0.5 and 1 at t = 0, 0.5 and 1, and level at both ends. The curve
      // rises from (3, 7.3) through (8, 5) to (13, 2.7).
      const double e = t * t * (3 - 2 * t);
      curve.push_back({3 + 10 * t, 7.3 - 4.6 * e});
    }
    s.polyline(curve, 1.3);
    c.fill(s, white);
    out.add("transfer", c.bgra());
  }
  {
    canvas c(13, 12);
    shape s;
    s.polygon({{0.5, 4}, {3, 4}, {6.5, 0.8}, {6.5, 11.2}, {3, 8}, {0.5, 8}});
    // Both waves centre on the cone's mouth; the outer one ends at 6.5 + 4.9 + 0.7 = 12.1, inside
    // the 13 pixels of the canvas.
    s.arc(6.5, 6, 2.6, 1.4, -55, 55);
    s.arc(6.5, 6, 4.9, 1.4, -55, 55);
    c.fill(s, white);
    out.add("audible", c.bgra());
  }
}

void info_bar_icons(pictures& out) {
  const color col{206, 214, 226};
  {
    canvas c(10, 7);
    // These icons are too small for outlines, so they are set pixel by pixel: a string is a row
    // and a character a column. Ten characters by seven rows match the 10 x 7 canvas, and the two
    // have to be changed together.
    c.pixels(0, 0,
             {"###....###", "#........#", "..........", "..........", "..........", "#........#",
              "###....###"},
             col);
    // A second pass with a weaker colour. The two empty strings skip rows 0 and 1, so the mark
    // lies in rows 2 to 4, the middle of the seven.
    c.pixels(0, 0, {"", "", "...+##+...", "..######..", "...+##+..."}, col.with_alpha(0.8));
    out.add("small_icon_aspect", c.bgra());
  }
  {
    canvas c(8, 7);
    c.pixels(0, 0,
             {"..######", "..#....#", "######.#", "######.#", "########", "######..", "######.."},
             col);
    out.add("small_icon_layer", c.bgra());
  }
  {
    canvas c(9, 9);
    c.pixels(0, 0,
             {"#########", "#########", "##.....##", "##.....##", "##.....##", "##.....##",
              "##.....##", "#########", "#########"},
             col);
    out.add("small_icon_mask", c.bgra());
  }
  {
    canvas c(7, 7);
    c.pixels(0, 0, {".#.#.#.", "#######", "#######", "##...##", "#######", "#######", ".#.#.#."},
             col);
    out.add("small_icon_ram", c.bgra());
  }
  {
    canvas c(6, 7);
    c.pixels(0, 0, {"...#..", "..##..", "####.#", "####.#", "####.#", "..##..", "...#.."}, col);
    out.add("small_icon_volume", c.bgra());
  }
  {
    canvas c(9, 9);
    shape s;
    s.ring(3.6, 3.6, 2.8, 1.4);
    // The handle starts at 5.8, just inside the ring's outer edge, which lies near 6.07 on the
    // diagonal, so lens and handle join. Slanted and round forms need a shape here instead of a
    // pixel map.
    s.line({5.8, 5.8}, {8.2, 8.2}, 2.0);
    c.fill(s, col);
    out.add("small_icon_zoom", c.bgra());
  }
}

void panel_pieces(pictures& out) {
  {
    // The colour spot's swatch, a one-plane mask placed by its top-left corner.
    canvas c(15, 15);
    c.fill(shape().rect(1, 1, 14, 14), white);
    img::image mask = c.coverage();
    // Has to be set before the next line, which moves the image into the list.
    mask.center = {0, 0, 15, 15, 0, 0, 0, 0};
    out.add("color_spot", std::move(mask));
  }
  {
    // Title bands of the panels, painted row by row: a lit edge, then a gentle fall.
    canvas c(1, 18);
    // One column is enough, as the band changes from top to bottom alone.
    c.vertical_gradient({{58, 104, 138}, {38, 80, 110}, {28, 64, 92}, {20, 50, 74}});
    out.add("panel_title", c.bgr());
  }
}

void adjustment_placeholder(pictures& out) {
  canvas c(100, 100);
  shape dashes;
  dashes.round_frame(4, 4, 96, 96, 10, 2.2);
  shape gaps;
  // Each turn cuts one strip down and one across the whole canvas, so all four sides are broken at
  // once. Strips of 3 pixels start at 16, 22 and so on to 82, which leaves dashes of 3 between
  // them and the rounded corners whole.
  for (int i = 0; i < 12; ++i) {
    const double p = 16 + i * 6.0;
    gaps.rect(p, 0, p + 3, 100);
    gaps.rect(0, p, 100, p + 3);
  }
  dashes.cut(gaps);
  c.fill(dashes, white.with_alpha(0.45));
  // A separate shape, because the strips cut above would run through it as well, and because it is
  // filled more strongly.
  shape disc;
  disc.ring(50, 50, 20, 3.5);
  // Adds the left half of the disc to the ring, which makes a half-filled circle; the box from
  // (30, 30) to (50, 70) encloses just that half.
  disc.custom([](double x, double y) { return x < 50 && std::hypot(x - 50, y - 50) <= 20; }, 30, 30,
              50, 70);
  c.fill(disc, white.with_alpha(0.75));
  out.add("adjustment_placeholder", c.bgra());
}

// The product mark: a play symbol in an orange tile and the name in stroke
// capitals; the second form adds the "64" of the 64-bit program.
img::image logo(int width, bool with_64) {
  const char* name = "VELKARO";
  const double tile = 36, gap = 7;
  const double k = 2.6, thick = 3.6, spacing = 6.5;               // the name: 21 pixels high
  const double dk = 1.3, digit_thick = 2.0, digit_spacing = 1.2;  // "64": 10.4 high
  double word = 0;
  // Spacing goes between letters, so the last one, followed by the terminator, gets none. The name
  // is (37.8 * 2.6) + 6 * 6.5 = 137.28 wide, measured between the middle lines of its outer
  // strokes.
  for (const char* p = name; *p; ++p) word += letter_width(*p) * k + (p[1] ? spacing : 0);
  const double digits = (letter_width('6') + letter_width('4')) * dk + digit_spacing;
  // thick adds the half stroke at each end of the name. Without the digits the total is 183.88, so
  // at a width of 192 the mark starts at x = 4.
  const double total = tile + gap + word + thick + (with_64 ? 2 + digits + digit_thick / 2 : 0);
  const double left = std::round((width - total) / 2);

  canvas c(width, 46);
  const double top = 5;
  c.fill(shape().round_rect(left, top, left + tile, top + tile, 8.5), orange);
  // The triangle's corners average about 18.2 across and 18 down, close to the tile's centre at
  // 18. Its box sits further right, which is what makes a play symbol look centred.
  c.fill(shape().polygon(
             {{left + 13.5, top + 9.5}, {left + 27.5, top + 18}, {left + 13.5, top + 26.5}}),
         {20, 24, 32});
  // add_letter() places the middle of a stroke, so half the thickness is added to keep the whole
  // gap free beside the tile.
  double x = left + tile + gap + thick / 2;
  shape letters;
  for (const char* p = name; *p; ++p) {
    // At k = 2.6 the letters run from 12.6 to 33.4, centred on y = 23 like the tile, which spans 5
    // to 41.
    add_letter(letters, *p, x, 23 - 4 * k, k, thick);
    x += letter_width(*p) * k + spacing;
  }
  c.fill(letters, {232, 238, 246});
  if (with_64) {
    shape marks;
    // The loop has added a spacing after the last letter too; it is taken back here. Half of each
    // stroke then leads from middle line to edge, with 2 pixels free between name and digits.
    double dx = x - spacing + thick / 2 + 2 + digit_thick / 2;
    for (const char d : {'6', '4'}) {
      // Smaller and starting at y = 9.2, the digits stand raised beside the upper part of the
      // name.
      add_letter(marks, d, dx, 11 - thick / 2, dk, digit_thick);
      dx += letter_width(d) * dk + digit_spacing;
    }
    c.fill(marks, {35, 141, 211});
  }
  return c.bgra();
}

}  // namespace

// Each group adds its pictures to the one list and shares nothing else with the others, so their
// order decides just the order of the entries. A new group has to be called here before take(),
// with names that no other group uses.
img::named_images interface_pictures() {
  pictures out;
  option_buttons(out);
  button_backgrounds(out);
  transport_faces(out);
  wide_buttons(out);
  panel_buttons(out);
  check_boxes(out);
  lock_brackets(out);
  link_switches(out);
  timeline_pictures(out);
  track_marks(out);
  info_bar_icons(out);
  panel_pieces(out);
  adjustment_placeholder(out);
  out.add("velkaro_logo", logo(192, false));
  // Wider by 10 pixels for the digits; logo() centres its content but doesn't scale it, so a
  // longer mark needs a larger width here.
  out.add("velkaro_logo_64", logo(202, true));
  return out.take();
}

}  // namespace pack
