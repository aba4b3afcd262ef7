// The one exception type of quill. Every failure carries the exact message text that the
// user sees; callers never parse it.
#pragma once

#include <new>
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
[[noreturn]] inline void fail(const std::string& message)
{
    throw Error(message);
}

// The text a person reads for any failure: quill's own message, or for memory that ran out
// (which the input limits should have prevented; the last resort, never a bare "std::bad_alloc")
// a sentence that says what happened.
inline std::string failureText(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "Not enough memory to finish the job: an input asked for more than the system could give (it may be "
               "damaged)";
    return e.what();
}

inline void check(bool condition, const char* message)
{
    if (!condition) fail(message);
}

}  // namespace quill
