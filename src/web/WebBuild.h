// A translation run inside the page's worker: the build of the core on the module's own thread,
// synchronously, with the image and the outputs in the folders that the worker mounted (the
// chosen File, the private file system). A worker cannot take messages while it runs, so the
// page cancels by ending the worker; the outputs' temporary files then go with their handles.
#pragma once

#include <string>

#include <emscripten/val.h>

namespace quill::web {

struct WebBuildOptions {
    std::string input;
    std::string outputDirectory;
    std::string overrideDirectory;
    bool cso = false;
    bool ripVoices = false;
    bool ripMusic = false;
    bool ripSoundEffects = false;
    bool ripMovies = false;
};

// {ok: true} or {ok: false, kind: "game" | "cancelled" | "error", message}; `report` gets the
// progress (WebProgress).
emscripten::val runWebBuild(const WebBuildOptions& options, emscripten::val report);

}  // namespace quill::web
