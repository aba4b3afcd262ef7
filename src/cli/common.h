// Small things every console command shares: exit statuses, standard output of raw bytes and
// the progress line shown on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "stream/Bytes.h"

namespace quill::cli {

// Thrown by a command that ends with a status other than 0 (success) or 1 (failed job, which
// any other exception gives). The message, if any, goes to standard error.
struct ExitStatus {
    int code;
    std::string message;
};

inline constexpr int kExitUsage = 2;

void writeStdout(ByteSpan data);

// A one-line progress display on standard error, drawn only when standard error is a terminal
// and at most a few times a second.
class ProgressLine {
public:
    explicit ProgressLine(std::string label);
    ~ProgressLine();
    void update(std::uint64_t current, std::uint64_t total);
    void setLabel(std::string label) { label_ = std::move(label); }
    void finish();

private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace quill::cli
