// IProgress for the page: the build's reports handed to a JavaScript function of the worker,
// which posts them to the page. Runs on the worker's thread, inside the synchronous build; a
// report is passed on at most every tenth of a second, except for a new phase and the end.
#pragma once

#include <chrono>
#include <string>

#include <emscripten/val.h>

#include "translation/IProgress.h"

namespace quill::web {

class WebProgress : public IProgress {
public:
    // report(object) gets {title, description, current, total, bytesDone, bytesTotal,
    // rate (bytes per second over the phase), secondsLeft (-1 unknown)}.
    explicit WebProgress(emscripten::val report);

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setProgress(std::int64_t current, std::int64_t total, std::int32_t step) override;
    void setBytes(std::uint64_t done, std::uint64_t total) override;
    void run(IProgressAction& action) override;
    void finished(std::exception_ptr error) override;

    const std::exception_ptr& error() const { return error_; }

private:
    using Clock = std::chrono::steady_clock;
    void send(bool force);

    emscripten::val report_;
    std::string title_;
    std::string description_;
    std::int64_t current_ = 0;
    std::int64_t total_ = 0;
    std::uint64_t bytesDone_ = 0;
    std::uint64_t bytesTotal_ = 0;
    std::uint64_t phaseStartBytes_ = 0;
    bool phaseBytesKnown_ = false;
    Clock::time_point phaseStart_ = Clock::now();
    Clock::time_point lastSent_{};
    std::exception_ptr error_;
};

}  // namespace quill::web
