// The process-wide pool of scratch pictures: a render hands its frame-sized
// scratch images back and the next render takes them again, so their plane
// buffers are reused instead of allocated anew. Only whole images move in and
// out (by swapping); no pixel is copied. Every call may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

// Pools the image's whole content, most recently returned first, and leaves
// the caller's image empty. An image of width or height 0 stays as it is.
// Beyond the bound the least recently returned pictures are released; an image
// larger than the bound by itself is released at once.
void image_pool_put(img::image& image);

// Swaps the most recently returned picture (size, channels, planes and
// attributes as they were) into image and releases what image held; the
// caller resets it to the layout it needs. An empty pool leaves image as it is.
void image_pool_take(img::image& image);

// The bound: bytes of plane and span storage that pooled pictures may hold
// together (256 MiB until set). A lower bound releases pictures at once.
void image_pool_set_limit(std::uint64_t bytes);
std::uint64_t image_pool_limit();

// Releases the least recently returned pictures until at most keep_bytes stay;
// the frame cache's trim calls it with 0 before the idle sleep, so that the
// scratch memory goes back while nothing is rendered.
void image_pool_trim(std::uint64_t keep_bytes = 0);

std::size_t image_pool_count();
std::uint64_t image_pool_bytes();
