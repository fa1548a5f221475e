// The one constant object of each format class, each defined in its format's own
// unit. Only the registry table and the format units use these.
#pragma once

namespace img {

class format;

const format& bmp_format();
const format& dds_format();
const format& dng_format();
const format& dpx_format();
const format& exr_format();
const format& hdr_format();
const format& iff_format();
const format& jpeg_format();
const format& xsi_pic_format();
const format& png_format();
const format& psd_format();
const format& rla_format();
const format& sgi_format();
const format& tga_format();
const format& tiff_format();
const format& vrimg_format();
const format& yuv_format();

}  // namespace img
