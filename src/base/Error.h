// The one exception type of quill. Every failure carries the exact message text that the
// user sees; callers never parse it.
#pragma once

#include <stdexcept>
#include <string>

namespace quill {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Internal consistency checks end the current operation like any other failure.
[[noreturn]] inline void fail(const std::string& message) { throw Error(message); }

inline void check(bool condition, const char* message)
{
    if (!condition) fail(message);
}

}  // namespace quill
