// The NewTek channel, its frame fields and the U Y V Y row packer.
#include "viewer/output/rtme_output.h"

#include <algorithm>
#include <utility>

#include "foundation/image.h"
#include "platform/clock.h"
#include "viewer/output/frame_copy.h"

namespace vkr::output {

// Binds the card library's calls by name and sends pictures to its output channel as two
// interlaced U Y V Y fields. open obtains the channel and fixes the output size; send then takes a
// free card frame, has the picture cropped or centred into its fields and gives the card frame
// back. Without an open channel send refuses the picture.
rtme_library::rtme_library(platform::library lib) : lib_(std::move(lib)) {
  create = lib_.entry<rtme_output_CreateEx_fn>("rtme_output_CreateEx");
  destroy = lib_.entry<rtme_output_Delete_fn>("rtme_output_Delete");
  output_to_down_key = lib_.entry<rtme_output_route_fn>("rtme_output_OutputToDownKey");
  output_to_main = lib_.entry<rtme_output_route_fn>("rtme_output_OutputToMain");
  alloc_frame = lib_.entry<rtme_output_AllocFrame_fn>("rtme_output_AllocFrame");
  field_buffer = lib_.entry<rtme_output_GetFrameFieldBuffer_fn>("rtme_output_GetFrameFieldBuffer");
  send_frame = lib_.entry<rtme_output_SendFrame_fn>("rtme_output_SendFrame");
}

// One absent entry rules out the whole library, since open and send call them unchecked.
bool rtme_library::complete() const {
  return create && destroy && output_to_down_key && output_to_main && alloc_frame && field_buffer &&
         send_frame;
}

std::shared_ptr<const rtme_library> process_rtme_library() {
  static const auto library =
      std::make_shared<const rtme_library>(platform::library::load("newtekrtme.dll"));
  return library;
}

// Packs planar pixels at two bytes each, in whole groups of four: n = 10 writes 8 pixels.
void pack_uyvy_row(const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r,
                   std::uint8_t* out, std::size_t n) {
  // Sums stay within 16 bits: Y at most 60324, U and V between 4336 and 61456.
  auto y = [&](std::size_t i) {
    // 4224 is 16 x 256 + 128, the black level plus rounding. White gives 220 x 255 + 4224 = 60324,
    // and so Y = 235; black gives 16.
    return static_cast<std::uint8_t>(
        static_cast<std::uint16_t>(66 * r[i] + 129 * g[i] + 25 * b[i] + 4224) >> 8);
  };
  const std::size_t groups = n / 4;
  for (std::size_t k = 0; k < groups; ++k) {
    for (std::size_t i = 4 * k; i < 4 * k + 4; i += 2) {
      // A pair shares one U, taken from its even pixel, and one V, from its odd pixel. The weights
      // add up to zero (112 - 74 - 38), so a grey gives 32896 >> 8 = 128.
      const int u = (112 * b[i] - 74 * g[i] - 38 * r[i] + 32896) >> 8;
      const int v = (112 * r[i + 1] - 94 * g[i + 1] - 18 * b[i + 1] + 32896) >> 8;
      out[2 * i] = static_cast<std::uint8_t>(u);
      out[2 * i + 1] = y(i);
      out[2 * i + 2] = static_cast<std::uint8_t>(v);
      out[2 * i + 3] = y(i + 1);
    }
  }
}

rtme_output::rtme_output(std::shared_ptr<const rtme_library> library)
    : library_(std::move(library)) {}

rtme_output::~rtme_output() { close(); }

bool rtme_output::open(ext_output_config& config) {
  close();
  if (!library_) library_ = process_rtme_library();
  if (!library_->complete()) return false;
  const std::int32_t mode = fit_rtme_mode(config);
  channel_ = library_->create("Velkaro", mode, "Velkaro", "Vkr", 0);
  if (!channel_) return false;
  width_ = config.width;
  height_ = config.height;
  library_->output_to_down_key(channel_, 0);
  library_->output_to_main(channel_, 0);
  return true;
}

void rtme_output::close() {
  // Clears channel_ along with the call, so a second close destroys nothing.
  if (channel_) library_->destroy(std::exchange(channel_, nullptr));
}

bool rtme_output::send(const img::image& frame) {
  if (!channel_) return false;
  std::int32_t a = 0, b = 0;
  void* card_frame = nullptr;
  // Waits 1 ms between tries and gives the picture up after alloc_attempts, so a busy card cannot
  // hold the caller for good.
  for (int attempt = 0; attempt < alloc_attempts; ++attempt) {
    card_frame = library_->alloc_frame(channel_, &a, &b);
    if (card_frame) break;
    platform::sleep_ms(1);
  }
  if (!card_frame) return false;
  std::int32_t pitch = 0;
  std::uint8_t* first = library_->field_buffer(channel_, card_frame, &pitch, 0);
  std::uint8_t* second = library_->field_buffer(channel_, card_frame, &pitch, 1);
  // At 486 rows the card's field 1 is the one that starts with the top row.
  if (height_ == 486) std::swap(first, second);
  // The card's frame goes back even when nothing could be written into it.
  if (first && second && has_bgr_planes(frame)) fill_fields(frame, first, second);
  library_->send_frame(channel_, card_frame, b);
  return true;
}

void rtme_output::fill_fields(const img::image& frame, std::uint8_t* first,
                              std::uint8_t* second) const {
  const std::int32_t w = frame.width, h = frame.height, W = width_, H = height_;
  // Pictures are not scaled: 800 columns on 720 start at source column 40, and 640 columns start
  // at target column 40.
  const std::int32_t source_x = w > W ? (w - W) / 2 : 0;
  const std::int32_t target_x = W > w ? (W - w) / 2 : 0;
  std::int32_t source_y = 0, target_y = 0, rows = h;
  if (h > H) {
    source_y = (h - H) / 2;
    rows = H;
  } else if (h < H) {
    target_y = (H - h) / 2;
  }
  // Two pixels share their U and V, so an odd source width is rounded down.
  const std::size_t columns = static_cast<std::size_t>(std::min(W, w & ~1));
  for (std::int32_t i = 0; i < rows; ++i) {
    std::uint8_t* field = (i & 1) ? second : first;
    // Rows alternate between the fields. With 480 rows on 576, target_y is 48, so row 5 goes to
    // the second field at row 24 + 2 = 26.
    const std::size_t field_row = static_cast<std::size_t>(target_y / 2 + i / 2);
    std::uint8_t* to = field + (field_row * W + target_x) * 2;
    const std::size_t from = static_cast<std::size_t>(source_y + i) * w + source_x;
    pack_uyvy_row(&frame.planes[0][from], &frame.planes[1][from], &frame.planes[2][from], to,
                  columns);
  }
}

}  // namespace vkr::output
