#include "WebBuild.h"

#include <optional>

#include "frontend/BuildSession.h"
#include "frontend/MainModel.h"

namespace quill::web {

using emscripten::val;
using frontend::BuildSession;
using frontend::ProgressSnapshot;
using frontend::ProgressState;

namespace {

val progressObject(const ProgressSnapshot& s)
{
    val p = val::object();
    p.set("title", s.title);
    p.set("description", s.description);
    p.set("fraction", s.fraction);
    p.set("rate", s.rate);
    p.set("timeLeft", s.showsTimeLeft ? s.timeLeft : std::string());
    p.set("cancel", frontend::MainModel::plainText(s.cancelText));
    p.set("cancelEnabled", s.cancelEnabled);
    return p;
}

}  // namespace

val runWebBuild(std::unique_ptr<BuildRip> build, val report)
{
    BuildSession session(std::move(build));
    frontend::DrawThrottle throttle;
    // The build calls this on this thread (runHere), between its steps.
    session.onChange = [&] {
        if (std::optional<ProgressSnapshot> s = session.snapshot(throttle, frontend::PhaseMeter::steadyNow()))
            report(progressObject(*s));
    };
    session.runHere();

    const ProgressSnapshot end = session.snapshot();
    val result = val::object();
    result.set("ok", end.state == ProgressState::Succeeded);
    result.set("cancelled", end.state == ProgressState::Cancelled);
    result.set("message", end.messageText);
    return result;
}

}  // namespace quill::web
