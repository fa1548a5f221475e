// The error exit of every libjpeg codec object: libjpeg's C frames are left by a
// long jump to the call boundary, and the exception is raised from there.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <stdexcept>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace img {

// libjpeg's standard error manager (first, so libjpeg sees only it) and the
// boundary its error exit returns to.
struct jpeg_error_state {
  jpeg_error_mgr manager;
  std::jmp_buf boundary;
  char message[JMSG_LENGTH_MAX];
  // Set by a reader's message hook when libjpeg reports that the data ended.
  bool data_ended = false;
  void (*default_emit_message)(j_common_ptr, int) = nullptr;
};

// Formats the pending message with the manager's own formatter into the state
// and jumps to the boundary of jpeg_call; never returns. The codec object is
// left for the caller to destroy.
[[noreturn]] void jpeg_error_exit(j_common_ptr codec);

// The standard error manager with only the error exit replaced; the result goes
// into the codec object's err before it is created. Warnings keep libjpeg's
// default handling.
jpeg_error_mgr* jpeg_install_error_exit(jpeg_error_state& state);

// Runs body, which must only call libjpeg and hold no object with a destructor
// (the jump skips its frame), and turns a libjpeg error inside it into
// std::runtime_error carrying libjpeg's message.
template <class Body>
void jpeg_call(jpeg_error_state& state, Body&& body) {
  if (setjmp(state.boundary)) throw std::runtime_error(state.message);
  body();
}

}  // namespace img
