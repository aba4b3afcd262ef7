// The sink of a long action's progress, and the action itself. The build reports through
// IProgress only, so a window and a console can both drive it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "base/Error.h"

namespace quill {

class IProgressAction;

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void setTitle(const std::string& text) = 0;
    virtual void setDescription(const std::string& text) = 0;
    // The display changes only on every step-th call (step >= 1).
    virtual void setProgress(std::int64_t current, std::int64_t total, std::int32_t step) = 0;
    // How far a phase that moves bytes (writing the image, compressing it) has come, beside its
    // setProgress counter. A console shows a rate and the time left from it; a display that
    // shows the counter alone need not override it.
    virtual void setBytes(std::uint64_t done, std::uint64_t total)
    {
        (void)done;
        (void)total;
    }
    // Starts the action and shows the progress until it ends.
    virtual void run(IProgressAction& action) = 0;
    // The last call of every action: null on success, otherwise the failure (its dynamic type
    // tells the kind, e.g. a disc that is not the game, or a cancelled build).
    virtual void finished(std::exception_ptr error) = 0;
};

// The message of a failure handed to finished().
inline std::string messageOf(const std::exception_ptr& error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureText(e);
    } catch (...) {
        return "Unknown error";
    }
    return {};
}

class IProgressAction {
public:
    virtual ~IProgressAction() = default;
    // Begins on a thread of its own and returns at once.
    virtual void start(IProgress& progress) = 0;
    // Asks the action to stop; it still ends with finished().
    virtual void cancel() = 0;
};

}  // namespace quill
