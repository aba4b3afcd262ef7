# The WebAssembly build (emcmake cmake, scripts/build-web): the core libraries and the page's
# module, linked with the libraries that scripts/build-web-deps compiled into QUILL_WASM_PREFIX.
# Emscripten's own ports would download them; these targets stand for the find_package results
# of the native build, under the same names.
set(QUILL_WASM_PREFIX "" CACHE PATH "Prefix of the WebAssembly builds of zlib, liblzma, lz4, libFLAC, libzstd and {fmt}")
option(QUILL_WEB_THREADS "Build the module with pthreads (needs a cross-origin isolated page)" OFF)
if(NOT EXISTS "${QUILL_WASM_PREFIX}/include/zlib.h")
  message(FATAL_ERROR "QUILL_WASM_PREFIX does not hold the web libraries; run scripts/build-web-deps")
endif()

function(quill_wasm_library target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${QUILL_WASM_PREFIX}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${QUILL_WASM_PREFIX}/include)
endfunction()
quill_wasm_library(ZLIB::ZLIB libz.a)
quill_wasm_library(LibLZMA::LibLZMA liblzma.a)
quill_wasm_library(PkgConfig::LZ4 liblz4.a)
quill_wasm_library(PkgConfig::FLAC libFLAC.a)
quill_wasm_library(PkgConfig::ZSTD libzstd.a)
quill_wasm_library(fmt::fmt libfmt.a)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)

# Exceptions carry the core's messages: emcc ignores them unless told otherwise. WebAssembly's
# own exceptions where they work; with pthreads, emscripten 3.1.6's runtime matches no catch
# clause for them (a thrown std::runtime_error escapes `catch (const std::exception&)`), so the
# threaded module uses emscripten's JavaScript-based exceptions.
if(QUILL_WEB_THREADS)
  set(exceptions -fexceptions)
  add_compile_options(-pthread)
  add_link_options(-pthread)
else()
  set(exceptions -fwasm-exceptions)
endif()
add_compile_options(${exceptions})
add_link_options(${exceptions})
# libc++ 13 lacks a few C++20 pieces the core uses; the compatibility header supplies them to
# every source.
add_compile_options("SHELL:-include ${PROJECT_SOURCE_DIR}/src/web/LibcxxCompat.h")
