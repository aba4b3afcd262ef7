#include "WebBuild.h"

#include "WebProgress.h"
#include "translation/BuildRip.h"

namespace quill::web {

using emscripten::val;

val runWebBuild(const WebBuildOptions& o, val report)
{
    BuildRip build(o.input);
    build.buildCso = o.cso;
    build.ripVoices = o.ripVoices;
    build.ripMusic = o.ripMusic;
    build.ripSoundEffects = o.ripSoundEffects;
    build.ripMovies = o.ripMovies;
    build.outputDirectory = o.outputDirectory;
    build.overrideDirectory = o.overrideDirectory;

    WebProgress progress(std::move(report));
    // The build's own thread would be a pthread, which the single-threaded module has not; its
    // thread function runs here instead and reports the end like it.
    build.progress = &progress;
    build.threadMain();

    val result = val::object();
    result.set("ok", !progress.error());
    if (!progress.error()) return result;
    std::string kind = "error";
    try {
        std::rethrow_exception(progress.error());
    } catch (const DiscCheckError&) {
        kind = "game";
    } catch (const CancelledError&) {
        kind = "cancelled";
    } catch (...) {
    }
    result.set("kind", kind);
    result.set("message", messageOf(progress.error()));
    return result;
}

}  // namespace quill::web
