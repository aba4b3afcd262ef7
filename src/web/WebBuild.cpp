#include "WebBuild.h"

#include <chrono>

#include "frontend/BuildSession.h"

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
    p.set("timeLeft", s.countsBytes || s.secondsLeft >= 0 ? s.timeLeft : std::string());
    return p;
}

}  // namespace

val runWebBuild(std::unique_ptr<BuildRip> build, val report)
{
    BuildSession session(std::move(build));
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastSent{};
    std::string lastTitle;
    // The build calls this on this thread (runHere), between its steps.
    session.onChange = [&] {
        const ProgressSnapshot s = session.snapshot();
        const Clock::time_point now = Clock::now();
        if (s.title == lastTitle && now - lastSent < std::chrono::milliseconds(100)) return;
        lastSent = now;
        lastTitle = s.title;
        report(progressObject(s));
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
