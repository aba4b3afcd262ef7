#include "ConsoleProgress.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <fmt/format.h>


namespace quill::cli {

namespace {

std::atomic<bool> g_sigint{false};

extern "C" void onSigint(int) { g_sigint = true; }

std::string clock(double seconds)
{
    if (seconds < 0 || seconds > 359999) return "--:--";
    int s = int(seconds);
    return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60)
                     : fmt::format("{:02}:{:02}", s / 60, s % 60);
}

}  // namespace

ConsoleProgress::ConsoleProgress()
    : terminal_(::isatty(STDERR_FILENO) == 1), phaseStart_(std::chrono::steady_clock::now())
{
}

ConsoleProgress::~ConsoleProgress() = default;

void ConsoleProgress::clearLine()
{
    if (terminal_) fmt::print(stderr, "\r\x1b[K");
}

void ConsoleProgress::setTitle(const std::string& text)
{
    std::lock_guard lock(mutex_);
    if (text == title_) return;
    title_ = text;
    current_ = total_ = 0;
    lastPercent_ = -1;
    phaseStart_ = std::chrono::steady_clock::now();
    clearLine();
    fmt::print(stderr, "{}\n", text);
    std::fflush(stderr);
}

void ConsoleProgress::setDescription(const std::string& text)
{
    std::lock_guard lock(mutex_);
    description_ = text;
    draw(false);
}

void ConsoleProgress::setProgress(std::int64_t current, std::int64_t total, std::int32_t)
{
    // The step argument throttles a window's redraws; here drawing is throttled by time instead,
    // so every call only records the numbers.
    std::lock_guard lock(mutex_);
    current_ = current;
    total_ = total;
    draw(false);
}

void ConsoleProgress::draw(bool force)
{
    auto now = std::chrono::steady_clock::now();
    double fraction = total_ > 0 ? double(current_) / double(total_) : 0.0;
    if (fraction > 1.0) fraction = 1.0;
    if (!terminal_) {
        // Plain output: one line per tenth of each phase, enough to follow a log.
        int percent = int(fraction * 100.0);
        if (total_ > 0 && (percent / 10 != lastPercent_ / 10 || force)) {
            lastPercent_ = percent;
            fmt::print(stderr, "  {:3}% ({}/{})\n", percent, current_, total_);
            std::fflush(stderr);
        }
        return;
    }
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    double seconds = std::chrono::duration<double>(now - phaseStart_).count();
    double rate = seconds > 0 ? double(current_) / seconds : 0.0;
    double left = fraction > 0 ? seconds / fraction - seconds : -1;
    constexpr int kWidth = 24;
    std::string bar(std::size_t(fraction * kWidth), '#');
    bar.resize(kWidth, '.');
    std::string desc = description_;
    if (desc.size() > 40) desc = "..." + desc.substr(desc.size() - 37);
    fmt::print(stderr, "\r\x1b[K[{}] {:5.1f}% {:>9.1f}/s {} {}", bar, fraction * 100.0, rate, clock(left), desc);
    std::fflush(stderr);
}

void ConsoleProgress::run(IProgressAction& action)
{
    g_sigint = false;
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = onSigint;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &old);

    action.start(*this);
    std::unique_lock lock(mutex_);
    while (!finished_) {
        done_.wait_for(lock, std::chrono::milliseconds(50));
        if (g_sigint && !interrupted_) {
            interrupted_ = true;
            lock.unlock();
            action.cancel();
            lock.lock();
        }
    }
    ::sigaction(SIGINT, &old, nullptr);
}

void ConsoleProgress::finished(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    if (terminal_) {
        draw(true);
        fmt::print(stderr, "\n");
    }
    error_ = std::move(error);
    finished_ = true;
    done_.notify_all();
}

}  // namespace quill::cli
