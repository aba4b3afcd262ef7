/*
 * Runs one build to its end inside a single call and turns the model's snapshots into plain
 * JavaScript objects. While runHere works, each change asks the session for a snapshot, and those
 * that the throttle lets through go to the page's callback. Once it returns, an unthrottled
 * snapshot gives the result, which therefore never depends on what was reported.
 */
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

// The page's names of the failure kinds, as its catalogue keys end ("web/failure_no_room").
const char* kindName(FailureKind kind)
{
    switch (kind) {
        case FailureKind::NotImage:
            return "not_image";
        case FailureKind::Damaged:
            return "damaged";
        case FailureKind::OtherGame:
            return "other_game";
        case FailureKind::NoRoom:
            return "no_room";
        case FailureKind::StorageRefused:
            return "storage_refused";
        // Without a default case, a compiler can warn when a new kind is missing here.
        case FailureKind::Other:
            break;
    }
    return "";
}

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
    // A cancelled build also has ok false and an empty kind, so the page must read cancelled to
    // tell it from a failure of kind Other.
    result.set("kind", std::string(end.state == ProgressState::Failed ? kindName(end.failureKind) : ""));
    return result;
}

}  // namespace quill::web
