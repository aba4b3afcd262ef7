// Small things every console command shares: exit statuses, standard output of raw bytes and
// the progress line shown on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/Bytes.h"
#include "frontend/PhaseMeter.h"

namespace quill::cli {

// Thrown by a command that ends with a status other than 0 (success) or 1 (failed job, which
// any other exception gives). The message, if any, goes to standard error.
struct ExitStatus {
    int code;
    std::string message;
};

inline constexpr int kExitUsage = 2;

void writeStdout(ByteSpan data);
// Writes a message or the progress to standard error, whatever becomes of it: the console may be
// gone (its window closed mid-job), and the program must still clean up and end as it would.
void writeStderr(const std::string& text);
// The current catalogue's text for `key`, or `english` before a catalogue is chosen (a usage
// error) or where it lacks the key.
std::string interfaceText(const std::string& key, const std::string& english);

// Makes the patch named by a --patch option (a folder or a ZIP file) the patch archive of this
// run, or the archive built into the program when `path` is empty.
void openPatchOption(const std::string& path);
// The help text of every --patch option.
inline constexpr const char* kPatchOptionHelp =
    "A patch to use instead of the built-in archive: a folder laid out like the repository's patch/ "
    "(its texts/*.po compiled when read) or a ZIP made by quill pack";

// What goes before the paths of quill check's problems: the folder of a patch folder (so that
// an editor opens the file), nothing for an archive.
std::string checkedFilePrefix(const std::string& patchOption);

// A one-line progress display on standard error, drawn only when it is enabled (by default when
// standard error is a terminal) and at most a few times a second: a label, a bar, the
// percentage, for work counted in bytes the rate in MB/s (millions of bytes a second), the time
// left, and a detail such as the file at hand, all within the terminal's width.
class ProgressLine {
public:
    explicit ProgressLine(std::string label);
    // `escapes`: whether the terminal takes escape codes (platform::terminalTakesEscapes); without
    // them the line is redrawn over itself with spaces.
    ProgressLine(std::string label, bool enabled);
    ProgressLine(std::string label, bool enabled, bool escapes);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A new phase: nothing done yet, and its rate and time left measured from now.
    void restart(std::string label);
    void setDetail(std::string detail);
    // Work counted in steps (entries, files): the bar and the time left.
    void update(std::uint64_t current, std::uint64_t total);
    // Work counted in bytes, which then make the bar: also the rate.
    void updateBytes(std::uint64_t done, std::uint64_t total);
    // The phase has ended: the line stays on screen, all done, with the phase's average rate and
    // the time it took.
    void complete();
    // The phase stopped short: the line stays on screen as it stands.
    void stop();
    // Clears the line.
    void finish();

private:
    enum class State { Running, Complete, Stopped };
    void draw(bool force);
    std::string text(State state) const;
    // Goes back to the start of the line and writes `line` over what was there.
    void put(const std::string& line, bool newline);

    std::string label_;
    std::string detail_;
    bool enabled_;
    bool escapes_;
    // Characters of the line on screen, which a redraw without escape codes covers.
    std::size_t shown_ = 0;
    bool drawn_ = false;
    bool bytes_ = false;
    std::uint64_t current_ = 0;
    std::uint64_t total_ = 0;
    frontend::PhaseMeter meter_;
    std::chrono::steady_clock::time_point last_{};
};

bool stderrIsTerminal();

}  // namespace quill::cli
