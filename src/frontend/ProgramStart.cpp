#include "ProgramStart.h"

#include "catalogue/Languages.h"
#include "si/ImageFormats.h"
#include "sstring/sstring.h"
#include "translation/IProgress.h"
#include "translation/PatchArchive.h"

namespace quill::frontend {

FatalError fatalErrorOf(const std::exception_ptr& error)
{
    // The message may quote a file of the patch given with --patch: its controls are shown
    // escaped.
    return FatalError{"Fatal Error", shownLines(messageOf(error)), 1};
}

std::optional<FatalError> guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        return fatalErrorOf(std::current_exception());
    }
    return std::nullopt;
}

void openProgramData(const std::string& patchOption, ByteSpan builtInArchive)
{
    if (patchOption.empty())
        openPatchArchive(builtInArchive);
    else
        openPatch(patchOption);
    loadLanguages();
    registerImageFormats();
}

int runProgram(const std::string& patchOption, ByteSpan builtInArchive, const std::function<int()>& runWindows,
               const std::function<void(const FatalError&)>& showFatal)
{
    int status = 0;
    std::optional<FatalError> failure = guarded([&] {
        // Everything the windows show comes from the patch archive; without it no window opens.
        openProgramData(patchOption, builtInArchive);
        status = runWindows();
    });
    if (!failure) return status;
    showFatal(*failure);
    return failure->exitStatus;
}

}  // namespace quill::frontend
