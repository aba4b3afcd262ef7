// Whether this build can start threads. A WebAssembly build without pthreads (the page served
// without cross-origin isolation) has std::thread, but constructing one throws; the code that
// spreads work over threads then does that work inline on the caller's thread instead.
#pragma once

namespace quill {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kThreadsAvailable = false;
#else
inline constexpr bool kThreadsAvailable = true;
#endif

}  // namespace quill
