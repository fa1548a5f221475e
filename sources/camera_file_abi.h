// The entry points of the two optional camera-file libraries as the player calls them:
// "PhFile.dll" (".cine" files, libPhFile.so here) and "RTVLib2.dll" (RTV files,
// libRTVLib2.so). Each is bound by its exported name, given here beside its type.
#pragma once

#include <stdint.h>

extern "C" {

// ---- cine files

typedef void* cine_handle;

// The picture header the cine library fills: a 40-byte device-independent bitmap header,
// rows bottom-up.
struct cine_picture_header {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bit_count;  // 8, 16, 24 or 48
  uint32_t compression;
  uint32_t size_image;  // bytes of the whole picture
  int32_t x_pixels_per_meter;
  int32_t y_pixels_per_meter;
  uint32_t colors_used;
  uint32_t colors_important;  // 2^b for samples of b bits
};
static_assert(sizeof(cine_picture_header) == 40, "the library's header is 40 bytes");

// Every entry point answers a negative value on failure.
typedef int32_t PhStartPhFile_fn(void);                                     // "PhStartPhFile"
typedef int32_t PhStopPhFile_fn(void);                                      // "PhStopPhFile"
typedef int32_t PhNewCineFromFile_fn(const char* path, cine_handle* cine);  // "PhNewCineFromFile"
typedef int32_t PhDestroyCine_fn(cine_handle cine);                         // "PhDestroyCine"
// Reads one image (numbered as the saved range numbers them) into a buffer of at least the
// header's size; count is -1.
typedef int32_t PhReadCineImage_fn(cine_handle cine, int32_t image, int32_t count,
                                   void* buffer);  // "PhReadCineImage"
// Selector 1: the frame rate, an int32 of frames per second.
typedef int32_t PhGetCineInfo_fn(cine_handle cine, uint32_t selector,
                                 void* value);  // "PhGetCineInfo"
typedef int32_t PhGetCineBMIH_fn(cine_handle cine,
                                 struct cine_picture_header* header);  // "PhGetCineBMIH"
typedef int32_t PhGetCineSaveRange_fn(cine_handle cine, int32_t* first,
                                      int32_t* second);  // "PhGetCineSaveRange"

inline constexpr uint32_t cine_info_frame_rate = 1;

// ---- RTV files

typedef int32_t ReadRTVNumberOfFrames_fn(const char* path);  // "ReadRTVNumberOfFrames"
// Fills, in order: a byte the player does not read, width, height, frame rate, the fields
// flag, the alpha flag, a byte and an 8-byte value the player does not read.
typedef bool GetRTVProperties_fn(const char* path, uint8_t* reserved1, int32_t* width,
                                 int32_t* height, double* rate, uint8_t* fields, uint8_t* alpha,
                                 uint8_t* reserved2, int64_t* reserved3);  // "GetRTVProperties"
// Reads a frame's 4:2:2 colour bytes and alpha bytes; the player passes 0 and false last.
typedef bool ReadRTVFile_fn(const char* path, int32_t frame, uint8_t* color1, uint8_t* color2,
                            uint8_t* alpha1, uint8_t* alpha2, int64_t zero,
                            bool flag);  // "ReadRTVFile"

}  // extern "C"
