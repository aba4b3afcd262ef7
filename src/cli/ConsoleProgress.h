// IProgress for the console, on standard error. On a terminal, one progress line per phase: its
// title, a bar, the percentage, for the phases that move bytes (writing the image, compressing
// it) the rate in MB/s, the time left and the entry at hand; when the phase ends the line stays
// with the phase's average rate and its time. Otherwise plain lines: each title, then one line
// per tenth of the phase. Quiet: nothing at all. run() waits for the action to finish and turns
// Ctrl-C into a cancel request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "common.h"
#include "translation/IProgress.h"

namespace quill::cli {

class ConsoleProgress : public IProgress {
public:
    enum class Display { Terminal, Lines, Quiet };

    explicit ConsoleProgress(Display display);
    ~ConsoleProgress() override;

    // A terminal display when standard error is a terminal, plain lines otherwise; or quiet.
    // `verbose`: the job's diagnostic lines are shown on the same terminal, between which a line
    // redrawn in place would be cut up, so the display is plain lines then.
    static Display displayFor(bool quiet, bool verbose = false);

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setProgress(std::int64_t current, std::int64_t total, std::int32_t step) override;
    void setBytes(std::uint64_t done, std::uint64_t total) override;
    void run(IProgressAction& action) override;
    void finished(std::exception_ptr error) override;

    // After run(): the failure, if any. The exception is kept so callers can tell its kind.
    const std::exception_ptr& error() const { return error_; }
    bool interrupted() const { return interrupted_; }

private:
    void printLine(std::uint64_t current, std::uint64_t total, bool bytes);

    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool interrupted_ = false;
    std::exception_ptr error_;
    const Display display_;
    std::string title_;
    bool bytes_ = false;  // the phase has reported bytes
    int lastTenth_ = -1;
    ProgressLine line_;
};

}  // namespace quill::cli
