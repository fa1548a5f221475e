// The libjpeg error exit shared by every libjpeg codec object.
#include "formats/jpeg_error.h"

namespace img {

void jpeg_error_exit(j_common_ptr codec) {
  auto* state = reinterpret_cast<jpeg_error_state*>(codec->err);
  state->message[0] = 0;
  codec->err->format_message(codec, state->message);
  std::longjmp(state->boundary, 1);
}

jpeg_error_mgr* jpeg_install_error_exit(jpeg_error_state& state) {
  jpeg_error_mgr* manager = jpeg_std_error(&state.manager);
  manager->error_exit = jpeg_error_exit;
  return manager;
}

}  // namespace img
