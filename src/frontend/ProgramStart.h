// How the desktop programs start and how they fail. Both windows (Qt and Win32) follow the same
// sequence: before any window opens, the patch archive is opened (the built-in one, or the
// translator's patch named on the command line), the interface languages are read and the
// picture formats registered; then the windows run until they are closed. A failure at any point
// of that, or one that escapes a window's event handler, is a "Fatal Error": a box with the
// error's message, and the program ends with status 1. The toolkit only draws the box.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "stream/Bytes.h"

namespace quill::frontend {

// The box that ends the program.
struct FatalError {
    std::string caption;
    std::string text;
    int exitStatus = 1;
};

// The box for `error`.
FatalError fatalErrorOf(const std::exception_ptr& error);

// Runs an event handler of a window; the box to show (after which the program ends) when it
// failed. A handler must not let an exception into the toolkit's event loop: Qt cannot carry one
// through and Win32 would take it through the system's own frames.
std::optional<FatalError> guarded(const std::function<void()>& handler);

// Opens the patch for a program: the patch at `patchOption` (a folder or a ZIP file), or the
// archive built into the program (`builtInArchive`, which the program links) when it is empty;
// then reads the catalogues and registers the picture formats.
void openProgramData(const std::string& patchOption, ByteSpan builtInArchive);

// The whole start of a desktop program: openProgramData, then `runWindows` (which returns the
// exit status once the windows have closed). A failure in either is shown with `showFatal` and
// gives its exit status.
int runProgram(const std::string& patchOption, ByteSpan builtInArchive, const std::function<int()>& runWindows,
               const std::function<void(const FatalError&)>& showFatal);

}  // namespace quill::frontend
