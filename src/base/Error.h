// The one exception type of quill. Every failure carries the exact message text that the
// user sees; callers never parse it.
#pragma once

#include <stdexcept>
#include <string>

namespace quill {

// What went wrong, where the code that fails knows it: a front end says the common kinds in a
// sentence of its own words, with the message below it as the detail. Most failures are Other.
enum class FailureKind {
    Other,
    NotImage,        // the input is not a disc image that can be read
    Damaged,         // the input is a disc image, but parts of it are missing or unreadable
    OtherGame,       // a disc image of another game
    NoRoom,          // the outputs' storage is full
    StorageRefused,  // the outputs' storage does not let them be written
};

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, FailureKind kind = FailureKind::Other)
        : std::runtime_error(message), kind_(kind)
    {
    }
    FailureKind kind() const { return kind_; }

private:
    FailureKind kind_;
};

// Internal consistency checks end the current operation like any other failure.
[[noreturn]] inline void fail(const std::string& message) { throw Error(message); }

inline void check(bool condition, const char* message)
{
    if (!condition) fail(message);
}

}  // namespace quill
