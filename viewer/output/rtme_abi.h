// The calls of the NewTek card's library ("newtekrtme.dll", libnewtekrtme.so here)
// that the player makes, as the player declares them. Plain C types only.
#pragma once

#include <stdint.h>

extern "C" {

// Exported as rtme_output_CreateEx, rtme_output_Delete, rtme_output_OutputToDownKey,
// rtme_output_OutputToMain, rtme_output_AllocFrame, rtme_output_GetFrameFieldBuffer and
// rtme_output_SendFrame.

// An output channel in the channel mode (0: 720 x 480, 1: 720 x 576, 2: 720 x 486), or null.
typedef void* rtme_output_CreateEx_fn(const char* name, int32_t channel_mode, const char* product,
                                      const char* short_name, int32_t flags);
typedef void rtme_output_Delete_fn(void* channel);
// Routes the channel to the downstream keyer or to the main output (value 0 as the player
// uses them).
typedef int32_t rtme_output_route_fn(void* channel, int32_t value);
// A free frame of the card, or null while the card has none; b goes back with SendFrame.
typedef void* rtme_output_AllocFrame_fn(void* channel, int32_t* a, int32_t* b);
// The buffer of field 0 or 1 of the frame: (height + 1) / 2 rows of width x 2 bytes of
// U Y V Y, rows width x 2 bytes apart (the pitch answered is not used).
typedef uint8_t* rtme_output_GetFrameFieldBuffer_fn(void* channel, void* frame, int32_t* pitch,
                                                    int32_t field);
typedef int32_t rtme_output_SendFrame_fn(void* channel, void* frame, int32_t b);
}
