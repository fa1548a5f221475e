// What a request is answered with: an error page, a static file of the httpdocs folder,
// or a frame encoded as a JPEG file that has no name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/image.h"
#include "platform/net.h"
#include "shell/http/frame_requests.h"

namespace vkr::http {

// An answer as it goes out: the text (a header, or a whole error answer), then the
// file's bytes when there is one.
struct answer {
  std::string text;
  std::shared_ptr<const platform::outgoing_file> file;
};

answer error_answer(int status, const char* reason);
// The header with 200 "OK" and the file's size, then the whole file.
answer file_answer(std::shared_ptr<const platform::outgoing_file> file, const char* content_type,
                   std::int64_t refresh);

// The file of the folder that the static path names: "index.html" for an empty one, no
// dot segment, and nothing that resolves outside the folder or to a dot file through a
// link. An empty folder name answers 500 "Root folder not found".
answer serve_static(const std::string& httpdocs, std::string_view static_path,
                    std::int64_t refresh);

// The picture as a JPEG file in the temporary folder (empty: the standard one), written
// through its descriptor and never given a name, so that nothing is left behind however
// the program ends. A folder that is missing, cannot be written or fills up answers
// 500 "No temporary storage"; a picture that cannot be written, 500 "Image not available".
frame_encoding encode_frame(const img::image& picture, const std::string& temporary_folder);

// A frame's answer: its JPEG file, or the error its encoding gave.
answer frame_answer(const frame_encoding& encoding, std::int64_t refresh);

}  // namespace vkr::http
