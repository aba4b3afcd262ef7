// What a progress window shows of one long action (the build) and what its Cancel button does:
// the title (the phase), the description, the bar with its current/total counter, the rate and
// the time left of a phase that moves bytes, the Cancel button's text and state, and the end:
// the success or error message, or nothing after a cancel the user asked for.
//
// The model is plain state with no thread of its own: the window that owns it changes it on its
// interface thread (through ProgressLink), or a BuildSession changes it under its lock.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "PhaseMeter.h"
#include "base/Error.h"

namespace quill::frontend {

enum class ProgressState {
    Idle,  // not started yet
    Running,
    Cancelling,  // the user asked the action to stop; it has not ended yet
    Succeeded,
    Failed,
    Cancelled,  // ended after the user's cancel: no message
};

// Everything a progress display draws, as plain values.
struct ProgressSnapshot {
    ProgressState state = ProgressState::Idle;
    std::string title;  // the phase
    std::string description;
    std::string counter;  // "current/total", as the bar counts
    std::int32_t barValue = 0;
    std::int32_t barMaximum = 0;
    double fraction = 0;  // 0 to 1, from the bytes when the phase counts them
    bool countsBytes = false;
    // What the fraction is of: the phase's bytes when it counts them, otherwise the counter's
    // numbers before the bar's scaling.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // Counts the phases (a new title is a new phase), so that a display can tell one from the
    // next even when two have the same title.
    std::uint64_t phase = 0;
    double megabytesPerSecond = 0;  // 0 while not measured
    double secondsLeft = -1;        // -1 while unknown
    std::string rate;               // "12.3 MB/s", empty while not measured
    std::string timeLeft;           // "01:05", "--:--" while unknown
    // A display that has room for the time left shows it: for a phase that moves bytes (whose
    // "--:--" says that it is measuring) or one whose time left is known.
    bool showsTimeLeft = false;
    std::string cancelText;
    bool cancelEnabled = true;
    // Once ended (Succeeded or Failed): the message box to show.
    bool hasMessage = false;
    bool messageIsError = false;
    std::string messageCaption;
    std::string messageText;
    // Once Failed: what kind of failure it was, for a display that says the common kinds in a
    // sentence of its own with messageText as the detail.
    FailureKind failureKind = FailureKind::Other;
};

// When a display that draws from snapshots draws (a page's report, a console's line): a new
// phase, its first numbers, each tenth of it and the end at once, otherwise at most every
// `interval` seconds, so that a fast build does not spend its time drawing. Time in seconds on any steady clock, given
// by the caller.
class DrawThrottle {
public:
    static constexpr double kInterval = 0.1;

    explicit DrawThrottle(double interval = kInterval) : interval_(interval) {}
    bool shows(const ProgressSnapshot& snapshot, double now);
    // The same from what a snapshot would say, for a display that makes one only to draw it:
    // its phase, the tenth of it that is done (-1 while it has no numbers), whether the action
    // has ended. A phase's first description is drawn at once, like its title: a display that
    // draws on the title alone would name the phase's file of the phase before (`described` is
    // whether the phase has had a description yet).
    bool shows(std::uint64_t phase, int tenth, bool ended, double now, bool described = true);

private:
    double interval_;
    bool drawn_ = false;
    std::uint64_t phase_ = 0;
    int tenth_ = -1;
    bool ended_ = false;
    bool described_ = true;
    double last_ = 0;
};

class ProgressModel {
public:
    using Clock = std::function<double()>;

    // `clock` gives seconds on a steady clock (the default: std::chrono::steady_clock). The
    // Cancel text comes from the current catalogue.
    explicit ProgressModel(Clock clock = {});

    // When set, the success message also says in which directory the translated image is (the
    // outputs could not go to the program directory).
    void setOutputDirectory(const std::string& directory) { outputDirectory_ = directory; }

    // The action has been started.
    void start();
    // Each returns whether what is shown changed.
    bool setTitle(const std::string& text);
    bool setDescription(const std::string& text);
    // The bar's range is 16 bits wide: both numbers are scaled down together until the total
    // fits.
    void setProgress(std::int64_t current, std::int64_t total);
    void setBytes(std::uint64_t done, std::uint64_t total);
    // The action's end; `error` null for success. A cancellation ends without a message.
    void finish(const std::exception_ptr& error);

    // What a click on Cancel (or a close request, or Escape) comes to.
    enum class CancelAnswer {
        Close,   // nothing runs (any more): close the window
        Ignore,  // already stopping
        Stop,    // ask the action to stop; the window stays until it has ended
    };
    CancelAnswer cancel();

    ProgressState state() const { return state_; }
    bool running() const { return state_ == ProgressState::Running || state_ == ProgressState::Cancelling; }
    bool ended() const
    {
        return state_ == ProgressState::Succeeded || state_ == ProgressState::Failed ||
               state_ == ProgressState::Cancelled;
    }
    const std::string& title() const { return title_; }
    const std::string& description() const { return description_; }
    const std::string& counter() const { return counter_; }
    std::int32_t barValue() const { return barValue_; }
    std::int32_t barMaximum() const { return barMaximum_; }
    const std::string& cancelText() const { return cancelText_; }
    bool cancelEnabled() const { return state_ != ProgressState::Cancelling; }
    bool hasMessage() const { return state_ == ProgressState::Succeeded || state_ == ProgressState::Failed; }
    bool messageIsError() const { return state_ == ProgressState::Failed; }
    const std::string& messageCaption() const { return messageCaption_; }
    const std::string& messageText() const { return messageText_; }
    FailureKind failureKind() const { return failureKind_; }

    ProgressSnapshot snapshot() const;
    // What DrawThrottle reads, without making a snapshot: the phase (a count of the titles) and
    // the tenth of it that is done, -1 while it has no numbers.
    std::uint64_t phase() const { return phase_; }
    // Whether the current phase has had a description since its title.
    bool described() const { return described_; }
    int tenth() const;

private:
    double now() const;

    Clock clock_;
    std::string outputDirectory_;
    ProgressState state_ = ProgressState::Idle;
    std::string title_;
    std::string description_;
    std::string counter_ = "0/0";
    std::int32_t barValue_ = 0;
    std::int32_t barMaximum_ = 0;
    std::int64_t current_ = 0;
    std::int64_t total_ = 0;
    std::uint64_t phase_ = 0;
    bool described_ = false;
    PhaseMeter meter_;
    bool countsBytes_ = false;
    std::uint64_t bytesDone_ = 0;
    std::uint64_t bytesTotal_ = 0;
    std::string cancelText_;
    std::string messageCaption_;
    std::string messageText_;
    FailureKind failureKind_ = FailureKind::Other;
};

}  // namespace quill::frontend
