// Answers: error pages, static files resolved inside their folder, and frames encoded
// into unnamed temporary files.
#include "shell/http/routes.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "formats/format.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/memory.h"
#include "platform/temporary_file.h"
#include "shell/http/request_text.h"

namespace vkr::http {

answer error_answer(int status, const char* reason) { return {error_response(status, reason), {}}; }

answer file_answer(std::shared_ptr<const platform::outgoing_file> file, const char* content_type,
                   std::int64_t refresh) {
  answer a;
  a.text = response_header(200, "OK", file->size(), content_type, refresh);
  a.file = std::move(file);
  return a;
}

answer serve_static(const std::string& httpdocs, std::string_view static_path,
                    std::int64_t refresh) {
  std::string root;
  if (httpdocs.empty() || platform::real_path(httpdocs, root) != 0)
    return error_answer(500, "Root folder not found");
  if (has_dot_segment(static_path)) return error_answer(404, "Not found");
  const std::string_view name = static_path.empty() ? "index.html" : static_path;
  std::string native;
  if (!platform::native_path(name, native)) return error_answer(404, "Not found");
  // The file must resolve inside the folder, so that no link leads out, and
  // must not turn out to be a dot file through a link either.
  const std::string prefix = root.back() == '/' ? root : root + "/";
  std::string resolved;
  if (platform::real_path(prefix + native, resolved) != 0 ||
      resolved.compare(0, prefix.size(), prefix) != 0 || resolved.size() == prefix.size() ||
      has_dot_segment(std::string_view(resolved).substr(prefix.size())))
    return error_answer(404, "Not found");
  auto f = std::make_shared<platform::outgoing_file>();
  if (f->open(resolved) != 0) return error_answer(404, "Not found");
  if (f->size() < 0) return error_answer(500, "Invalid file size");
  return file_answer(std::move(f), mime_type(last_segment(name)), refresh);
}

frame_encoding encode_frame(const img::image& picture, const std::string& temporary_folder) {
  const frame_encoding no_storage{nullptr, 500, "No temporary storage"};
  std::string folder = temporary_folder;
  if (folder.empty() && !platform::standard_folder(platform::folder_temporary, false, folder))
    folder.clear();
  platform::unnamed_file file;
  if (folder.empty() || file.create(folder) != 0) return no_storage;
  std::FILE* stream = file.write_stream();
  if (!stream) return no_storage;
  bool written = true;
  try {
    // A stream names no format, so the format is named.
    img::export_image(picture, stream, "frame.jpg", "jpeg");
  } catch (const std::exception&) {
    written = false;
  }
  // A failed write of the stream is the storage's fault (a full folder); anything else
  // the picture's.
  const bool stream_failed = std::ferror(stream) != 0;
  const bool closed = std::fclose(stream) == 0;
  if (stream_failed || (written && !closed)) return no_storage;
  if (!written) return {};
  // The encoder's buffers of a large picture stay in this thread's heap, and
  // each batch may be encoded on another thread: given back at once, a burst
  // holds one encoder's memory instead of one a thread.
  constexpr std::int64_t large_pixels = 1 << 20;
  if (std::int64_t{picture.width} * picture.height >= large_pixels) platform::release_free_memory();
  auto sent = std::make_shared<platform::outgoing_file>();
  if (sent->open(file) != 0) return no_storage;
  if (sent->size() < 0) return {nullptr, 500, "Invalid file size"};
  return {std::move(sent), 200, "OK"};
}

answer frame_answer(const frame_encoding& encoding, std::int64_t refresh) {
  if (!encoding.file) return error_answer(encoding.status, encoding.reason);
  return file_answer(encoding.file, "image/jpeg", refresh);
}

}  // namespace vkr::http
