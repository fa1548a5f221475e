// The card object of the Bluefish card's library ("BlueVelvet64.dll", libBlueVelvet64.so
// here) as the player declares it: the calls the player makes, by role, in a table of C
// function pointers, so that a library built with any compiler can serve.
#pragma once

#include <stdint.h>

extern "C" {

struct CBlueVelvet4;

// Results: 0 for success, anything else a failure, except where stated.
struct CBlueVelvet4_calls {
  int32_t (*attach)(struct CBlueVelvet4* card, int32_t card_number, int32_t flags);
  int32_t (*enable)(struct CBlueVelvet4* card, int32_t on);
  // The card may answer another mode than asked for in *mode.
  int32_t (*set_video_mode)(struct CBlueVelvet4* card, int32_t* mode, int32_t a, int32_t b,
                            int32_t c);
  int32_t (*frame_size)(struct CBlueVelvet4* card, uint32_t* bytes);
  // The address of card buffer id in the player's memory, frame_size bytes, writable.
  int32_t (*buffer)(struct CBlueVelvet4* card, int32_t id, uint64_t* address);
  int32_t (*release_buffer)(struct CBlueVelvet4* card, uint64_t address);
  // Waits for the next output vertical sync: 0 at the sync, 1 when timeout_ms passed first.
  int32_t (*wait_output_sync)(struct CBlueVelvet4* card, int32_t which, uint32_t timeout_ms);
  int32_t (*dma_write)(struct CBlueVelvet4* card, uint64_t address, uint32_t bytes, int32_t a,
                       int32_t buffer, int32_t b);
  int32_t (*show_buffer)(struct CBlueVelvet4* card, int32_t buffer);
  int32_t (*detach)(struct CBlueVelvet4* card);
};

struct CBlueVelvet4 {
  const struct CBlueVelvet4_calls* calls;
};

// Exported as BlueVelvetFactory4 (a new card object, or null) and BlueVelvetDestroy.
typedef struct CBlueVelvet4* BlueVelvetFactory4_fn(void);
typedef void BlueVelvetDestroy_fn(struct CBlueVelvet4* card);
}
