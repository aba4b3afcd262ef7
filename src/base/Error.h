// The one exception type of quill. Every failure carries the exact message text that the
// user sees; callers never parse it.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace quill {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Internal consistency checks end the current operation like any other failure.
[[noreturn]] inline void fail(const std::string& message) { throw Error(message); }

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
