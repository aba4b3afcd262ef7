// IProgress for the console: titles, descriptions and a progress bar with percentage, rate and
// time left on standard error when it is a terminal, plain lines otherwise. run() waits for the
// action to finish and turns Ctrl-C into a cancel request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "translation/IProgress.h"

namespace quill::cli {

class ConsoleProgress : public IProgress {
public:
    ConsoleProgress();
    ~ConsoleProgress() override;

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setProgress(std::int64_t current, std::int64_t total, std::int32_t step) override;
    void run(IProgressAction& action) override;
    void finished(std::exception_ptr error) override;

    // After run(): the failure, if any. The exception is kept so callers can tell its kind.
    const std::exception_ptr& error() const { return error_; }
    bool interrupted() const { return interrupted_; }

private:
    void draw(bool force);
    void clearLine();

    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool interrupted_ = false;
    std::exception_ptr error_;
    bool terminal_;
    std::string title_;
    std::string description_;
    std::int64_t current_ = 0;
    std::int64_t total_ = 0;
    int lastPercent_ = -1;
    std::chrono::steady_clock::time_point phaseStart_;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace quill::cli
