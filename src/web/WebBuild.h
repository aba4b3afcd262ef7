// A translation run inside the page's worker: the build of the core on the module's own thread,
// synchronously, with the image and the outputs in the folders that the worker mounted (the
// chosen File, the private file system). A worker cannot take messages while it runs, so the
// page cancels by ending the worker; the outputs' temporary files then go with their handles.
#pragma once

#include <memory>

#include <emscripten/val.h>

#include "translation/BuildRip.h"

namespace quill::web {

// Runs `build` to its end. `report` gets what the progress view shows, as the front-end model
// gives it: {title, description, fraction, rate, timeLeft (empty when not shown), cancel,
// cancelEnabled}, as often as the model's draw throttle lets it (a new phase and the end always). Gives {ok: true,
// message} or {ok: false, cancelled, message}, the message in the current language.
emscripten::val runWebBuild(std::unique_ptr<BuildRip> build, emscripten::val report);

}  // namespace quill::web
