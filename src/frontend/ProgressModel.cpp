/*
 * Turns the reports of one long action into the state a display draws, and decides when drawing is
 * worthwhile. Title, progress and byte reports update plain members; a new title opens a phase and
 * restarts its meter. The snapshot combines those members with a fresh clock reading, so rate and
 * time left move on between reports. Start, cancel and finish drive the state, and the first end
 * reached is kept. The throttle at the bottom compares phase, tenth and end with what was last
 * drawn.
 */
#include "ProgressModel.h"

#include <algorithm>
#include <chrono>

#include <fmt/printf.h>

#include "catalogue/CatalogueText.h"
#include "catalogue/Languages.h"
#include "sstring/sstring.h"
#include "translation/BuildRip.h"

namespace quill::frontend {

namespace {

// A build stopped on request ends with CancelledError; the user asked for that, so no message.
bool isCancellation(const std::exception_ptr& error)
{
    // Null means success, and rethrowing a null pointer is undefined.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The kind the failure's thrower gave it; Other for anything but quill's own exception.
FailureKind kindOf(const std::exception_ptr& error)
{
    // Needs a non-null error; finish() calls it only on its failure branch.
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.kind();
    } catch (...) {
        return FailureKind::Other;
    }
}

}  // namespace

// An empty clock would throw when called, so the steady clock replaces it. The Cancel text is read
// here once, so the wanted catalogue must be current already.
ProgressModel::ProgressModel(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(PhaseMeter::steadyNow)), cancelText_(currentText("app/cancel"))
{
    meter_.restart(now());
}

double ProgressModel::now() const
{
    return clock_();
}

void ProgressModel::start()
{
    // Only an idle model starts; a late call cannot undo a cancel or an end.
    if (state_ == ProgressState::Idle) state_ = ProgressState::Running;
}

bool ProgressModel::setTitle(const std::string& text)
{
    // Repeating the title keeps the phase, with its start time and byte counts.
    if (text == title_) return false;
    title_ = text;
    ++phase_;
    described_ = false;
    current_ = total_ = 0;
    // A new title is a new phase: its rate and time left are measured from now.
    meter_.restart(now());
    countsBytes_ = false;
    bytesDone_ = bytesTotal_ = 0;
    return true;
}

bool ProgressModel::setDescription(const std::string& text)
{
    // Set before the comparison, since a text equal to the previous phase's still counts as this
    // phase's first.
    described_ = true;
    if (shownText(text) == description_) return false;
    // The entry at hand is named by the user's image, whose names may hold control characters.
    description_ = shownText(text);
    return true;
}

void ProgressModel::setProgress(std::int64_t current, std::int64_t total)
{
    current_ = current;
    total_ = total;
    if (total > 0) {
        // Dividing both keeps their ratio: 50000 of 1000000 becomes 5000 of 100000, then 500 of
        // 10000, and the counter reads "500/10000".
        while (total > 65535) {
            current /= 10;
            total /= 10;
        }
    }
    barMaximum_ = std::int32_t(total);
    barValue_ = std::int32_t(current);
    counter_ = fmt::sprintf("%d/%d", current, total);
}

void ProgressModel::setBytes(std::uint64_t done, std::uint64_t total)
{
    // Without a total the phase goes on showing its counter; once bytes are counted, they take
    // precedence until the next title.
    if (total == 0) return;
    countsBytes_ = true;
    bytesDone_ = done;
    bytesTotal_ = total;
}

void ProgressModel::finish(const std::exception_ptr& error)
{
    // A cancel request does not settle the outcome: an action that still completes while
    // Cancelling ends as Succeeded, with its message.
    if (ended()) return;
    if (isCancellation(error)) {
        state_ = ProgressState::Cancelled;
        return;
    }
    if (!error) {
        state_ = ProgressState::Succeeded;
        messageCaption_ = currentText("patch_error/finished_ok_title");
        messageText_ = currentText("patch_error/finished_ok_text");
        if (!outputDirectory_.empty())
            messageText_ += "\n\n" + fillCatalogueText(currentText("patch_error/output_in"), outputDirectory_);
    } else {
        state_ = ProgressState::Failed;
        messageCaption_ = currentText("patch_error/finished_error_title");
        messageText_ = shownLines(messageOf(error));
        failureKind_ = kindOf(error);
    }
}

ProgressModel::CancelAnswer ProgressModel::cancel()
{
    if (state_ == ProgressState::Cancelling) return CancelAnswer::Ignore;
    if (state_ != ProgressState::Running) return CancelAnswer::Close;
    state_ = ProgressState::Cancelling;
    cancelText_ = currentText("app/cancelling");
    return CancelAnswer::Stop;
}

ProgressSnapshot ProgressModel::snapshot() const
{
    ProgressSnapshot s;
    s.state = state_;
    s.title = title_;
    s.description = description_;
    s.counter = counter_;
    s.barValue = barValue_;
    s.barMaximum = barMaximum_;
    s.countsBytes = countsBytes_;
    s.phase = phase_;
    if (countsBytes_) {
        s.done = bytesDone_;
        s.total = bytesTotal_;
    } else if (total_ > 0 && current_ >= 0) {
        s.done = std::uint64_t(current_);
        s.total = std::uint64_t(total_);
    }
    // Negative bar numbers are raised to 0, as the unsigned conversion would make them huge. For
    // example, 30 MB of 120 MB after 10 s gives 3 MB/s and 10 / 0.25 - 10 = 30 s left.
    PhaseMeter::Reading r = countsBytes_ ? meter_.read(bytesDone_, bytesTotal_, now())
                                         : meter_.read(std::uint64_t(std::max(barValue_, 0)),
                                                       std::uint64_t(std::max(barMaximum_, 0)), now());
    s.fraction = r.fraction;
    // Without bytes the meter's rate would be counter units per second, so none is given.
    if (countsBytes_ && r.measured) {
        s.megabytesPerSecond = r.bytesPerSecond / 1e6;
        s.rate = PhaseMeter::rateText(r.bytesPerSecond);
    }
    s.secondsLeft = running() ? r.secondsLeft : -1;
    s.timeLeft = PhaseMeter::clockText(s.secondsLeft);
    s.showsTimeLeft = running() && (countsBytes_ || s.secondsLeft >= 0);
    s.cancelText = cancelText_;
    s.cancelEnabled = cancelEnabled();
    s.hasMessage = hasMessage();
    s.messageIsError = messageIsError();
    s.messageCaption = messageCaption_;
    s.messageText = messageText_;
    s.failureKind = failureKind_;
    return s;
}

namespace {

// The tenth of `done` of `total` that is done, 0 to 10; -1 without a total.
int tenthOf(std::uint64_t done, std::uint64_t total)
{
    if (total == 0) return -1;
    // Rounds down, so 10 appears only when all is done: 37 of 50 gives 7.
    return int(std::min(done, total) * 10 / total);
}

}  // namespace

int ProgressModel::tenth() const
{
    if (countsBytes_) return tenthOf(bytesDone_, bytesTotal_);
    return total_ > 0 && current_ >= 0 ? tenthOf(std::uint64_t(current_), std::uint64_t(total_)) : -1;
}

bool DrawThrottle::shows(const ProgressSnapshot& s, double now)
{
    return shows(s.phase, tenthOf(s.done, s.total), s.hasMessage || s.state == ProgressState::Cancelled, now);
}

bool DrawThrottle::shows(std::uint64_t phase, int tenth, bool ended, double now, bool described)
{
    // A refused call leaves the stored time alone, so frequent calls cannot postpone a draw: with
    // 0.1 s, after a draw at 2.00 an unchanged call at 2.05 is refused and one at 2.12 draws.
    if (drawn_ && phase == phase_ && tenth == tenth_ && ended == ended_ && described == described_ &&
        now - last_ < interval_)
        return false;
    drawn_ = true;
    described_ = described;
    phase_ = phase;
    tenth_ = tenth;
    ended_ = ended;
    last_ = now;
    return true;
}

}  // namespace quill::frontend
