// The Bluefish card's set-up, output thread and staging copy.
#include "viewer/output/bluefish_output.h"

#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "color/table3d.h"
#include "foundation/image.h"
#include "platform/clock.h"
#include "viewer/output/device_signal.h"
#include "viewer/output/frame_copy.h"

namespace vkr::output {

bluefish_library::bluefish_library(platform::library lib) : lib_(std::move(lib)) {
  factory = lib_.entry<BlueVelvetFactory4_fn>("BlueVelvetFactory4");
  destroy = lib_.entry<BlueVelvetDestroy_fn>("BlueVelvetDestroy");
}

std::shared_ptr<const bluefish_library> process_bluefish_library() {
  // A local static is initialised once even when threads race here, and its own share keeps the
  // library loaded between outputs.
  static const auto library =
      std::make_shared<const bluefish_library>(platform::library::load("BlueVelvet64.dll"));
  return library;
}

namespace {

// The table pointer is tested first, so a card without a table is refused and not dereferenced.
// Both start_output and the session's destructor depend on this check.
bool calls_complete(const CBlueVelvet4_calls* c) {
  return c && c->attach && c->enable && c->set_video_mode && c->frame_size && c->buffer &&
         c->release_buffer && c->wait_output_sync && c->dma_write && c->show_buffer && c->detach;
}

// No card mode needs more; a larger answer is a fault of the library.
constexpr std::uint32_t largest_frame_bytes = 1u << 28;

}  // namespace

// What the UI thread and the output thread share; the thread holds it too, so that a
// thread that outlives stop() keeps the card until it ends.
struct bluefish_output::session {
  // A share of its own, because the destructor calls destroy, possibly after the output object has
  // gone.
  std::shared_ptr<const bluefish_library> library;
  CBlueVelvet4* card = nullptr;
  // 0 marks a buffer not obtained, which the destructor skips.
  std::uint64_t buffers[2] = {0, 0};
  std::uint32_t frame_bytes = 0;
  std::mutex frame_lock;  // guards staging
  std::vector<std::uint8_t> staging;
  // Automatic reset: several frames sent before the thread looks count as one, and only the newest
  // is shown.
  platform::event new_frame{platform::event::reset_mode::automatic, false};
  platform::event finished{platform::event::reset_mode::manual, false};
  std::atomic<bool> stop{false};
  std::atomic<device_signal*> wake{nullptr};

  // Gives back the buffers, then disables, detaches and destroys the card.
  ~session() {
    // Runs when the last share goes, in stop() or in a thread that outlived it.
    if (!card) return;
    const CBlueVelvet4_calls* c = card->calls;
    // Disable and detach run even when attach or enable failed. A card with an incomplete table is
    // only destroyed.
    if (calls_complete(c)) {
      for (std::uint64_t b : buffers)
        if (b) c->release_buffer(card, b);
      c->enable(card, 0);
      c->detach(card);
    }
    library->destroy(card);
  }
};

bluefish_output::bluefish_output(std::shared_ptr<const bluefish_library> library)
    : library_(std::move(library)) {}

bluefish_output::~bluefish_output() { stop(); }

bool bluefish_output::start(ext_output_config& config, device_signal* wake) {
  config.alpha = ext_alpha_none;
  // May change config, for example a rate of 2400 to 2500 at 1280 x 720, so the sizes are read
  // after it.
  const std::int32_t mode = fit_bluefish_mode(config);
  width_ = config.width;
  height_ = config.height;
  return start_output(mode, wake);
}

bool bluefish_output::start_output(std::int32_t card_mode, device_signal* wake) {
  // A restart first gives up the running session.
  stop();
  if (!library_) library_ = process_bluefish_library();
  if (!library_->complete()) return false;
  std::shared_ptr<session> s;
  try {
    s = std::make_shared<session>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  s->library = library_;
  s->card = library_->factory();
  if (!s->card) return false;
  CBlueVelvet4* card = s->card;
  const CBlueVelvet4_calls* c = card->calls;
  // From here every failure lets the session release the card.
  if (!calls_complete(c)) return false;
  if (c->attach(card, 1, 0) != 0) return false;
  if (c->enable(card, 1) != 0) return false;
  std::int32_t mode = card_mode;
  // The card may overwrite mode, hence the copy; an answer other than the requested mode counts as
  // failure.
  if (c->set_video_mode(card, &mode, 6, 1, 0) != 0 || mode != card_mode) return false;
  std::uint32_t bytes = 0;
  if (c->frame_size(card, &bytes) != 0 || bytes == 0 || bytes > largest_frame_bytes) return false;
  s->frame_bytes = bytes;
  try {
    s->staging.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    std::uint64_t address = 0;
    if (c->buffer(card, i + 2, &address) != 0 || address == 0) return false;
    // Stored at once, so that when the second buffer fails the session still releases the first.
    s->buffers[i] = address;
  }
  // Set before the thread starts, so its first sync already finds the signal.
  s->wake = wake;
  try {
    // The lambda copies the shared pointer, which gives the thread its own share of the session.
    thread_ = platform::thread([s] { run(s); });
  } catch (const std::system_error&) {
    return false;
  }
  // Assigned last, so running() is true only once a thread has been started.
  session_ = std::move(s);
  return true;
}

// Static and working on the session alone, so it can go on after the output object is destroyed.
void bluefish_output::run(const std::shared_ptr<session>& s) {
  struct finish {
    session& s;
    ~finish() { s.finished.set(); }
  } at_end{*s};
  CBlueVelvet4* card = s->card;
  const CBlueVelvet4_calls* c = card->calls;
  int n = 0;
  while (!s->stop.load(std::memory_order_acquire)) {
    const std::int32_t synced = c->wait_output_sync(card, 1, sync_wait_ms);
    // A timeout goes straight back to the stop flag.
    if (synced != 0) {
      // No sync within the bound; a card that fails at once must not spin the thread.
      if (synced != 1) platform::sleep_ms(10);
      continue;
    }
    // The main loop is woken before the wait below, which gives it time to send the frame for this
    // very sync. The other way round, each pass could sit out the full 250 ms.
    if (device_signal* wake = s->wake.load(std::memory_order_acquire)) wake->set();
    s->new_frame.wait_for(new_frame_wait_ms);  // at the timeout the last frame goes again
    {
      // Held for the memory copy only; send() does not have to wait for the card transfer.
      std::lock_guard<std::mutex> hold(s->frame_lock);
      std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(s->buffers[n])),
                  s->staging.data(), s->frame_bytes);
    }
    c->dma_write(card, s->buffers[n], s->frame_bytes, 0, n, 0);
    c->show_buffer(card, n);
    n = 1 - n;
  }
}

void bluefish_output::stop() {
  if (thread_.joinable()) {
    // The flag goes up before the event, so a thread woken by the event finds it at its next loop
    // test.
    session_->stop = true;
    session_->new_frame.set();  // no need to sit out the new-frame wait
    if (session_->finished.wait_for(stop_wait_ms)) {
      thread_.join();
    } else {
      // The late thread keeps the session, but its later passes must not reach a signal the caller
      // may have destroyed.
      session_->wake = nullptr;
      thread_.detach();
    }
  }
  session_.reset();
}

void bluefish_output::send(const img::image& frame) {
  if (!session_) return;
  session& s = *session_;
  const std::int32_t W = width_, H = height_;
  {
    std::lock_guard<std::mutex> hold(s.frame_lock);
    // The card's frame may be smaller than width x height x 4. Then nothing is copied, yet the
    // event below is still set and the old staging content goes out.
    if (s.staging.size() >= static_cast<std::size_t>(W) * H * 4 && has_bgr_planes(frame)) {
      // A 1920 x 1080 frame on 1280 x 720 is read from column 320, row 180; a 640 x 360 frame is
      // written to that position. Rows fill separate ranges of staging, so they can be converted
      // in parallel.
      const centred_copy c = centre_frame(frame.width, frame.height, W, H);
#pragma omp parallel for schedule(static) if (c.rows * c.columns >= 65536)
      for (std::int32_t j = 0; j < c.rows; ++j) {
        const std::size_t from =
            static_cast<std::size_t>(c.source_y + j) * frame.width + c.source_x;
        std::uint8_t* to =
            s.staging.data() + (static_cast<std::size_t>(c.target_y + j) * W + c.target_x) * 4;
        img::row_planes_to_bgra(&frame.planes[0][from], &frame.planes[1][from],
                                &frame.planes[2][from], to, static_cast<std::size_t>(c.columns));
      }
    }
  }
  // Set after the lock is released, so the woken thread does not run straight into it.
  s.new_frame.set();
}

}  // namespace vkr::output
